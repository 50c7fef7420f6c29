#include "query/fetch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "dictionary/cache.h"
#include "dictionary/dfn.h"
#include "frame/messages.h"
#include "frame/trace.h"
#include "query/catalog.h"
#include "query/condition.h"
#include "query/convert.h"
#include "query/iterator.h"
#include "query/planning.h"

namespace query {
namespace {

namespace trace = frame::trace;
using dictionary::TableDescriptor;

constexpr char kFetch[] = "[SQIFetch]";
constexpr char kGetData[] = "[SQIGetData]";
constexpr char kFetchRow[] = "[SQIFetchRow]";

// kEnd is a quiet end; kError has already been reported, so callers only pass it on.
enum class Read { kRow, kEnd, kError };

// "Read failed : ISAM error <n>" for a read error that does not simply end a
// scan (a record locked by another program, a damaged file).
void report_read_error(const SqiIterator* vdi, int error) {
    // Eleven characters of text, at most eleven for a 32-bit number and the terminator make 23, so
    // nothing is cut.
    char text[32];
    std::snprintf(text, sizeof text, "ISAM error %d", error);
    report(vdi, frame::kReadFailed, text);
}

// Only running out of records ends a scan; a closed file or a lost position
// is an error, never a shorter result.
bool ends_scan(int error) {
    return error == ISAM_EENDFILE || error == ISAM_ENOREC;
}

// A view into the buffer, not a copy, so it must not be kept across a resize or the next read.
std::string_view record_of(const std::vector<char>& buffer, const TableDescriptor& table) {
    return {buffer.data(), std::min(buffer.size(), static_cast<std::size_t>(table.record_length))};
}

// Looks at the work buffer, not at the row the host sees. One firing condition is enough, and an
// empty list never fires.
bool stop_fires_on(const SqiIterator* vdi) {
    const TableDescriptor& table = *vdi->table;
    const std::string_view row = record_of(vdi->work, table);
    RowidText scratch;
    for (const Condition& stop : vdi->stops) {
        const std::string_view field =
            field_text(stop, row, vdi->row_number, table.rowid_column, scratch);
        trace::line(report_of(vdi), trace::kDetail, "%d %s %.*s\n", stop.op, stop.value.c_str(),
                    static_cast<int>(field.size()), field.data());
        if (stop_fires(stop, field)) return true;
    }
    return false;
}

// The second phase of a two-phase scan; false when there is none (any more)
// or its start fails.
bool next_phase(SqiIterator* vdi) {
    if (!vdi->two_phase) return false;
    // Cleared before the start is tried, so a failed start is not tried again.
    vdi->two_phase = false;
    return start_position(vdi);
}

constexpr int kBatchRecords = 512;

Read read_failed(SqiIterator* vdi, int error) {
    if (ends_scan(error)) return Read::kEnd;
    report_read_error(vdi, error);
    return Read::kError;
}

// The first read of a scan (phase), from the position its start left.
Read read_single(SqiIterator* vdi, int mode) {
    const TableDescriptor& table = *vdi->table;
    // The starting mode is used once; from now on read_next takes the read-ahead path. The
    // parameter is a copy, so this does not change the read below.
    vdi->read_mode = ISAM_NEXT;
    // Drops what an earlier phase had read ahead; a size of 0 makes the next refill ask for one
    // record.
    vdi->batch_count = vdi->batch_next = vdi->batch_size = 0;
    const int status = isam_read(table.isfd, vdi->work.data(), mode);
    // Noted after the read's own increment, so a later difference means that another call used the
    // file.
    vdi->batch_operations = ++table.operations;
    if (status != 0) return read_failed(vdi, *isam_error_of(table.isfd));
    vdi->row_number = *isam_recnum_of(table.isfd);
    return Read::kRow;
}

// Refills the read-ahead with the records after the engine's position.
// Re-reads and changes through the iterator use another handle, so only a
// scan whose iterator was given another table finds its file used since its
// last read: its position is gone, and it fails rather than skip or repeat
// rows.
Read refill(SqiIterator* vdi) {
    const TableDescriptor& table = *vdi->table;
    if (table.operations != vdi->batch_operations) {
        report(vdi, frame::kReadFailed, "the scan lost its position in the file");
        return Read::kError;
    }
    const auto stride = static_cast<std::size_t>(table.record_length);
    vdi->batch.resize(std::max(vdi->batch.size(), stride * kBatchRecords));
    vdi->batch_numbers.resize(kBatchRecords);
    // Doubling from one: a lookup ended by its stop test after a row or two
    // reads no more than it did one record at a time.
    vdi->batch_size = std::clamp(vdi->batch_size * 2, 1, kBatchRecords);
    const int count = isam_read_batch(table.isfd, vdi->batch.data(), table.record_length,
                                      vdi->batch_numbers.data(), vdi->batch_size, ISAM_NEXT);
    vdi->batch_operations = ++table.operations;
    vdi->batch_count = std::max(count, 0);
    vdi->batch_next = 0;
    return count > 0 ? Read::kRow : read_failed(vdi, *isam_error_of(table.isfd));
}

// One record of a scan into the work buffer: the first by a single read in
// the iterator's read mode, the rest handed out from the read-ahead, less the
// records deleted through the iterator since they were read.
Read read_next(SqiIterator* vdi) {
    ++vdi->reads;
    if (vdi->read_mode != ISAM_NEXT) return read_single(vdi, vdi->read_mode);
    const TableDescriptor& table = *vdi->table;
    std::size_t at = 0;
    do {
        if (vdi->batch_next >= vdi->batch_count || table.operations != vdi->batch_operations) {
            const Read read = refill(vdi);
            if (read != Read::kRow) return read;
        }
        at = static_cast<std::size_t>(vdi->batch_next++);
    } while (vdi->batch_numbers[at] == 0);
    const auto stride = static_cast<std::size_t>(table.record_length);
    std::copy_n(vdi->batch.data() + at * stride, std::min(stride, vdi->work.size()),
                vdi->work.data());
    vdi->row_number = vdi->batch_numbers[at];
    return Read::kRow;
}

void take_row(SqiIterator* vdi) {
    const std::string_view record = record_of(vdi->work, *vdi->table);
    // The extra byte is zero when resize adds it, which ends a field that reaches the end of the
    // record.
    vdi->row.resize(std::max(vdi->row.size(), record.size() + 1));
    std::copy(record.begin(), record.end(), vdi->row.begin());
    // Without this reset, asking for the same column in the new row would continue at the old
    // row's offset.
    vdi->data_column = kNoDataColumn;
    vdi->data_offset = 0;
    ++vdi->counter;
    ++vdi->rows_in_group;
}

bool active(const SqiIterator* vdi) {
    return dictionary::row_in_table(*vdi->table, {vdi->work.data(), vdi->work.size()});
}

// Table scans, ROWID scans and catalog listings.
int scan(SqiIterator* vdi) {
    const bool catalog = is_catalog_kind(vdi->kind);
    int reads = 0;
    for (;;) {
        // Tests an inactive record that this call has just skipped, so a scan also ends at an
        // inactive record past its range instead of reading on. The count is 0 at the start of a
        // call and of a phase, when the buffer still holds an older record.
        if (reads > 0 && stop_fires_on(vdi)) {
            if (next_phase(vdi)) {
                reads = 0;
                continue;
            }
            return SQI_NO_DATA;
        }
        Read read = Read::kRow;
        if (catalog) {
            read = next_catalog_row(vdi) ? Read::kRow : Read::kEnd;
        } else {
            read = read_next(vdi);
            // Catalog rows are not counted, so the early stop test is not made for them.
            ++reads;
        }
        if (read == Read::kError) return SQI_ERROR;
        if (read == Read::kEnd) {
            if (next_phase(vdi)) {
                reads = 0;
                continue;
            }
            return SQI_NO_DATA;
        }
        if (!active(vdi)) continue;
        // The record that ends the phase is never copied, so the row buffer keeps the last
        // accepted row.
        if (stop_fires_on(vdi)) {
            if (next_phase(vdi)) {
                reads = 0;
                continue;
            }
            return SQI_NO_DATA;
        }
        take_row(vdi);
        return SQI_SUCCESS;
    }
}

// The one row of a direct ROWID read: none when the record is not one of the
// table's (or view's) rows, as a scan would not return it either.
int direct_read(SqiIterator* vdi) {
    const int isfd = vdi->table->isfd;
    ++vdi->reads;
    ++vdi->table->operations;
    vdi->kind = kEnd;
    if (isam_read(isfd, vdi->work.data(), ISAM_CURRENT) != 0) {
        const int error = *isam_error_of(isfd);
        if (error == ISAM_ENOCURR) {
            report(vdi, frame::kReadFailed, "File IO error");
            return SQI_ERROR;
        }
        if (ends_scan(error)) return SQI_NO_DATA;
        report_read_error(vdi, error);
        return SQI_ERROR;
    }
    if (!active(vdi)) return SQI_NO_DATA;
    vdi->row_number = *isam_recnum_of(isfd);
    take_row(vdi);
    return SQI_SUCCESS;
}

// An unknown kind is an error, while a finished iterator or one without a table just has no data.
// The table test must come before the readers, which dereference it.
int fetch_kind(SqiIterator* vdi) {
    if (vdi->empty) return SQI_NO_DATA;
    if (kind_name(vdi->kind) == nullptr) {
        report(vdi, frame::kBadIteratorType);
        return SQI_ERROR;
    }
    if (is_end(vdi->kind) || vdi->table == nullptr) return SQI_NO_DATA;
    if (vdi->kind == kDirectRowidRead) return direct_read(vdi);
    return scan(vdi);
}

}  // namespace

void note_change(SqiIterator* vdi, std::int32_t record, const char* image) {
    if (!holds_scan(vdi)) return;
    const auto stride = static_cast<std::size_t>(vdi->table->record_length);
    for (int i = vdi->batch_next; i < vdi->batch_count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (vdi->batch_numbers[at] != record) continue;
        if (image == nullptr)
            vdi->batch_numbers[at] = 0;
        else
            std::copy_n(image, stride, vdi->batch.data() + at * stride);
    }
}

// The work is in fetch_kind so that its several returns share one exit trace.
int fetch(SqiIterator* vdi) {
    trace::line(report_of(vdi), trace::kEntry, "\n%s Entry\n", kFetch);
    trace::line(report_of(vdi), trace::kEntry, "%s vdi = %p\n", kFetch, static_cast<void*>(vdi));
    return trace::exit_code(report_of(vdi), kFetch, fetch_kind(vdi));
}

namespace {

bool same_table(const TableDescriptor& a, const TableDescriptor& b) {
    return a.ispec == b.ispec && a.profile_number == b.profile_number;
}

// Reads record into the iterator's row buffer through table; false after
// reporting why there is no row.
bool read_row(SqiIterator* vdi, const TableDescriptor& table, std::int32_t record) {
    vdi->row.assign(static_cast<std::size_t>(table.record_length) + 1, '\0');
    vdi->listed.clear();
    vdi->data_column = kNoDataColumn;
    vdi->data_offset = 0;
    ++table.operations;
    if (isam_goto(table.isfd, record) != 0 ||
        isam_read(table.isfd, vdi->row.data(), ISAM_CURRENT) != 0) {
        // The row buffer stays zero-filled: a failed read is no row.
        report_read_error(vdi, *isam_error_of(table.isfd));
        return false;
    }
    if (!dictionary::row_in_table(table, record_of(vdi->row, table))) {
        std::fill(vdi->row.begin(), vdi->row.end(), '\0');
        report(vdi, frame::kReadFailed, "Row not in table");
        return false;
    }
    vdi->row_number = *isam_recnum_of(table.isfd);
    return true;
}

// The iterator's table for a re-read: the one it holds when that is the
// table named, else the one named, which ends a query the iterator held (its
// next fetch reports the lost position instead of reading a stranger's file).
bool take_table(SqiIterator* vdi, TableDescriptor* named) {
    if (vdi->table != nullptr && same_table(*vdi->table, *named)) return false;
    dictionary::give_back(vdi->connection->cache, &vdi->table);
    vdi->table = named;
    vdi->read_mode = ISAM_NEXT;
    vdi->batch_operations = 0;
    return true;
}

}  // namespace

int fetch_row(SqiIterator* vdi, SqiTableInfo* dti, int qualifier_count, SqiQualifier* qualifiers,
              int lock_mode, void* concur_buffer) {
    const frame::ReportContext* context = report_of(vdi);
    trace::line(context, trace::kEntry, "%s Entry - Work In Progress\n", kFetchRow);
    trace::line(context, trace::kEntry, "%s dti = %p\n", kFetchRow, static_cast<void*>(dti));
    trace::line(context, trace::kEntry, "%s qualifier_count = %d\n", kFetchRow, qualifier_count);
    trace::line(context, trace::kEntry, "%s qualifiers = %p\n", kFetchRow,
                static_cast<void*>(qualifiers));
    trace::line(context, trace::kEntry, "%s lock_mode = %d\n", kFetchRow, lock_mode);
    trace::line(context, trace::kEntry, "%s concur_buffer = %p\n", kFetchRow, concur_buffer);
    if (dti == nullptr || qualifier_count < 1 || qualifiers == nullptr ||
        qualifiers[0].value == nullptr || qualifiers[0].value->data.long_value == nullptr) {
        frame::report_null_pointer(context, vdi->sh);
        return trace::exit_code(context, kFetchRow, SQI_ERROR);
    }
    dictionary::ConnectionState& connection = *vdi->connection;
    // A query the iterator holds keeps its descriptor and ISAM position: the
    // row is read through another descriptor of the table.
    TableDescriptor* reader = nullptr;
    TableDescriptor** slot = holds_scan(vdi) ? &reader : &vdi->table;
    const int opened = dictionary::open_table(
        &connection, {}, std::string_view(dti->schema, strnlen(dti->schema, sizeof dti->schema)),
        std::string_view(dti->name, strnlen(dti->name, sizeof dti->name)), dictionary::kOpenRead,
        slot);
    int result = SQI_SUCCESS;
    if (connection.definitions_changed) {
        report(vdi, frame::kDefinitionsChanged);
        result = SQI_ERROR;
    } else if (opened != 0 || *slot == nullptr || (*slot)->isfd < 0) {
        report(vdi, frame::kReadFailed, cannot_open_text(*slot));
        result = SQI_ERROR;
    } else {
        std::int32_t record = 0;
        std::memcpy(&record, qualifiers[0].value->data.long_value, sizeof record);
        if (!read_row(vdi, **slot, record)) result = SQI_ERROR;
        if (reader != nullptr && take_table(vdi, reader)) reader = nullptr;
    }
    dictionary::give_back(connection.cache, &reader);
    return trace::exit_code(context, kFetchRow, result);
}

int get_data(SqiIterator* vdi, int col_num, int target, void* retptr, std::int32_t buflen,
             std::int32_t* len_ptr) {
    const frame::ReportContext* context = report_of(vdi);
    trace::line(context, trace::kEntry, "%s Entry\n", kGetData);
    trace::line(context, trace::kEntry, "%s vdi = %p\n", kGetData, static_cast<void*>(vdi));
    trace::line(context, trace::kEntry, "%s col_num = %d\n", kGetData, col_num);
    trace::line(context, trace::kEntry, "%s target = %d\n", kGetData, target);
    trace::line(context, trace::kEntry, "%s retptr = %p\n", kGetData, retptr);
    trace::line(context, trace::kEntry, "%s buflen = %d\n", kGetData, buflen);
    trace::line(context, trace::kEntry, "%s len_ptr = %p\n", kGetData, static_cast<void*>(len_ptr));
    // An insert leaves no row to read, but the new record's number.
    if (vdi->table == nullptr || (vdi->row.empty() && col_num != SQI_ROWID_COLUMN)) {
        report(vdi, frame::kReadFailed, "No current row");
        return trace::exit_code(context, kGetData, SQI_ERROR);
    }
    if (col_num != vdi->data_column) {
        vdi->data_column = col_num;
        vdi->data_offset = 0;
    }
    const TableDescriptor& table = *vdi->table;
    if (vdi->schema_list && col_num != 2) {
        if (len_ptr != nullptr) *len_ptr = -1;
        trace::line(context, trace::kExit, "%s data = NULL \n", kGetData);
        return trace::exit_code(context, kGetData, SQI_SUCCESS);
    }
    if ((table.host_column_count > 0 && col_num == table.host_column_count) ||
        col_num == SQI_ROWID_COLUMN) {
        const std::int32_t record = vdi->row_number;
        if (retptr != nullptr && buflen > 0) {
            std::memcpy(retptr, &record, std::min<std::size_t>(sizeof record, buflen));
        }
        if (len_ptr != nullptr) *len_ptr = sizeof record;
        return trace::exit_code(context, kGetData, SQI_SUCCESS);
    }
    const dictionary::FieldEntry* field = dictionary::host_field(table, col_num);
    if (field == nullptr || field->offset < 0) {
        frame::report_bad_index(context, vdi->sh);
        return trace::exit_code(context, kGetData, SQI_ERROR);
    }
    // The field from the data offset on, as the C string it is in the row.
    const std::size_t row_size = vdi->row.size();
    const std::size_t start =
        std::min(row_size, static_cast<std::size_t>(field->offset) + vdi->data_offset);
    const std::size_t end =
        std::min(row_size, static_cast<std::size_t>(field->offset) + field->storage_length);
    std::string_view text(vdi->row.data() + start, start < end ? end - start : 0);
    text = text.substr(0, text.find('\0'));
    trace::line(context, trace::kExit, "%s datastring = (%.*s)\n", kGetData,
                static_cast<int>(text.size()), text.data());
    const int result = convert::text_to_value(
        text,
        {field->type_letter, field->storage_length, field->decimals, vdi->connection->date_format},
        field->null_rule, vdi->data_offset, {target, retptr, buflen, len_ptr});
    return trace::exit_code(context, kGetData, result);
}

}  // namespace query
