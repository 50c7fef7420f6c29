#include "query/tableinfo.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "dictionary/cache.h"
#include "dictionary/lincdb.h"
#include "driver/handle.h"
#include "driver/messages.h"
#include "driver/trace.h"
#include "query/iterator.h"
#include "query/records.h"

namespace query {
namespace {

namespace trace = driver::trace;

std::string_view text_or_empty(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

void trace_arguments(SQIINFO* dh, const char* name_tag, SqiHostHandle sh, const char* catalog,
                     const char* schema, const char* name) {
    trace::line(dh, trace::kEntry, "\n%s Entry\n", name_tag);
    trace::line(dh, trace::kEntry, "%s sh = %p\n", name_tag, sh);
    trace::line(dh, trace::kEntry, "%s dh = %p\n", name_tag, static_cast<void*>(dh));
    trace::text_argument(dh, name_tag, "catalog", catalog);
    trace::text_argument(dh, name_tag, "schema", schema);
    trace::text_argument(dh, name_tag, "name", name);
}

struct CloseIterator {
    void operator()(SqiIterator* vdi) const { close_iterator(vdi); }
};
using IteratorHolder = std::unique_ptr<SqiIterator, CloseIterator>;

// Loads the table into an iterator of the call's own; nullptr when the table
// cannot be found or its definition files cannot be read.
IteratorHolder load_table(SqiHostHandle sh, SQIINFO* dh, const char* catalog, const char* schema,
                          const char* name) {
    IteratorHolder vdi(open_iterator(sh, dh));
    if (vdi == nullptr) return nullptr;
    if (dictionary::find_or_load(dh, text_or_empty(catalog), text_or_empty(schema),
                                 text_or_empty(name), &vdi->table) != 0 ||
        vdi->table == nullptr) {
        return nullptr;
    }
    return vdi;
}

}  // namespace

int get_table_info(SqiHostHandle sh, SQIINFO* dh, const char* catalog, const char* schema,
                   const char* name, SqiTableInfo* dti) {
    constexpr char kName[] = "[SQIGetTableInfo]";
    trace_arguments(dh, kName, sh, catalog, schema, name);
    trace::line(dh, trace::kEntry, "%s dti = %p\n", kName, static_cast<void*>(dti));
    if (dti == nullptr) {
        driver::report_null_pointer(dh, dh->dbc);
        return trace::exit_code(dh, kName, SQI_ERROR);
    }
    IteratorHolder vdi = load_table(sh, dh, catalog, schema, name);
    if (vdi == nullptr) return trace::exit_code(dh, kName, SQI_NOT_FOUND);

    const dictionary::TableDescriptor& table = *vdi->table;
    if (catalog != nullptr) dti->catalog[0] = '\0';
    copy_text(dti->schema, table.ispec->database_name);
    copy_text(dti->name, dictionary::upper_case(text_or_empty(name)));
    dti->column_count = table.host_column_count;
    dti->one = 1;
    return trace::exit_code(dh, kName, SQI_SUCCESS);
}

int get_column_info(SqiHostHandle sh, SQIINFO* dh, const char* catalog, const char* schema,
                    const char* name, int dci_size, SqiColumnInfo* dci) {
    constexpr char kName[] = "[SQIGetColumnInfo]";
    trace_arguments(dh, kName, sh, catalog, schema, name);
    trace::line(dh, trace::kEntry, "%s dci_size = %d\n", kName, dci_size);
    trace::line(dh, trace::kEntry, "%s dci = %p\n", kName, static_cast<void*>(dci));
    if (dci == nullptr && dci_size > 0) {
        driver::report_null_pointer(dh, dh->dbc);
        return trace::exit_code(dh, kName, SQI_ERROR);
    }
    IteratorHolder vdi = load_table(sh, dh, catalog, schema, name);
    if (vdi == nullptr) return trace::exit_code(dh, kName, SQI_NOT_FOUND);

    // The host may ask for more records than the table has; only the table's
    // own records are copied.
    const std::vector<SqiColumnInfo>& records = vdi->table->column_info;
    const std::size_t count =
        std::min(records.size(), static_cast<std::size_t>(std::max(dci_size, 0)));
    if (count > 0) std::memcpy(dci, records.data(), count * sizeof(SqiColumnInfo));
    return trace::exit_code(dh, kName, SQI_SUCCESS);
}

int table_pk_info(SqiHostHandle sh, SQIINFO* dh, const char* catalog, const char* schema,
                  const char* name, int num_cols, std::int32_t* cols, SqiTableInfo* dti, void* ci) {
    constexpr char kName[] = "[SQITablePKInfo]";
    trace::line(dh, trace::kEntry, "%s Work in Progress (Information)\n", kName);
    trace_arguments(dh, kName, sh, catalog, schema, name);
    trace::line(dh, trace::kEntry, "%s num_cols = %d\n", kName, num_cols);
    trace::line(dh, trace::kEntry, "%s cols = %p\n", kName, static_cast<void*>(cols));
    trace::line(dh, trace::kEntry, "%s dti = %p\n", kName, static_cast<void*>(dti));
    trace::line(dh, trace::kEntry, "%s ci = %p\n", kName, ci);
    if (cols == nullptr) {
        driver::report_null_pointer(dh, dh->dbc);
        return trace::exit_code(dh, kName, SQI_ERROR);
    }
    const std::int32_t rowid = SQI_ROWID_COLUMN;
    std::memcpy(cols + kPrimaryKeyColumnSlot, &rowid, sizeof rowid);
    return trace::exit_code(dh, kName, SQI_SUCCESS);
}

}  // namespace query
