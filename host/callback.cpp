/*
 * Answers the driver's requests on behalf of the host. host_callback picks the handler by request
 * code and ignores null records and unknown codes. Answers go back through the request record or
 * the memory it points to, and diagnostics are collected in the object behind the handle. A
 * LongValue keeps its read position between calls, so successive reads continue where the last one
 * ended until a rewind sets it to 0.
 */
#include "host/callback.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

struct TypeDefaults {
    std::int32_t sql_type;
    std::int32_t display_size;
    std::int32_t column_size;
    std::int32_t precision;
    std::int32_t octet_length;
};

constexpr TypeDefaults kTypeDefaults[] = {
    {SQI_TYPE_CHAR, 254, 254, 254, 254},  {SQI_TYPE_LONG_VARCHAR, 65535, 65535, 65535, 65535},
    {SQI_TYPE_NUMERIC, 20, 18, 18, 20},   {SQI_TYPE_INTEGER, 11, 10, 10, 4},
    {SQI_TYPE_TIMESTAMP, 23, 23, 23, 16},
};

void set_type(const SqiSetType* request) {
    if (request->type_area == nullptr) return;
    // type_area must be the type_head of a column record, 512 bytes from its start; stepping back
    // by that offset gives the record. With any other pointer the writes below would land in
    // foreign memory.
    auto* column = reinterpret_cast<SqiColumnInfo*>(
        static_cast<unsigned char*>(request->type_area) - offsetof(SqiColumnInfo, type_head));
    // Clears bytes 512 to 1047 and stops before index, which lies outside the type block. A type
    // missing from the table therefore keeps its code with all sizes 0.
    std::memset(column->type_head, 0,
                offsetof(SqiColumnInfo, index) - offsetof(SqiColumnInfo, type_head));
    std::memcpy(column->type_head, &request->sql_type, sizeof request->sql_type);
    for (const TypeDefaults& d : kTypeDefaults) {
        if (d.sql_type != request->sql_type) continue;
        column->display_size = d.display_size;
        column->column_size = d.column_size;
        column->precision = d.precision;
        column->octet_length = d.octet_length;
    }
}

void read_long(SqiValueRead* request) {
    auto* value = static_cast<LongValue*>(request->value_ref);
    // Set first, so that an unusable request returns with no bytes and an error.
    request->count = 0;
    request->status = SQI_ERROR;
    if (value == nullptr || request->buffer == nullptr || request->capacity < 0) return;
    // With 10 bytes of text and a capacity of 4, three reads copy 4, 4 and 2 bytes; the first two
    // report SQI_SUCCESS_WITH_INFO because text remains, the last SQI_SUCCESS. No terminator is
    // added.
    const std::size_t left = value->text.size() - std::min(value->position, value->text.size());
    const std::size_t count = std::min(left, static_cast<std::size_t>(request->capacity));
    std::memcpy(request->buffer, value->text.data() + value->position, count);
    value->position += count;
    request->count = static_cast<std::int32_t>(count);
    request->status = value->position < value->text.size() ? SQI_SUCCESS_WITH_INFO : SQI_SUCCESS;
}

void post(const SqiDiagnostic* d) {
    auto* target = static_cast<Diagnostics*>(d->handle);
    if (target == nullptr) return;
    // Copies both texts, since the driver's pointers may end with this call.
    target->posted.push_back(
        {d->sqlstate != nullptr ? d->sqlstate : "HY000", d->message != nullptr ? d->message : ""});
}

}  // namespace

std::int32_t host_callback(std::int32_t request, void* record) {
    if (record == nullptr) return 0;
    switch (request) {
        case SQI_REQ_DIAGNOSTIC:
            post(static_cast<const SqiDiagnostic*>(record));
            break;
        case SQI_REQ_VALUE_LENGTH: {
            auto* r = static_cast<SqiValueLength*>(record);
            const auto* value = static_cast<const LongValue*>(r->value_ref);
            r->length = value != nullptr ? static_cast<std::int32_t>(value->text.size()) : 0;
            break;
        }
        case SQI_REQ_VALUE_READ:
            read_long(static_cast<SqiValueRead*>(record));
            break;
        case SQI_REQ_SET_TYPE:
            set_type(static_cast<const SqiSetType*>(record));
            break;
        case SQI_REQ_VALUE_REWIND: {
            auto* value = static_cast<LongValue*>(static_cast<SqiValueRewind*>(record)->value_ref);
            if (value != nullptr) value->position = 0;
            break;
        }
        default:
            break;
    }
    return 0;
}

std::int32_t column_type(const SqiColumnInfo& column) {
    std::int32_t type = 0;
    std::memcpy(&type, column.type_head, sizeof type);
    return type;
}

bool is_warning(const Diagnostic& diagnostic) {
    // SQLSTATE class 01 holds the warnings; rfind from position 0 tests only the start of the
    // text.
    return diagnostic.sqlstate.rfind("01", 0) == 0;
}

std::string error_text(const Diagnostics& diagnostics, const std::string& fallback) {
    for (const Diagnostic& d : diagnostics.posted) {
        if (!is_warning(d)) return d.sqlstate + " " + d.message;
    }
    return fallback;
}

}  // namespace host
