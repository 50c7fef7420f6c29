/*
 * Turns the host's list of column values into one fixed-length record and writes it through the
 * ISAM engine. Control passes from the traced entry point, which checks the pointers, to a step
 * that opens the table, converts the values, fills the row and then writes it. Nothing reaches the
 * file until conversion, NULL checks, maintenance mark and profile flags have all succeeded, so an
 * earlier failure leaves the table as it was. Problems are reported on the iterator's statement,
 * and the result code travels back up unchanged.
 */
#include "modify/insert.h"

#include <string>
#include <vector>

#include "dictionary/cache.h"
#include "frame/messages.h"
#include "frame/trace.h"
#include "isam/isam.h"
#include "modify/values.h"
#include "query/iterator.h"

namespace modify {
namespace {

constexpr char kName[] = "[SQIInsert]";

// Builds the values of every column but ROWID, refusing NULLs, then those of
// the ROWID entry (converted, never stored). Returns 0, or the result to give.
int build_values(SqiIterator* vdi, const dictionary::TableDescriptor& table,
                 const SqiQualifier* qualifiers, int count, std::vector<Value>* values,
                 std::int32_t* change_count) {
    ConversionError failure;
    for (const dictionary::FieldEntry& column : table.columns) {
        // The last entry of the column list is the ROWID entry, recognised by its address. A
        // column of that name anywhere else in the list is skipped.
        const bool rowid_entry = &column == &table.columns.back();
        if (!rowid_entry && column.name == kRowidColumn) continue;
        // Marks where this column's values begin, since the vector already holds those of earlier
        // columns and one call may add several.
        const std::size_t first = values->size();
        if (!build_column_values(vdi->connection.get(), column, qualifiers, count, values,
                                 &failure)) {
            frame::report_error(query::report_of(vdi), vdi->sh, frame::kConversion, failure.text,
                                failure.sqlstate.c_str());
            return SQI_ERROR;
        }
        // A NULL is acceptable here, so the refusal below applies to the other columns only.
        if (rowid_entry) continue;
        for (std::size_t i = first; i < values->size(); ++i) {
            if (!is_null((*values)[i])) continue;
            // A code of 0 means there is no message to post; the insert is refused all the same.
            if (int code = null_refusal(column.type_letter); code != 0)
                frame::report_error(query::report_of(vdi), vdi->sh, code);
            *change_count = 0;
            return SQI_ERROR;
        }
    }
    return 0;
}

int write_row(SqiIterator* vdi, const SqiTableInfo* dti, const dictionary::TableDescriptor& table,
              const std::string& row, std::int32_t* change_count) {
    // Counted before the write, so failed attempts count too.
    ++table.operations;
    if (isam_write(table.isfd, row.data()) == 0) {
        // The new record is the file's current one: its number is the ROWID
        // the iterator gives from now on.
        vdi->row_number = *isam_recnum_of(table.isfd);
        *change_count = 1;
        return SQI_SUCCESS;
    }
    // The error is read from the table's own handle. A duplicate key gets its own message because
    // the host can act on it.
    if (*isam_error_of(table.isfd) == ISAM_EDUPL)
        frame::report_error(query::report_of(vdi), vdi->sh, frame::kDuplicateKey);
    else  // any other failure still gets a diagnostic: the engine's number and the table
        frame::report_error(query::report_of(vdi), vdi->sh, frame::kFileError, dti->name);
    return SQI_ERROR;
}

int insert_row(SqiIterator* vdi, SqiTableInfo* dti, int count, SqiQualifier* qualifiers,
               std::int32_t* change_count) {
    // Has to live until the function returns, because the table used below is reached through its
    // slot.
    ChangeTable change(vdi);
    if (int opened = open_for_change(vdi, dti, dictionary::kOpenInsert, change.slot); opened != 0)
        return opened;
    const dictionary::TableDescriptor& table = **change.slot;
    std::vector<Value> values;
    if (int built = build_values(vdi, table, qualifiers, count, &values, change_count); built != 0)
        return built;
    // A new record starts as spaces, so no byte of it is left undefined.
    std::string row(static_cast<std::size_t>(table.record_length), ' ');
    // Laid in list order, so if two values cover the same bytes the later one stands.
    for (const Value& value : values) lay_value(&row, value.entry);
    // Runs after the host's values are in place, so that 'A' ends up in the maintenance column
    // whatever the host supplied.
    const bool forced = force_maintenance(maintenance_offset(table), 'A', &row);
    // The new row has no number before it is written, so this is the number of the record the
    // handle stood on until now.
    const long current_record = *isam_recnum_of(table.isfd);
    if (!set_profile_flags(vdi->connection.get(), vdi->sh, table, &row, current_record))
        return SQI_ERROR;
    if (int written = write_row(vdi, dti, table, row, change_count); written != SQI_SUCCESS)
        return written;
    // The warning is posted only after the row is stored. It turns the result into success with
    // info, so the host learns that its value was replaced.
    if (!forced) return SQI_SUCCESS;
    warn_maintenance(vdi->connection.get(), vdi->sh, 'A');
    return SQI_SUCCESS_WITH_INFO;
}

}  // namespace

// The iterator must not be null: it is used for reporting before and after the pointer checks. The
// arguments are traced first, so that a refused call also shows up in the trace.
int insert(SqiIterator* vdi, SqiTableInfo* dti, int qualifier_count, SqiQualifier* qualifiers,
           std::int32_t* change_count) {
    const frame::ReportContext* report = query::report_of(vdi);
    frame::trace::entry(report, kName);
    frame::trace::line(report, frame::trace::kEntry, "%s vdi = %p\n", kName,
                       static_cast<void*>(vdi));
    frame::trace::line(report, frame::trace::kEntry, "%s dti = %p\n", kName,
                       static_cast<void*>(dti));
    frame::trace::line(report, frame::trace::kEntry, "%s qualifier_count = %d\n", kName,
                       qualifier_count);
    frame::trace::line(report, frame::trace::kEntry, "%s qualifiers = %p\n", kName,
                       static_cast<void*>(qualifiers));
    frame::trace::line(report, frame::trace::kEntry, "%s change_count = %p\n", kName,
                       static_cast<void*>(change_count));
    trace_records(report, kName, "qualifier", qualifiers, qualifier_count);
    // A missing qualifier list is accepted when the count is zero or negative.
    if (dti == nullptr || change_count == nullptr ||
        (qualifiers == nullptr && qualifier_count > 0)) {
        frame::report_null_pointer(report, vdi->sh);
        return frame::trace::exit_code(report, kName, SQI_ERROR);
    }
    vdi->conditions.clear();  // the value list replaces any query's conditions
    // A negative count is treated as an empty list, so -1 becomes 0.
    const int result = insert_row(vdi, dti, std::max(qualifier_count, 0), qualifiers, change_count);
    return frame::trace::exit_code(report, kName, result);
}

}  // namespace modify
