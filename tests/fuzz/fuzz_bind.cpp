// Fuzz target for the SQLite module's value binding. The input is the value
// (its SQLite type, 8 bytes of number), the column (its kind, scale, size
// low and high byte, then code page and date format in one byte), then the
// bytes of a text or blob value. SQLite makes the value and hands it
// to an SQL function, as it hands values to the module, and the function
// binds it against the column for every purpose. A value bound to be
// written is then written as the field text of such a column, and that text
// read back as the module reads a column: it must give the same value (less
// trailing blanks for text). The field text, and the input text as it could
// stand in a record, must read as the same SQLite value through both ways of
// reading a decimal field. A broken promise aborts.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "host/callback.h"
#include "host/values.h"
#include "query/convert.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

using host::Bound;
using host::ColumnKind;
using host::Purpose;

constexpr std::int32_t kOperators[] = {SQI_OP_LT, SQI_OP_GT, SQI_OP_GE,
                                       SQI_OP_LE, SQI_OP_EQ, SQI_OP_NE};

void require(bool promise) {
    if (!promise) std::abort();
}

struct Case {
    host::Column column;
    int date_format = 0;
    std::string field;  // the field text the last write produced
};

Case* current = nullptr;

// "-0012.500" -> "-12.5", "-0" -> "0": a decimal without the digits that do
// not change its value; nullopt when the text is no plain decimal.
std::optional<std::string> canonical(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    std::size_t point = text.find('.');
    std::string whole(text.substr(0, point));
    std::string fraction(point == std::string_view::npos ? "" : text.substr(point + 1));
    if ((whole + fraction).empty()) return std::nullopt;
    for (char c : whole + fraction) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    fraction.erase(std::min(fraction.find_last_not_of('0') + 1, fraction.size()));
    if (whole.empty() && fraction.empty()) return "0";
    return (negative ? "-" : "") + (whole.empty() ? "0" : whole) +
           (fraction.empty() ? "" : "." + fraction);
}

// What a value to write stands for as a decimal.
std::optional<std::string> decimal_of(const host::Cell& v) {
    if (v.type == SQLITE_INTEGER) return std::to_string(v.integer);
    if (v.type == SQLITE_TEXT) return canonical(v.text);
    if (v.type != SQLITE_FLOAT) return std::nullopt;
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v.real);
    return canonical(text);
}

// The field a column of this kind stands for, roomy enough for its values.
convert::Field field_of(const Case& c) {
    switch (c.column.kind) {
        case ColumnKind::kInteger:
            return {'+', 20, 0, 0};
        case ColumnKind::kNumeric:
            return {'+', 40 + c.column.scale, c.column.scale, 0};
        case ColumnKind::kDate:
            return {'D', 8, 0, c.date_format};
        case ColumnKind::kText:
            break;
    }
    return {'A', std::max(c.column.size, 1), 0, 0};
}

std::optional<std::string> write_field(const host::BoundValue& bound, const convert::Field& field) {
    convert::Failure failure;
    return convert::value_to_text(&bound.value, field, host::host_callback, failure);
}

// The field's text as the module reads a text column: blanks cut off the end.
std::string read_text(const std::string& field, const Case& c) {
    std::string copy(field.size() + 1, '\0');
    std::int32_t length = 0;
    int offset = 0;
    convert::text_to_value(
        field, field_of(c), 0, offset,
        {convert::kTargetChar, copy.data(), static_cast<std::int32_t>(copy.size()), &length});
    if (length < 0) return "";
    copy.resize(static_cast<std::size_t>(length));
    copy.erase(std::min(copy.find_last_not_of(' ') + 1, copy.size()));
    return host::from_code_page(copy, c.column.code_page);
}

std::string read_date(const std::string& field, const Case& c) {
    convert::Timestamp ts = {};
    std::int32_t length = 0;
    int offset = 0;
    convert::text_to_value(field, field_of(c), 0, offset,
                           {convert::kTargetTimestamp, &ts, sizeof ts, &length});
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", ts.year, unsigned{ts.month},
                  unsigned{ts.day});
    return text;
}

bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); });
}

// A value bound to be written reads back from its field as the same value.
void check_written(const host::Cell& v, const host::BoundValue& bound, Case& c) {
    require(bound.value.type != SQI_VALUE_STRING || bound.value.is_null ||
            std::strlen(bound.value.data.string) == bound.text.size());
    if (v.type == SQLITE_NULL) return;
    std::optional<std::string> field = write_field(bound, field_of(c));
    if (!field) return;
    c.field = *field;
    switch (c.column.kind) {
        case ColumnKind::kInteger:
        case ColumnKind::kNumeric: {
            std::optional<std::string> given = decimal_of(v);
            require(given.has_value() && canonical(*field) == given);
            return;
        }
        case ColumnKind::kDate:
            require(read_date(*field, c) == v.text.substr(0, 10));
            return;
        case ColumnKind::kText: {
            std::string given = v.text;  // a number as SQLite's text of it
            if (is_blank(given)) return;
            given.erase(std::min(given.find_last_not_of(' ') + 1, given.size()));
            require(read_text(*field, c) == given);
            return;
        }
    }
}

