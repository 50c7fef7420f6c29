/*
 * Plays the host side of the driver interface for the tests. driver() loads the library once and
 * fills a table of its exports; a Connection opens a handle with callback(), through which the
 * driver posts diagnostics and asks for long values and type blocks. Requests, diagnostics and
 * long values sit in process-wide containers without a lock. clear() empties them together, so
 * references from hold_long_value() end with it.
 */
#include "tests/host.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>

#include "platform/platform.h"
#include "support/support.h"

namespace host {
namespace {

template <typename F>
void resolve(Driver* d, int index, F* slot) {
    // The cast cannot check that the export really has type F; that rests on index naming the
    // right entry. A missing export leaves its slot null and uncounted, and the rest are still
    // looked up.
    void* symbol = platform::find_symbol(d->library, kExportNames[index]);
    *slot = reinterpret_cast<F>(symbol);
    if (symbol != nullptr) ++d->resolved;
}

Driver load() {
    Driver d;
    d.library = platform::load_library(ORVO_SQI_LIBRARY);
    // The slots are all null at this point, so callers must test library before calling through
    // the Driver.
    if (d.library == nullptr) return d;
    int i = 0;
    // Only the running index ties a slot to its name, so these calls must keep the order of
    // kExportNames; swapping two would put one function's address in the other's slot.
    resolve(&d, i++, &d.open);
    resolve(&d, i++, &d.close);
    resolve(&d, i++, &d.connect);
    resolve(&d, i++, &d.disconnect);
    resolve(&d, i++, &d.get_info);
    resolve(&d, i++, &d.set_info);
    resolve(&d, i++, &d.start_transaction);
    resolve(&d, i++, &d.end_transaction);
    resolve(&d, i++, &d.open_iterator);
    resolve(&d, i++, &d.reset_iterator);
    resolve(&d, i++, &d.close_iterator);
    resolve(&d, i++, &d.fetch);
    resolve(&d, i++, &d.fetch_row);
    resolve(&d, i++, &d.get_data);
    resolve(&d, i++, &d.tables);
    resolve(&d, i++, &d.columns);
    resolve(&d, i++, &d.statistics);
    resolve(&d, i++, &d.special_columns);
    resolve(&d, i++, &d.get_table_info);
    resolve(&d, i++, &d.get_column_info);
    resolve(&d, i++, &d.table_pk_info);
    resolve(&d, i++, &d.start_query);
    resolve(&d, i++, &d.insert);
    resolve(&d, i++, &d.update_row);
    resolve(&d, i++, &d.delete_row);
    // i is 25 here, equal to kFirstRefused, and the 13 slots take it through 37, the last index of
    // the 38 names.
    for (Refused& slot : d.refused) resolve(&d, i++, &slot);
    return d;
}

// position counts the bytes already served and never passes text.size(); successive reads of one
// reference share it.
struct LongValue {
    std::string text;
    std::size_t position = 0;
};

std::map<void*, std::unique_ptr<LongValue>>& long_values() {
    static std::map<void*, std::unique_ptr<LongValue>> values;
    return values;
}

// The reference is only compared as a map key, never followed, so a null or unknown one gives
// nullptr.
LongValue* long_value(void* reference) {
    auto found = long_values().find(reference);
    return found != long_values().end() ? found->second.get() : nullptr;
}

std::string text_of(const char* text) {
    return text != nullptr ? text : "(null)";
}

void set_type(SqiSetType* request) {
    // The fill covers the distance from type_head to index in SqiColumnInfo, so type_area must
    // have room for that many bytes.
    auto* block = static_cast<unsigned char*>(request->type_area);
    std::memset(block, kTypeFill,
                offsetof(SqiColumnInfo, index) - offsetof(SqiColumnInfo, type_head));
    // Must follow the fill, which would overwrite the code; memcpy also spares block any alignment
    // demand.
    std::memcpy(block, &request->sql_type, sizeof request->sql_type);
}

void read_long(SqiValueRead* request) {
    LongValue* value = long_value(request->value_ref);
    // These values stand as the answer when the reference is unknown or the capacity negative.
    request->count = 0;
    request->status = SQI_ERROR;
    if (value == nullptr || request->capacity < 0) return;
    const std::size_t left = value->text.size() - value->position;
    const std::size_t count = std::min(left, static_cast<std::size_t>(request->capacity));
    std::memcpy(request->buffer, value->text.data() + value->position, count);
    value->position += count;
    request->count = static_cast<std::int32_t>(count);
    // Ten bytes read with a capacity of 4 arrive as 4, 4 and 2: the first two reads report
    // SQI_SUCCESS_WITH_INFO, the last SQI_SUCCESS. A further read gives count 0 and SQI_SUCCESS.
    // No terminator is added.
    request->status = value->position < value->text.size() ? SQI_SUCCESS_WITH_INFO : SQI_SUCCESS;
}

}  // namespace

const Driver& driver() {
    static const Driver loaded = load();
    return loaded;
}

std::vector<Diagnostic>& diagnostics() {
    static std::vector<Diagnostic> posted;
    return posted;
}

std::vector<std::int32_t>& requests() {
    static std::vector<std::int32_t> seen;
    return seen;
}

void clear() {
    diagnostics().clear();
    requests().clear();
    long_values().clear();
}

std::int32_t callback(std::int32_t request, void* record) {
    // Recorded before the switch, so a request without a case below is still seen by the tests.
    requests().push_back(request);
    switch (request) {
        case SQI_REQ_DIAGNOSTIC: {
            const auto* d = static_cast<const SqiDiagnostic*>(record);
            diagnostics().push_back({d->handle, text_of(d->origin), d->native_error,
                                     text_of(d->sqlstate), text_of(d->message)});
            break;
        }
        case SQI_REQ_VALUE_LENGTH: {
            auto* r = static_cast<SqiValueLength*>(record);
            const LongValue* value = long_value(r->value_ref);
            // This is the full length, whatever has been read so far; an unknown reference gives
            // 0.
            r->length = value != nullptr ? static_cast<std::int32_t>(value->text.size()) : 0;
            break;
        }
        case SQI_REQ_VALUE_READ:
            read_long(static_cast<SqiValueRead*>(record));
            break;
        case SQI_REQ_SET_TYPE:
            set_type(static_cast<SqiSetType*>(record));
            break;
        case SQI_REQ_VALUE_REWIND: {
            LongValue* value = long_value(static_cast<SqiValueRewind*>(record)->value_ref);
            if (value != nullptr) value->position = 0;
            break;
        }
        default:
            break;
    }
    return 0;
}

void* hold_long_value(std::string text) {
    auto value = std::make_unique<LongValue>();
    value->text = std::move(text);
    // Taken before the move, which leaves value null. The object itself stays where it is, so the
    // address holds while the map owns it.
    void* reference = value.get();
    long_values()[reference] = std::move(value);
    return reference;
}

SqiTableInfo table_info(std::string_view schema, std::string_view name) {
    SqiTableInfo dti = {};
    // Copying at most one byte less than the field into a zeroed record keeps the terminator; a
    // longer name is cut silently.
    std::memcpy(dti.schema, schema.data(), std::min(schema.size(), sizeof dti.schema - 1));
    std::memcpy(dti.name, name.data(), std::min(name.size(), sizeof dti.name - 1));
    return dti;
}

SqiValue int_value(std::int32_t number) {
    SqiValue value = {};
    value.type = SQI_VALUE_INT32;
    value.data.int32 = number;
    return value;
}

SqiValue string_value(const char* text) {
    SqiValue value = {};
    value.type = SQI_VALUE_STRING;
    value.data.string = text;
    return value;
}

SqiValue null_value() {
    SqiValue value = {};
    value.type = SQI_VALUE_STRING;
    value.is_null = 1;
    return value;
}

SqiQualifier qualifier(std::int32_t col_num, std::int32_t op, SqiValue* value) {
    SqiQualifier q = {};
    q.col_num = col_num;
    q.op = op;
    q.value = value;
    return q;
}

Connection::Connection(SqiHostHandle dbc, SqiHostFunction hf) {
    open_result = driver().open(dbc, &dh, hf, "");
}

Connection::~Connection() {
    // Disconnect needs the handle that close gives up, so it goes first, and only after a connect
    // that succeeded.
    if (connected) driver().disconnect(dh);
    if (dh != nullptr) driver().close(dh);
}

int Connection::connect(const std::string& attributes, char* out_str, int max_len) {
    const Attributes list(attributes);
    const int result = driver().connect(dh, list.list, nullptr, out_str, max_len);
    if (result == SQI_SUCCESS || result == SQI_SUCCESS_WITH_INFO) connected = true;
    return result;
}

Attributes::Attributes(const std::string& text) {
    memory = nv_mem_alloc_handle(0);
    parse_connection_string(&list, memory, text.c_str(), SQI_NTS, 0, 0);
}

Attributes::~Attributes() {
    nv_mem_release_handle(memory);
}

}  // namespace host
