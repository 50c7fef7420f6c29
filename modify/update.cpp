#include "modify/update.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/cache.h"
#include "frame/messages.h"
#include "frame/trace.h"
#include "isam/isam.h"
#include "modify/values.h"
#include "query/condition.h"
#include "query/convert.h"
#include "query/fetch.h"
#include "query/iterator.h"

namespace modify {
namespace {

constexpr char kUpdateName[] = "[SQIUpdateRow]";
constexpr char kDeleteName[] = "[SQIDeleteRow]";

// The ROWID the first qualifier's value points at; nullptr when the host
// gave no qualifier, no value or no address.
const std::int32_t* rowid_of(const SqiQualifier* qualifiers, int count) {
    if (qualifiers == nullptr || count < 1 || qualifiers[0].value == nullptr) return nullptr;
    const std::int32_t* rowid = nullptr;
    // The value's bytes hold the address of the ROWID, not the number itself. Copying them avoids
    // reading a pointer from bytes that may not be aligned for one, and the address may still be
    // null.
    std::memcpy(&rowid, qualifiers[0].value->data.bytes, sizeof rowid);
    return rowid;
}

void trace_arguments(const frame::ReportContext* report, const char* name, const SqiIterator* vdi,
                     const SqiTableInfo* dti, int qualifier_count, const SqiQualifier* qualifiers) {
    using frame::trace::kEntry;
    frame::trace::line(report, kEntry, "%s Entry - Work In Progress\n", name);
    frame::trace::line(report, kEntry, "%s vdi = %p\n", name, static_cast<const void*>(vdi));
    frame::trace::line(report, kEntry, "%s dti = %p\n", name, static_cast<const void*>(dti));
    frame::trace::line(report, kEntry, "%s qualifier_count = %d\n", name, qualifier_count);
    frame::trace::line(report, kEntry, "%s qualifiers = %p\n", name,
                       static_cast<const void*>(qualifiers));
}

// Reads the row locked; false when it is gone, locked elsewhere, or not one
// of the table's (or view's) rows, which a query would not have returned.
// The file goes to record-number order first: in key order positioning fails
// for a live record that has no entry in the key the handle was last started
// on (a null key).
bool locate_and_lock(const dictionary::TableDescriptor& table, std::int32_t rowid,
                     std::string* row) {
    const KeyDescriptor record_order{};
    ++table.operations;
    isam_start(table.isfd, &record_order, 0, nullptr, ISAM_FIRST);
    if (isam_goto(table.isfd, rowid) != 0) return false;
    row->assign(static_cast<std::size_t>(table.record_length) + 1, '\0');
    if (isam_read(table.isfd, row->data(), ISAM_CURRENT | ISAM_LOCK) != 0) return false;
    row->resize(static_cast<std::size_t>(table.record_length));
    return dictionary::row_in_table(table, *row);
}

// ---- the row as the statement read it ---------------------------------------

// Whether one further qualifier still holds on the locked row. A character
// value is the field's text as SQIGetData gave it (cut at its first NUL; NULL
// for a blank field) and must match it exactly; any other value is converted
// to field text and checked with the row test.
bool still_holds(const SqiIterator* vdi, const dictionary::TableDescriptor& table,
                 std::string_view row, const SqiQualifier& q) {
    if (q.value == nullptr || q.col_num == SQI_ROWID_COLUMN) return true;
    const dictionary::FieldEntry* field = dictionary::host_field(table, q.col_num);
    if (field == nullptr || field->offset < 0 || field->name == kRowidColumn) return true;
    const query::Condition place{field->column_number, field->offset, field->storage_length, {},
                                 q.value->type,        q.op};
    query::RowidText scratch;
    const std::string_view stored = query::field_text(place, row, 0, -1, scratch);
    if (q.value->type == SQI_VALUE_STRING) {
        if (q.value->is_null != 0)
            return stored.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
        const char* text = q.value->data.string != nullptr ? q.value->data.string : "";
        return stored == std::string_view(text, strnlen(text, place.length + 1u));
    }
    const dictionary::ConnectionState& connection = *vdi->connection;
    convert::Failure failure;
    std::optional<std::string> value = convert::value_to_text(
        q.value,
        {field->type_letter, field->storage_length, field->decimals, connection.date_format},
        connection.report.hf, failure);
    if (!value) return false;
    query::Condition entry = place;
    entry.value = std::move(*value);
    return query::row_test(entry, stored);
}

// Whether the iterator holds a scan of the table's file.
bool scans_file(const SqiIterator* vdi, const dictionary::TableDescriptor& table) {
    return query::holds_scan(vdi) && vdi->table->ispec == table.ispec;
}

// The image of the row that the iterator's query returned last, when the
// change is made to that row through the iterator; else nullptr.
char* returned_image(SqiIterator* vdi, const dictionary::TableDescriptor& table,
                     std::int32_t rowid) {
    if (!scans_file(vdi, table) || vdi->row_number != rowid) return nullptr;
    const auto length = static_cast<std::size_t>(table.record_length);
    if (vdi->row.size() < length ||
        !dictionary::row_in_table(*vdi->table, {vdi->row.data(), length}))
        return nullptr;
    return vdi->row.data();
}

// Whether the locked row still holds what the statement read: the values the
// host gave after the ROWID, and the whole image of a row the iterator's
// query returned.
bool unchanged_since_read(SqiIterator* vdi, const dictionary::TableDescriptor& table,
                          std::int32_t rowid, const std::string& row,
                          const SqiQualifier* qualifiers, int count) {
    for (int i = 1; i < count; ++i) {
        if (!still_holds(vdi, table, row, qualifiers[i])) return false;
    }
    const char* image = returned_image(vdi, table, rowid);
    return image == nullptr || std::equal(row.begin(), row.end(), image);
}

// "40001": another program changed the row between the statement's read and
// the change, which therefore changed nothing.
int refuse_changed_row(SqiIterator* vdi, const char* what, std::int32_t* change_count) {
    const std::string text =
        std::string(what) + " failed : another program changed the row since it was read";
    frame::post_diagnostic(query::report_of(vdi), vdi->sh, frame::kOrigin, "40001", text.c_str());
    *change_count = 0;
    return SQI_ERROR;
}

// ---- update -----------------------------------------------------------------

int build_update_values(SqiIterator* vdi, const dictionary::TableDescriptor& table,
                        const SqiQualifier* modifiers, int count, std::vector<Value>* values) {
    ConversionError failure;
    for (std::size_t i = 0; i + 1 < table.columns.size(); ++i) {
        const dictionary::FieldEntry& column = table.columns[i];
        if (column.name == kRowidColumn) continue;
        if (!build_column_values(vdi->connection.get(), column, modifiers, count, values,
                                 &failure)) {
            frame::report_error(query::report_of(vdi), vdi->sh, frame::kConversion, failure.text,
                                failure.sqlstate.c_str());
            return SQI_ERROR;
        }
    }
    return 0;
}

bool beyond_limit(const dictionary::TableDescriptor& table, int column) {
    // With a limit and 5 host columns, column 5 is still within and column 6 is beyond. Without a
    // limit no column is.
    return table.column_limit && column > table.host_column_count;
}

// The column a NULL is meant for, when the update could write it. The whole
// column array counts, not only its first host-column-count entries: hidden
// flag and MAINT columns come first, so that count would miss the last
// columns and let their NULLs through as a silent success.
const dictionary::FieldEntry* target_column(const dictionary::TableDescriptor& table, int number) {
    if (beyond_limit(table, number)) return nullptr;
    for (std::size_t i = 0; i + 1 < table.columns.size(); ++i)
        if (table.columns[i].column_number == number) return &table.columns[i];
    return nullptr;
}

// Lays the new values into the row; a NULL for a host column is refused
// (false, change count 0) before anything is written.
bool apply_values(SqiIterator* vdi, const dictionary::TableDescriptor& table,
                  const std::vector<Value>& values, std::string* row, std::int32_t* change_count) {
    // Values go into the row one by one, so a NULL found late leaves it partly changed. That does
    // no harm, because the caller then drops the row without writing it.
    for (const Value& value : values) {
        const query::Condition& entry = value.entry;
        if (!is_null(value)) {
            // A value for the ROWID or for a column beyond the limit is passed over without a
            // message.
            if (entry.column != SQI_ROWID_COLUMN && !beyond_limit(table, entry.column))
                lay_value(row, entry);
            continue;
        }
        const dictionary::FieldEntry* column = target_column(table, entry.column);
        // A NULL for a column the update would not write is passed over in the same way.
        if (column == nullptr) continue;
        // A code of 0 means no message, but the update is still refused.
        if (int code = null_refusal(column->type_letter); code != 0)
            frame::report_error(query::report_of(vdi), vdi->sh, code);
        *change_count = 0;
        return false;
    }
    return true;
}

const char* rewrite_reason(int error) {
    switch (error) {
        case ISAM_ELOCKED:
            return "Row locked";
        case ISAM_ENOCURR:
            return "Row does not exist";
        case ISAM_EDUPL:
            return "Duplicate row not allowed";
        default:
            return "Unknown error";
    }
}

int update_locked_row(SqiIterator* vdi, const dictionary::TableDescriptor& table,
                      const std::vector<Value>& values, std::int32_t rowid, std::string* row,
                      std::int32_t* change_count) {
    if (!apply_values(vdi, table, values, row, change_count)) return SQI_ERROR;
    const bool forced = force_maintenance(maintenance_offset(table), 'C', row);
    if (!set_profile_flags(vdi->connection.get(), vdi->sh, table, row, rowid)) return SQI_ERROR;
    if (isam_rewrite(table.isfd, row->data()) != 0) {
        frame::report_error(query::report_of(vdi), vdi->sh, frame::kUpdateFailed,
                            rewrite_reason(*isam_error_of(table.isfd)));
        *change_count = 0;
        return SQI_ERROR;
    }
    *change_count = 1;
    // The iterator's row is now the one written: a further change through
    // it compares with that, and its scan reads ahead no older copy.
    if (char* image = returned_image(vdi, table, rowid)) std::copy(row->begin(), row->end(), image);
    if (scans_file(vdi, table)) query::note_change(vdi, rowid, row->data());
    if (!forced) return SQI_SUCCESS;
    warn_maintenance(vdi->connection.get(), vdi->sh, 'C');
    return SQI_SUCCESS_WITH_INFO;
}

// What an update or delete is asked to do: the row and what the statement
// read of it.
struct Target {
    std::int32_t rowid;
    const SqiQualifier* qualifiers;
    int qualifier_count;
};

int update(SqiIterator* vdi, SqiTableInfo* dti, const Target& target, int modifier_count,
           SqiQualifier* modifiers, std::int32_t* change_count) {
    ChangeTable change(vdi);
    if (int opened = open_for_change(vdi, dti, dictionary::kOpenUpdate, change.slot); opened != 0)
        return opened;
    const dictionary::TableDescriptor& table = **change.slot;
    std::vector<Value> values;
    if (int built = build_update_values(vdi, table, modifiers, modifier_count, &values); built != 0)
        return built;
    std::string row;
    if (!locate_and_lock(table, target.rowid, &row)) {
        *change_count = 0;
        return SQI_SUCCESS;
    }
    if (!unchanged_since_read(vdi, table, target.rowid, row, target.qualifiers,
                              target.qualifier_count))
        return refuse_changed_row(vdi, "Update", change_count);
    return update_locked_row(vdi, table, values, target.rowid, &row, change_count);
}

// ---- delete -----------------------------------------------------------------

std::string delete_reason(int error) {
    // The texts differ from those of rewrite_reason for the same error: a missing current record
    // is "Can't find row" here and "Row does not exist" there. Sharing one table would change what
    // the host sees.
    switch (error) {
        case ISAM_ELOCKED:
            return "Row locked";
        case ISAM_ENOCURR:
            return "Can't find row";
        default:
            return "The ISAM interface returned a unexpected error " + std::to_string(error);
    }
}

int remove(SqiIterator* vdi, SqiTableInfo* dti, const Target& target, std::int32_t* change_count) {
    ChangeTable change(vdi);
    if (int opened = open_for_change(vdi, dti, dictionary::kOpenUpdate, change.slot); opened != 0)
        return opened;
    const dictionary::TableDescriptor& table = **change.slot;
    const int maint = maintenance_offset(table);
    std::string row;
    if (!locate_and_lock(table, target.rowid, &row)) {
        *change_count = 0;
        return SQI_SUCCESS;
    }
    if (!unchanged_since_read(vdi, table, target.rowid, row, target.qualifiers,
                              target.qualifier_count))
        return refuse_changed_row(vdi, "Delete", change_count);
    int done = 0;
    const bool removed = (vdi->connection->flags & dictionary::kPhysicalDeletion) != 0;
    if (removed) {
        done = isam_delete(table.isfd);
    } else if (maint < 0) {
        frame::report_error(query::report_of(vdi), vdi->sh, frame::kDeleteFailed,
                            "no MAINT column to mark the row deleted");
        return SQI_ERROR;
    } else {
        row[static_cast<std::size_t>(maint)] = 'D';
        done = isam_rewrite(table.isfd, row.data());
    }
    if (done != 0) {
        frame::report_error(query::report_of(vdi), vdi->sh, frame::kDeleteFailed,
                            delete_reason(*isam_error_of(table.isfd)));
        *change_count = 0;
        return SQI_ERROR;
    }
    *change_count = 1;
    if (scans_file(vdi, table))
        query::note_change(vdi, target.rowid, removed ? nullptr : row.data());
    return SQI_SUCCESS;
}

}  // namespace

int update_row(SqiIterator* vdi, SqiTableInfo* dti, int qualifier_count, SqiQualifier* qualifiers,
               int modifier_count, SqiQualifier* modifiers, std::int32_t* change_count) {
    const frame::ReportContext* report = query::report_of(vdi);
    trace_arguments(report, kUpdateName, vdi, dti, qualifier_count, qualifiers);
    frame::trace::line(report, frame::trace::kEntry, "%s modifier_count = %d\n", kUpdateName,
                       modifier_count);
    frame::trace::line(report, frame::trace::kEntry, "%s modifiers = %p\n", kUpdateName,
                       static_cast<void*>(modifiers));
    frame::trace::line(report, frame::trace::kEntry, "%s change_count = %p\n", kUpdateName,
                       static_cast<void*>(change_count));
    trace_records(report, kUpdateName, "qualifier", qualifiers, qualifier_count);
    trace_records(report, kUpdateName, "modifier", modifiers, modifier_count);
    const std::int32_t* rowid = rowid_of(qualifiers, qualifier_count);
    if (rowid == nullptr || dti == nullptr || change_count == nullptr ||
        (modifiers == nullptr && modifier_count > 0)) {
        frame::report_null_pointer(report, vdi->sh);
        return frame::trace::exit_code(report, kUpdateName, SQI_ERROR);
    }
    vdi->conditions.clear();  // the update's values are its own
    const int result = update(vdi, dti, {*rowid, qualifiers, qualifier_count},
                              std::max(modifier_count, 0), modifiers, change_count);
    return frame::trace::exit_code(report, kUpdateName, result);
}

int delete_row(SqiIterator* vdi, SqiTableInfo* dti, int qualifier_count, SqiQualifier* qualifiers,
               std::int32_t* change_count) {
    const frame::ReportContext* report = query::report_of(vdi);
    trace_arguments(report, kDeleteName, vdi, dti, qualifier_count, qualifiers);
    frame::trace::line(report, frame::trace::kEntry, "%s change_count = %p\n", kDeleteName,
                       static_cast<void*>(change_count));
    trace_records(report, kDeleteName, "qualifier", qualifiers, qualifier_count);
    const std::int32_t* rowid = rowid_of(qualifiers, qualifier_count);
    if (rowid == nullptr || dti == nullptr || change_count == nullptr) {
        frame::report_null_pointer(report, vdi->sh);
        return frame::trace::exit_code(report, kDeleteName, SQI_ERROR);
    }
    vdi->conditions.clear();
    const int result = remove(vdi, dti, {*rowid, qualifiers, qualifier_count}, change_count);
    return frame::trace::exit_code(report, kDeleteName, result);
}

}  // namespace modify
