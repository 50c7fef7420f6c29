// The test host: loads liborvosqi.so by name, as the real host does, resolves
// every SQI export and answers the driver's callback requests. It collects
// posted diagnostics, fills a column's type block recognisably for request 7
// (every byte kTypeFill, the SQL type code in the first four bytes) and
// serves long values for requests 3, 8 and 4.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/sqi.h"

struct NvMemory;

namespace host {

inline constexpr unsigned char kTypeFill = 0x5A;
inline constexpr std::int32_t kFillWord = 0x5A5A5A5A;

inline constexpr std::array<const char*, 38> kExportNames = {
    "SQIOpen",
    "SQIClose",
    "SQIConnect",
    "SQIDisconnect",
    "SQIGetInfo",
    "SQISetInfo",
    "SQIStartTransaction",
    "SQIEndTransaction",
    "SQIOpenIterator",
    "SQIResetIterator",
    "SQICloseIterator",
    "SQIFetch",
    "SQIFetchRow",
    "SQIGetData",
    "SQITables",
    "SQIColumns",
    "SQIStatistics",
    "SQISpecialColumns",
    "SQIGetTableInfo",
    "SQIGetColumnInfo",
    "SQITablePKInfo",
    "SQIStartQuery",
    "SQIInsert",
    "SQIUpdateRow",
    "SQIDeleteRow",
    "SQIColumnPrivileges",
    "SQIForeignKeys",
    "SQIPrimaryKeys",
    "SQITablePrivileges",
    "SQIAddColumn",
    "SQICreateIndex",
    "SQICreateTable",
    "SQIDropColumn",
    "SQIDropIndex",
    "SQIDropTable",
    "SQIGrant",
    "SQIRevoke",
    "SQIGetTypeInfo",
};

using Refused = std::int32_t (*)(SqiIterator*, ...);

struct Driver {
    void* library = nullptr;
    decltype(&SQIOpen) open = nullptr;
    decltype(&SQIClose) close = nullptr;
    decltype(&SQIConnect) connect = nullptr;
    decltype(&SQIDisconnect) disconnect = nullptr;
    decltype(&SQIGetInfo) get_info = nullptr;
    decltype(&SQISetInfo) set_info = nullptr;
    decltype(&SQIStartTransaction) start_transaction = nullptr;
    decltype(&SQIEndTransaction) end_transaction = nullptr;
    decltype(&SQIOpenIterator) open_iterator = nullptr;
    decltype(&SQIResetIterator) reset_iterator = nullptr;
    decltype(&SQICloseIterator) close_iterator = nullptr;
    decltype(&SQIFetch) fetch = nullptr;
    decltype(&SQIFetchRow) fetch_row = nullptr;
    decltype(&SQIGetData) get_data = nullptr;
    decltype(&SQITables) tables = nullptr;
    decltype(&SQIColumns) columns = nullptr;
    decltype(&SQIStatistics) statistics = nullptr;
    decltype(&SQISpecialColumns) special_columns = nullptr;
    decltype(&SQIGetTableInfo) get_table_info = nullptr;
    decltype(&SQIGetColumnInfo) get_column_info = nullptr;
    decltype(&SQITablePKInfo) table_pk_info = nullptr;
    decltype(&SQIStartQuery) start_query = nullptr;
    decltype(&SQIInsert) insert = nullptr;
    decltype(&SQIUpdateRow) update_row = nullptr;
    decltype(&SQIDeleteRow) delete_row = nullptr;
    // The refused operations, in kExportNames order from SQIColumnPrivileges.
    std::array<Refused, 13> refused = {};
    int resolved = 0;  // exports found by name
};

inline constexpr int kFirstRefused = 25;  // index of SQIColumnPrivileges in kExportNames
inline constexpr int kEmptyResultRefused = 4;

// Loads the driver library once per process and resolves every export;
// library is nullptr when it cannot be loaded.
const Driver& driver();

struct Diagnostic {
    SqiHostHandle handle;
    std::string origin;
    std::int32_t native_error;
    std::string sqlstate;
    std::string message;
};

// The host callback the tests hand to SQIOpen.
std::int32_t callback(std::int32_t request, void* record);
std::vector<Diagnostic>& diagnostics();
// Requests seen since the last clear, in order.
std::vector<std::int32_t>& requests();
void clear();

// A long value the host holds, for requests 3, 8 and 4; the reference is
// the address of the returned text's storage.
void* hold_long_value(std::string text);

// Host records.
SqiTableInfo table_info(std::string_view schema, std::string_view name);
SqiValue int_value(std::int32_t number);
SqiValue string_value(const char* text);
SqiValue null_value();
SqiQualifier qualifier(std::int32_t col_num, std::int32_t op, SqiValue* value);

// An open driver handle with the test host's callback; closed (after a
// disconnect when connected) when the Connection goes.
struct Connection {
    SQIINFO* dh = nullptr;
    bool connected = false;
    int open_result = 0;
    explicit Connection(SqiHostHandle dbc = nullptr, SqiHostFunction hf = callback);
    ~Connection();
    // SQIConnect with the attributes of a connection string.
    int connect(const std::string& attributes, char* out_str = nullptr, int max_len = 0);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

// A connection attribute list parsed from a connection string, alive until
// the Attributes goes.
struct Attributes {
    NvMemory* memory = nullptr;
    NvAttrList* list = nullptr;
    explicit Attributes(const std::string& text);
    ~Attributes();
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

}  // namespace host