// bind(x): binds x against the current column for every purpose.
void bind(sqlite3_context* ctx, int, sqlite3_value** argv) {
    host::Cell v = host::cell_of(argv[0]);
    for (std::int32_t op : kOperators) {
        host::BoundValue bound;
        std::string error;
        Bound b = host::bind_value(v, current->column, Purpose::kCondition, op, &bound, &error);
        require(b != Bound::kRefused);
    }
    host::BoundValue bound;
    std::string error;
    Bound b = host::bind_value(v, current->column, Purpose::kWrite, SQI_OP_EQ, &bound, &error);
    require(b != Bound::kSkip && (b == Bound::kOk) == error.empty());
    if (b == Bound::kOk) check_written(v, bound, *current);
    sqlite3_result_null(ctx);
}

void decimal_fast(sqlite3_context* ctx, int, sqlite3_value** argv) {
    host::result_decimal(host::cell_of(argv[0]).text, ctx);
}

void decimal_text(sqlite3_context* ctx, int, sqlite3_value** argv) {
    host::result_decimal_text(host::cell_of(argv[0]).text, ctx);
}

struct Database {
    sqlite3* db = nullptr;
    sqlite3_stmt* bind = nullptr;
    sqlite3_stmt* decimals = nullptr;
};

Database open_database() {
    Database d;
    sqlite3_open(":memory:", &d.db);
    sqlite3_create_function(d.db, "bind", 1, SQLITE_UTF8, nullptr, bind, nullptr, nullptr);
    sqlite3_create_function(d.db, "decimal_fast", 1, SQLITE_UTF8, nullptr, decimal_fast, nullptr,
                            nullptr);
    sqlite3_create_function(d.db, "decimal_text", 1, SQLITE_UTF8, nullptr, decimal_text, nullptr,
                            nullptr);
    sqlite3_prepare_v2(d.db, "SELECT bind(?1)", -1, &d.bind, nullptr);
    sqlite3_prepare_v2(d.db, "SELECT decimal_fast(?1), decimal_text(?1)", -1, &d.decimals, nullptr);
    return d;
}

void bind_input(sqlite3_stmt* stmt, int kind, std::uint64_t bits, std::string_view bytes) {
    double real;
    std::memcpy(&real, &bits, sizeof real);
    switch (kind % 5) {
        case 0:
            sqlite3_bind_int64(stmt, 1, static_cast<sqlite3_int64>(bits));
            break;
        case 1:
            sqlite3_bind_double(stmt, 1, real);
            break;
        case 2:
            sqlite3_bind_text(stmt, 1, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT);
            break;
        case 3:
            sqlite3_bind_blob(stmt, 1, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT);
            break;
        default:
            sqlite3_bind_null(stmt, 1);
    }
}

// Both ways of reading a decimal field give the same SQLite value.
void compare_decimal_reads(const Database& d, std::string_view field) {
    if (field.find('\0') != std::string_view::npos) return;  // a field is read up to a NUL
    sqlite3_bind_text(d.decimals, 1, field.data(), static_cast<int>(field.size()),
                      SQLITE_TRANSIENT);
    require(sqlite3_step(d.decimals) == SQLITE_ROW);
    host::Cell fast = host::cell_of(sqlite3_column_value(d.decimals, 0));
    host::Cell text = host::cell_of(sqlite3_column_value(d.decimals, 1));
    bool same_real = fast.type == SQLITE_FLOAT && text.type == SQLITE_FLOAT &&
                     std::memcmp(&fast.real, &text.real, sizeof fast.real) == 0;
    require(fast.type == text.type && (fast.type != SQLITE_FLOAT || same_real) &&
            fast.integer == text.integer && (fast.type == SQLITE_FLOAT || fast.text == text.text));
    sqlite3_reset(d.decimals);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Database d = open_database();
    fuzz::Input in{data, size};
    int kind = fuzz::take_byte(in);
    std::uint64_t bits = fuzz::take_number(in, 8);
    Case c;
    constexpr ColumnKind kKinds[] = {ColumnKind::kInteger, ColumnKind::kNumeric, ColumnKind::kText,
                                     ColumnKind::kDate};
    c.column.name = "F";
    c.column.kind = kKinds[fuzz::take_byte(in) % 4];
    c.column.scale = c.column.kind == ColumnKind::kNumeric ? fuzz::take_byte(in) % 39 : 0;
    c.column.size = static_cast<std::int32_t>(fuzz::take_number(in, 2) % 400);
    std::uint8_t settings = fuzz::take_byte(in);
    c.column.code_page = settings & 1 ? host::CodePage::kLatin1 : host::CodePage::kWindows1252;
    c.date_format = settings / 2 % 3;
    std::string_view bytes = fuzz::take_text(in, in.size);
    current = &c;
    bind_input(d.bind, kind, bits, bytes);
    require(sqlite3_step(d.bind) == SQLITE_ROW);
    sqlite3_reset(d.bind);
    sqlite3_clear_bindings(d.bind);
    if (!c.field.empty()) compare_decimal_reads(d, c.field);
    compare_decimal_reads(d, bytes);
    return 0;
}
