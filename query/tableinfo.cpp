/*
 * Answers the host's questions about a table's name, columns and primary key straight from the
 * connection, without a scan. The two calls that load a table go the same way: trace the
 * arguments, reject an unusable output pointer, load the table with load_table, then copy from its
 * descriptor into the host's memory. The iterator from load_table is held by a local holder, so
 * whatever is needed from the table must be copied out before the function returns. Each return
 * passes through trace::exit_code with the call's name and result.
 */
#include "query/tableinfo.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "dictionary/cache.h"
#include "dictionary/lincdb.h"
#include "frame/messages.h"
#include "frame/records.h"
#include "frame/trace.h"
#include "query/iterator.h"

namespace query {
namespace {

namespace trace = frame::trace;

// A string_view must not be built from a null pointer, and the host may leave out any of the three
// names, so null becomes an empty view here.
std::string_view text_or_empty(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// Writes through the connection's report block, so connection must not be null; the callers use it
// before any other check. The raw host pointers go to text_argument as they came, before
// text_or_empty has replaced a null.
void trace_arguments(const std::shared_ptr<dictionary::ConnectionState>& connection,
                     const char* name_tag, SqiHostHandle sh, const char* catalog,
                     const char* schema, const char* name) {
    trace::line(&connection->report, trace::kEntry, "\n%s Entry\n", name_tag);
    trace::line(&connection->report, trace::kEntry, "%s sh = %p\n", name_tag, sh);
    trace::line(&connection->report, trace::kEntry, "%s dh = %p\n", name_tag,
                static_cast<void*>(connection.get()));
    trace::text_argument(&connection->report, name_tag, "catalog", catalog);
    trace::text_argument(&connection->report, name_tag, "schema", schema);
    trace::text_argument(&connection->report, name_tag, "name", name);
}

// Lets unique_ptr end an iterator through close_iterator instead of delete, so the early returns
// below need no cleanup of their own. unique_ptr does not call it for a null pointer.
struct CloseIterator {
    void operator()(SqiIterator* vdi) const { close_iterator(vdi); }
};
using IteratorHolder = std::unique_ptr<SqiIterator, CloseIterator>;

// Loads the table into an iterator of the call's own; nullptr when the table
// cannot be found or its definition files cannot be read.
IteratorHolder load_table(SqiHostHandle sh,
                          const std::shared_ptr<dictionary::ConnectionState>& connection,
                          const char* catalog, const char* schema, const char* name) {
    IteratorHolder vdi(open_iterator(sh, connection));
    if (vdi == nullptr) return nullptr;
    // Both tests are needed: a zero result alone does not let the callers dereference vdi->table,
    // which they do unchecked. Returning nullptr here also closes the iterator just opened.
    if (dictionary::find_or_load(connection.get(), text_or_empty(catalog), text_or_empty(schema),
                                 text_or_empty(name), &vdi->table) != 0 ||
        vdi->table == nullptr) {
        return nullptr;
    }
    return vdi;
}

}  // namespace

int get_table_info(SqiHostHandle sh, const std::shared_ptr<dictionary::ConnectionState>& connection,
                   const char* catalog, const char* schema, const char* name, SqiTableInfo* dti) {
    constexpr char kName[] = "[SQIGetTableInfo]";
    trace_arguments(connection, kName, sh, catalog, schema, name);
    trace::line(&connection->report, trace::kEntry, "%s dti = %p\n", kName,
                static_cast<void*>(dti));
    // Checked before the table is loaded, so a null dti costs no lookup and gives SQI_ERROR, while
    // an unknown table gives SQI_NOT_FOUND.
    if (dti == nullptr) {
        frame::report_null_pointer(&connection->report, connection->report.dbc);
        return trace::exit_code(&connection->report, kName, SQI_ERROR);
    }
    IteratorHolder vdi = load_table(sh, connection, catalog, schema, name);
    if (vdi == nullptr) return trace::exit_code(&connection->report, kName, SQI_NOT_FOUND);

    const dictionary::TableDescriptor& table = *vdi->table;
    // The host's catalog field is cleared only if a catalog was passed; otherwise it keeps what
    // the host had in it.
    if (catalog != nullptr) dti->catalog[0] = '\0';
    // Taken from the loaded definition, not from the schema argument, whereas the name below is
    // the caller's own text in upper case.
    frame::copy_text(dti->schema, table.ispec->database_name);
    frame::copy_text(dti->name, dictionary::upper_case(text_or_empty(name)));
    // A host can size its dci array by this count before it calls get_column_info, as
    // describe_table in the samples does.
    dti->column_count = table.host_column_count;
    dti->one = 1;
    return trace::exit_code(&connection->report, kName, SQI_SUCCESS);
}

int get_column_info(SqiHostHandle sh,
                    const std::shared_ptr<dictionary::ConnectionState>& connection,
                    const char* catalog, const char* schema, const char* name, int dci_size,
                    SqiColumnInfo* dci) {
    constexpr char kName[] = "[SQIGetColumnInfo]";
    trace_arguments(connection, kName, sh, catalog, schema, name);
    trace::line(&connection->report, trace::kEntry, "%s dci_size = %d\n", kName, dci_size);
    trace::line(&connection->report, trace::kEntry, "%s dci = %p\n", kName,
                static_cast<void*>(dci));
    // A null dci is accepted when dci_size is zero or less: nothing is copied then, and the result
    // only tells whether the table was found.
    if (dci == nullptr && dci_size > 0) {
        frame::report_null_pointer(&connection->report, connection->report.dbc);
        return trace::exit_code(&connection->report, kName, SQI_ERROR);
    }
    IteratorHolder vdi = load_table(sh, connection, catalog, schema, name);
    if (vdi == nullptr) return trace::exit_code(&connection->report, kName, SQI_NOT_FOUND);

    // The host may ask for more records than the table has; only the table's
    // own records are copied.
    const std::vector<SqiColumnInfo>& records = vdi->table->column_info;
    // A negative size has to become 0 before the cast, because -1 as size_t would be huge and min
    // would then pick the whole table. With 12 records, a dci_size of 20 copies 12, 5 copies 5 and
    // -1 copies none.
    const std::size_t count =
        std::min(records.size(), static_cast<std::size_t>(std::max(dci_size, 0)));
    // The guard keeps a null dci away from memcpy, which does not allow one even for zero bytes.
    // The copy must come before vdi goes out of scope.
    if (count > 0) std::memcpy(dci, records.data(), count * sizeof(SqiColumnInfo));
    return trace::exit_code(&connection->report, kName, SQI_SUCCESS);
}

// The answer is the same for any table, so nothing is loaded and an unknown name also gets
// SQI_SUCCESS. dti and ci are only traced, not filled.
int table_pk_info(SqiHostHandle sh, const std::shared_ptr<dictionary::ConnectionState>& connection,
                  const char* catalog, const char* schema, const char* name, int num_cols,
                  std::int32_t* cols, SqiTableInfo* dti, void* ci) {
    constexpr char kName[] = "[SQITablePKInfo]";
    trace::line(&connection->report, trace::kEntry, "%s Work in Progress (Information)\n", kName);
    trace_arguments(connection, kName, sh, catalog, schema, name);
    trace::line(&connection->report, trace::kEntry, "%s num_cols = %d\n", kName, num_cols);
    trace::line(&connection->report, trace::kEntry, "%s cols = %p\n", kName,
                static_cast<void*>(cols));
    trace::line(&connection->report, trace::kEntry, "%s dti = %p\n", kName,
                static_cast<void*>(dti));
    trace::line(&connection->report, trace::kEntry, "%s ci = %p\n", kName, ci);
    if (cols == nullptr) {
        frame::report_null_pointer(&connection->report, connection->report.dbc);
        return trace::exit_code(&connection->report, kName, SQI_ERROR);
    }
    const std::int32_t rowid = SQI_ROWID_COLUMN;
    // The slot counts 32-bit elements, not bytes: element 32 starts at byte 128, so the host's
    // array must hold at least 33 elements.
    std::memcpy(cols + kPrimaryKeyColumnSlot, &rowid, sizeof rowid);
    return trace::exit_code(&connection->report, kName, SQI_SUCCESS);
}

}  // namespace query
