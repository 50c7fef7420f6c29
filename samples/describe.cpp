/*
 * Plays the host's side of the driver interface for the demo. A type request from the driver is
 * answered from kSqlTypes by writing into the type block it hands over; other requests go on to
 * the test host, whose collected diagnostics print_diagnostics later prints and empties.
 * describe_table asks for the table info first, since its column count sizes the array for the
 * column call, then for the primary key, and prints the answers. print_column uses the same
 * kSqlTypes table to turn codes back into names.
 */
#include "samples/describe.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <iomanip>
#include <vector>

#include "tests/host.h"

namespace sample {
namespace {

struct SqlType {
    std::int32_t code;
    const char* name;
    std::int32_t size;  // what the type service sets; the driver overrides it for the others
};

// Serves both directions: set_type takes the size from it and print_column the name. A code that
// is not listed still works, with size 0 and a numeric label.
constexpr std::array<SqlType, 5> kSqlTypes = {{{SQI_TYPE_CHAR, "CHAR", 0},
                                               {SQI_TYPE_LONG_VARCHAR, "LONG VARCHAR", 0},
                                               {SQI_TYPE_NUMERIC, "NUMERIC", 0},
                                               {SQI_TYPE_INTEGER, "INTEGER", 10},
                                               {SQI_TYPE_TIMESTAMP, "TIMESTAMP", 19}}};

// The sample's tables live in no catalog.
constexpr char kCatalog[] = "";

// SQITablePKInfo answers in this element of its cols argument.
constexpr std::size_t kPrimaryKeySlot = 32;

// The block runs from type_head up to, but not including, index, so clearing kTypeBlockLength
// bytes leaves index and the fields after it alone.
constexpr std::size_t kTypeBlockStart = offsetof(SqiColumnInfo, type_head);
constexpr std::size_t kTypeBlockLength = offsetof(SqiColumnInfo, index) - kTypeBlockStart;

const SqlType* find_type(std::int32_t code) {
    for (const SqlType& type : kSqlTypes) {
        if (type.code == code) return &type;
    }
    return nullptr;
}

// The driver hands over only the type block, so fields are placed by their
// offset inside it.
void put(void* block, std::size_t field_offset, std::int32_t value) {
    // field_offset counts from the start of SqiColumnInfo, while block already points at
    // type_head, so the difference is taken off. If the block began at 100, a field at 140 would
    // land at byte 40. memcpy avoids any demand on the block's alignment.
    std::memcpy(static_cast<unsigned char*>(block) + field_offset - kTypeBlockStart, &value,
                sizeof value);
}

// The order matters: the whole block is zeroed first, then the code goes into its first four bytes
// and the size into both size fields. For SQI_TYPE_INTEGER both sizes become 10; for an unlisted
// code they stay 0.
void set_type(const SqiSetType& request) {
    std::memset(request.type_area, 0, kTypeBlockLength);
    std::memcpy(request.type_area, &request.sql_type, sizeof request.sql_type);
    const SqlType* type = find_type(request.sql_type);
    const std::int32_t size = type != nullptr ? type->size : 0;
    put(request.type_area, offsetof(SqiColumnInfo, column_size), size);
    put(request.type_area, offsetof(SqiColumnInfo, display_size), size);
}

// Reads back the code that set_type put at the front of the block.
std::int32_t type_code(const SqiColumnInfo& column) {
    std::int32_t code = 0;
    std::memcpy(&code, column.type_head, sizeof code);
    return code;
}

void print_column(const SqiColumnInfo& column, std::ostream& out) {
    const std::int32_t code = type_code(column);
    const SqlType* type = find_type(code);
    // setw pads but does not cut, so a longer name pushes the rest of its line to the right. left
    // stays in force until right is set for the size.
    out << "    " << std::left << std::setw(12) << column.column << ' ' << std::setw(12)
        << (type != nullptr ? type->name : "type " + std::to_string(code)) << std::right
        << std::setw(4) << column.column_size;
    if (code == SQI_TYPE_NUMERIC) out << ", scale " << column.scale;
    out << '\n';
}

}  // namespace

// For SQI_REQ_SET_TYPE, record must point to an SqiSetType; for other requests it is passed on
// untouched.
std::int32_t host_callback(std::int32_t request, void* record) {
    if (request != SQI_REQ_SET_TYPE) return host::callback(request, record);
    set_type(*static_cast<const SqiSetType*>(record));
    return 0;
}

bool print_diagnostics(std::ostream& out) {
    const std::vector<host::Diagnostic>& posted = host::diagnostics();
    for (const host::Diagnostic& diagnostic : posted) {
        out << "  driver: [" << diagnostic.sqlstate << "] " << diagnostic.message << '\n';
    }
    // Worked out before host::clear, because posted may refer to the very list that is being
    // emptied.
    const bool any = !posted.empty();
    host::clear();
    return any;
}

bool describe_table(SQIINFO* dh, const std::string& schema, const std::string& table,
                    std::ostream& out) {
    const host::Driver& sqi = host::driver();
    SqiTableInfo dti = host::table_info("", "");
    if (sqi.get_table_info(nullptr, dh, kCatalog, schema.c_str(), table.c_str(), &dti) !=
        SQI_SUCCESS) {
        print_diagnostics(out);
        out << "  the driver does not find " << schema << '.' << table << '\n';
        return false;
    }
    // data() must offer room for as many records as the column_count passed below, since the
    // driver may fill them all.
    std::vector<SqiColumnInfo> columns(static_cast<std::size_t>(dti.column_count));
    const int described = sqi.get_column_info(nullptr, dh, kCatalog, schema.c_str(), table.c_str(),
                                              dti.column_count, columns.data());
    // One element more than the slot number, so that element 32 exists.
    std::array<std::int32_t, kPrimaryKeySlot + 1> cols = {};
    sqi.table_pk_info(nullptr, dh, kCatalog, schema.c_str(), table.c_str(),
                      static_cast<std::int32_t>(cols.size()), cols.data(), &dti, nullptr);
    // Printed before the column result is tested, so messages from both calls appear even when the
    // function then gives up.
    print_diagnostics(out);
    if (described != SQI_SUCCESS) {
        out << "  the driver gives no columns for " << schema << '.' << table << '\n';
        return false;
    }
    out << "  Columns as the driver describes them (" << dti.column_count << "):\n";
    for (const SqiColumnInfo& column : columns) print_column(column, out);
    out << "  Primary key column the driver names: "
        << (cols[kPrimaryKeySlot] == SQI_ROWID_COLUMN ? std::string("ROWID")
                                                      : std::to_string(cols[kPrimaryKeySlot]))
        << '\n';
    return true;
}

}  // namespace sample
