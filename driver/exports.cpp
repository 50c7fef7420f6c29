// The export table of liborvosqi.so: the 38 SQI calls and the library start-up.
// Each export is a thin wrapper that checks the handles it is given and never
// lets an exception reach the host.
#include <new>

#include "driver/connect.h"
#include "driver/handle.h"
#include "driver/info.h"
#include "driver/refused.h"
#include "driver/transaction.h"
#include "frame/messages.h"
#include "frame/sqi.h"
#include "isam/isam.h"
#include "modify/insert.h"
#include "modify/update.h"
#include "query/catalog.h"
#include "query/fetch.h"
#include "query/iterator.h"
#include "query/planning.h"
#include "query/tableinfo.h"

namespace {

// Runs one export body; an exception becomes result 3, with a diagnostic when
// memory ran out and there is a handle to report through.
template <typename Body>
int32_t guarded(const frame::ReportContext* report, SqiHostHandle handle, Body body) noexcept {
    // The function is noexcept, so an exception that got past these handlers would end the host
    // process through std::terminate.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        if (report != nullptr) {
            // Posting the diagnostic may itself throw when memory is short, so it has its own
            // handler; the caller then still gets SQI_ERROR, just without a message.
            try {
                frame::post_diagnostic(report, handle, "Orvo Data Driver", "HY001",
                                       "Memory allocation error");
            } catch (...) {
            }
        }
    } catch (...) {
    }
    return SQI_ERROR;
}

// The null test has to come before the call to guarded, because its arguments already read through
// dh. A null handle gives SQI_ERROR with no diagnostic, as there is nothing to report through.
// Diagnostics posted here go to the connection's host handle.
template <typename Body>
int32_t on_connection(SQIINFO* dh, Body body) noexcept {
    if (dh == nullptr) return SQI_ERROR;
    return guarded(driver::report_of(dh), dh->connection->report.dbc, body);
}

// The iterator counterpart of on_connection: null is refused before vdi is read, and an
// out-of-memory diagnostic goes to the iterator's own host handle.
template <typename Body>
int32_t on_iterator(SqiIterator* vdi, Body body) noexcept {
    if (vdi == nullptr) return SQI_ERROR;
    return guarded(query::report_of(vdi), vdi->sh, body);
}

// Used by the exports that driver::refuse answers. name is the bracketed call name handed on to
// it.
int32_t refused(SqiIterator* vdi, const char* name) noexcept {
    return on_iterator(vdi, [&] { return driver::refuse(vdi, name); });
}

// Differs from refused only in going to driver::refuse_empty.
int32_t refused_empty(SqiIterator* vdi, const char* name) noexcept {
    return on_iterator(vdi, [&] { return driver::refuse_empty(vdi, name); });
}

// The ISAM engine's process-wide state is ready before any call; start-up
// always succeeds.
__attribute__((constructor)) void start_up() noexcept {
    // This runs while the library is being loaded, when no caller could receive an error, so an
    // exception is dropped here instead of ending the process.
    try {
        isam_init();
    } catch (...) {
    }
}

}  // namespace

extern "C" {

// There is no driver handle yet, so guarded gets no report context and running out of memory shows
// only as SQI_ERROR. The last string parameter is unnamed and has no effect.
SQI_API int32_t SQIOpen(SqiHostHandle dbc, SQIINFO** dh, SqiHostFunction hf, const char*) {
    return guarded(nullptr, dbc, [&] { return driver::open_driver(dbc, dh, hf); });
}

// No report context or host handle is passed, so an exception during closing gives the result code
// alone.
SQI_API int32_t SQIClose(SQIINFO* dh) {
    return guarded(nullptr, nullptr, [&] { return driver::close_driver(dh); });
}

// After a successful call the connection mutex stays held until SQIDisconnect, so the two calls
// belong in pairs. The unnamed pointer argument is ignored.
SQI_API int32_t SQIConnect(SQIINFO* dh, const NvAttrList* cs, void*, char* out_str,
                           int32_t max_len) {
    return on_connection(dh, [&] { return driver::connect(dh, cs, out_str, max_len); });
}

SQI_API int32_t SQIDisconnect(SQIINFO* dh) {
    return on_connection(dh, [&] { return driver::disconnect(dh); });
}

SQI_API int32_t SQIGetInfo(SQIINFO* dh, int32_t info_type, void* info) {
    return on_connection(dh, [&] { return driver::get_info(dh, info_type, info); });
}

SQI_API int32_t SQISetInfo(SQIINFO* dh, int32_t info_type, int32_t info) {
    return on_connection(dh, [&] { return driver::set_info(dh, info_type, info); });
}

// The host handle is ignored; the transaction is started on the driver handle alone.
// SQIEndTransaction works the same way and adds the mode.
SQI_API int32_t SQIStartTransaction(SqiHostHandle, SQIINFO* dh) {
    return on_connection(dh, [&] { return driver::start_transaction(dh); });
}

SQI_API int32_t SQIEndTransaction(SqiHostHandle, SQIINFO* dh, int32_t mode) {
    return on_connection(dh, [&] { return driver::end_transaction(dh, mode); });
}

// This returns a pointer, so it cannot go through guarded, which yields a result number. A null dh
// and an exception both come back as a null iterator, with no diagnostic posted here.
SQI_API SqiIterator* SQIOpenIterator(SqiHostHandle sh, SQIINFO* dh) {
    try {
        return dh != nullptr ? query::open_iterator(sh, dh->connection) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

// The body returns SQI_SUCCESS just to suit guarded; the export is void and drops it. The host
// therefore gets no result for a null iterator or an exception.
SQI_API void SQIResetIterator(SqiIterator* vdi) {
    on_iterator(vdi, [&] {
        query::reset_iterator(vdi);
        return SQI_SUCCESS;
    });
}

// on_iterator fetches the report context and host handle before the body runs, so on the normal
// path vdi is not read again after close_iterator.
SQI_API void SQICloseIterator(SqiIterator* vdi) {
    on_iterator(vdi, [&] {
        query::close_iterator(vdi);
        return SQI_SUCCESS;
    });
}

SQI_API int32_t SQIFetch(SqiIterator* vdi) {
    return on_iterator(vdi, [&] { return query::fetch(vdi); });
}

// Only vdi is tested here; the table, qualifiers and buffer go on to query::fetch_row as given.
SQI_API int32_t SQIFetchRow(SqiIterator* vdi, SqiTableInfo* dti, int32_t qualifier_count,
                            SqiQualifier* qualifiers, int32_t lock_mode, void* concur_buffer) {
    return on_iterator(vdi, [&] {
        return query::fetch_row(vdi, dti, qualifier_count, qualifiers, lock_mode, concur_buffer);
    });
}

SQI_API int32_t SQIGetData(SqiIterator* vdi, int32_t col_num, int32_t target, void* retptr,
                           int32_t buflen, int32_t* len_ptr) {
    return on_iterator(
        vdi, [&] { return query::get_data(vdi, col_num, target, retptr, buflen, len_ptr); });
}

// The last string and its length are unnamed and go no further, so whatever the host passes there
// cannot change the result.
SQI_API int32_t SQITables(SqiIterator* vdi, const char* catalog, int32_t catalog_length,
                          const char* schema, int32_t schema_length, const char* table_name,
                          int32_t table_name_length, const char*, int32_t) {
    return on_iterator(vdi, [&] {
        return query::tables(vdi, catalog, catalog_length, schema, schema_length, table_name,
                             table_name_length);
    });
}

// Each name travels with its own length. SQIGetTableInfo and the two calls after it take the names
// without lengths, so arguments cannot simply be copied between the two groups.
SQI_API int32_t SQIColumns(SqiIterator* vdi, const char* catalog, int32_t catalog_length,
                           const char* schema, int32_t schema_length, const char* table_name,
                           int32_t table_name_length, const char* column_name,
                           int32_t column_name_length) {
    return on_iterator(vdi, [&] {
        return query::columns(vdi, catalog, catalog_length, schema, schema_length, table_name,
                              table_name_length, column_name, column_name_length);
    });
}

SQI_API int32_t SQIStatistics(SqiIterator* vdi, const char* catalog, int32_t catalog_length,
                              const char* schema, int32_t schema_length, const char* table_name,
                              int32_t table_name_length, int32_t unique, int32_t reserved) {
    return on_iterator(vdi, [&] {
        return query::statistics(vdi, catalog, catalog_length, schema, schema_length, table_name,
                                 table_name_length, unique, reserved);
    });
}

SQI_API int32_t SQISpecialColumns(SqiIterator* vdi, int32_t identifier_type, const char* catalog,
                                  int32_t catalog_length, const char* schema, int32_t schema_length,
                                  const char* table_name, int32_t table_name_length) {
    return on_iterator(vdi, [&] {
        return query::special_columns(vdi, identifier_type, catalog, catalog_length, schema,
                                      schema_length, table_name, table_name_length);
    });
}

// This call works through the driver handle, not an iterator. sh is handed to the query code, but
// an out-of-memory diagnostic posted by the wrapper goes to the connection's handle instead of sh.
SQI_API int32_t SQIGetTableInfo(SqiHostHandle sh, SQIINFO* dh, const char* catalog,
                                const char* schema, const char* name, SqiTableInfo* dti) {
    return on_connection(
        dh, [&] { return query::get_table_info(sh, dh->connection, catalog, schema, name, dti); });
}

// dci_size goes along with dci, so the size the host states reaches the code that receives the
// buffer.
SQI_API int32_t SQIGetColumnInfo(SqiHostHandle sh, SQIINFO* dh, const char* catalog,
                                 const char* schema, const char* name, int32_t dci_size,
                                 SqiColumnInfo* dci) {
    return on_connection(dh, [&] {
        return query::get_column_info(sh, dh->connection, catalog, schema, name, dci_size, dci);
    });
}

SQI_API int32_t SQITablePKInfo(SqiHostHandle sh, SQIINFO* dh, const char* catalog,
                               const char* schema, const char* name, int32_t num_cols,
                               int32_t* cols, SqiTableInfo* dti, void* ci) {
    return on_connection(dh, [&] {
        return query::table_pk_info(sh, dh->connection, catalog, schema, name, num_cols, cols, dti,
                                    ci);
    });
}

// The qualifiers are an array of pointers here, whereas SQIFetchRow, SQIInsert, SQIUpdateRow and
// SQIDeleteRow take a pointer to the structures themselves.
SQI_API int32_t SQIStartQuery(SqiIterator* vdi, SqiTableInfo* dti, SqiColumnInfo* dci, void* pk_ids,
                              int32_t qualifier_count, SqiQualifier** qualifiers) {
    return on_iterator(vdi, [&] {
        return query::start_query(vdi, dti, dci, pk_ids, qualifier_count, qualifiers);
    });
}

// The wrapper does not set change_count itself. After a null iterator the count is whatever the
// caller had there, so the result code has to be checked first.
SQI_API int32_t SQIInsert(SqiIterator* vdi, SqiTableInfo* dti, int32_t qualifier_count,
                          SqiQualifier* qualifiers, int32_t* change_count) {
    return on_iterator(
        vdi, [&] { return modify::insert(vdi, dti, qualifier_count, qualifiers, change_count); });
}

// Qualifiers and modifiers have the same types, count and pointer, so swapping the two pairs would
// still compile. Their order must match modify::update_row.
SQI_API int32_t SQIUpdateRow(SqiIterator* vdi, SqiTableInfo* dti, int32_t qualifier_count,
                             SqiQualifier* qualifiers, int32_t modifier_count,
                             SqiQualifier* modifiers, int32_t* change_count) {
    return on_iterator(vdi, [&] {
        return modify::update_row(vdi, dti, qualifier_count, qualifiers, modifier_count, modifiers,
                                  change_count);
    });
}

// Takes the same arguments as SQIInsert, so the function called in the body is all that tells the
// two apart.
SQI_API int32_t SQIDeleteRow(SqiIterator* vdi, SqiTableInfo* dti, int32_t qualifier_count,
                             SqiQualifier* qualifiers, int32_t* change_count) {
    return on_iterator(vdi, [&] {
        return modify::delete_row(vdi, dti, qualifier_count, qualifiers, change_count);
    });
}

// Only the iterator is named; further arguments are accepted and not read, so the host may pass
// the call's full list. This call and the next three go through refused_empty.
SQI_API int32_t SQIColumnPrivileges(SqiIterator* vdi, ...) {
    return refused_empty(vdi, "[SQIColumnPrivileges]");
}
SQI_API int32_t SQIForeignKeys(SqiIterator* vdi, ...) {
    return refused_empty(vdi, "[SQIForeignKeys]");
}
SQI_API int32_t SQIPrimaryKeys(SqiIterator* vdi, ...) {
    return refused_empty(vdi, "[SQIPrimaryKeys]");
}
SQI_API int32_t SQITablePrivileges(SqiIterator* vdi, ...) {
    return refused_empty(vdi, "[SQITablePrivileges]");
}
// From here to the end the calls go through refused instead of refused_empty. The iterator is
// still checked, so a null one gives SQI_ERROR before driver::refuse is reached.
SQI_API int32_t SQIAddColumn(SqiIterator* vdi, ...) {
    return refused(vdi, "[SQIAddColumn]");
}
SQI_API int32_t SQICreateIndex(SqiIterator* vdi, ...) {
    return refused(vdi, "[SQICreateIndex]");
}
SQI_API int32_t SQICreateTable(SqiIterator* vdi, ...) {
    return refused(vdi, "[SQICreateTable]");
}
SQI_API int32_t SQIDropColumn(SqiIterator* vdi, ...) {
    return refused(vdi, "[SQIDropColumn]");
}
SQI_API int32_t SQIDropIndex(SqiIterator* vdi, ...) {
    return refused(vdi, "[SQIDropIndex]");
}
SQI_API int32_t SQIDropTable(SqiIterator* vdi, ...) {
    return refused(vdi, "[SQIDropTable]");
}
SQI_API int32_t SQIGrant(SqiIterator* vdi, ...) {
    return refused(vdi, "[SQIGrant]");
}
SQI_API int32_t SQIRevoke(SqiIterator* vdi, ...) {
    return refused(vdi, "[SQIRevoke]");
}
// Goes through refused like the table-changing calls above, not through refused_empty like
// SQIPrimaryKeys and its neighbours.
SQI_API int32_t SQIGetTypeInfo(SqiIterator* vdi, ...) {
    return refused(vdi, "[SQIGetTypeInfo]");
}

}  // extern "C"
