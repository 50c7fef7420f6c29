// Which SQLite values become driver conditions or written values, and in what
// form: a condition the field would answer differently from SQLite must be
// left to SQLite, a value the field cannot hold must be refused.
#include "host/values.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Case {
    const char* literal;  // an SQL expression
    host::ColumnKind kind;
    int scale;
    host::Purpose purpose;
    // The rows that write all pass SQI_OP_EQ; the operator varies only among the conditions.
    int op;
    host::Bound expected;
    int value_type;       // when kOk
    const char* payload;  // when kOk: string text, int64 or numeric digits as text
};

using host::Bound;
using host::ColumnKind;
using host::Purpose;

// Spells a numeric record as sign, digits, "e-" and scale, so that a row can state digits and
// scale exactly: sign 0, magnitude 325 and scale 2 give "-325e-2". The scale shows even when it is
// zero, which keeps "12e-0" apart from "1200e-2" although both are the same number.
std::string numeric_text(const SqiNumeric& n) {
    unsigned __int128 magnitude = 0;
    // The lowest byte comes first in the record, so the sum starts at the top byte. 325 is stored
    // as 69, 1 and zeros, and is rebuilt as 1 * 256 + 69. All 16 bytes count, hence the 128-bit
    // type.
    for (int i = 15; i >= 0; --i) magnitude = magnitude * 256 + n.magnitude[i];
    std::string digits;
    // The body runs once before the test, so a zero magnitude gives "0" and not an empty text.
    do {
        // The remainder yields the last digit first, so each digit goes in front of those already
        // there.
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return (n.sign == 0 ? "-" : "") + digits + "e-" + std::to_string(n.scale);
}

// Runs each literal through SQLite, cell_of and bind_value, then compares the verdict and, for a
// bound value, the record's type and payload.
TEST(Values, ConditionsAndWritesTakeOnlyWhatTheFieldHolds) {
    // Some rows pair up to pin a border. 2.5 against an integer column is skipped as a condition
    // but refused as a write. '1.500' fits scale 2 as 150e-2 because only a zero is dropped, while
    // '1.505' is refused. '12.5' gives 125e-1: the record keeps the value's own scale, not the
    // column's. 575.18 * 100 is a double that need not be exactly 57518, yet as a write it must
    // bind as 57518e-0; 0.1 + 0.2 as a condition must be skipped.
    const Case cases[] = {
        {"42", ColumnKind::kInteger, 0, Purpose::kCondition, SQI_OP_EQ, Bound::kOk, SQI_VALUE_INT64,
         "42"},
        {"'17'", ColumnKind::kInteger, 0, Purpose::kCondition, SQI_OP_LT, Bound::kOk,
         SQI_VALUE_NUMERIC, "17e-0"},
        {"2.5", ColumnKind::kInteger, 0, Purpose::kCondition, SQI_OP_LT, Bound::kSkip, 0, ""},
        {"2.0", ColumnKind::kInteger, 0, Purpose::kWrite, SQI_OP_EQ, Bound::kOk, SQI_VALUE_NUMERIC,
         "2e-0"},
        {"2.5", ColumnKind::kInteger, 0, Purpose::kWrite, SQI_OP_EQ, Bound::kRefused, 0, ""},
        {"'abc'", ColumnKind::kInteger, 0, Purpose::kCondition, SQI_OP_EQ, Bound::kSkip, 0, ""},
        {"'abc'", ColumnKind::kInteger, 0, Purpose::kWrite, SQI_OP_EQ, Bound::kRefused, 0, ""},
        {"12", ColumnKind::kNumeric, 2, Purpose::kWrite, SQI_OP_EQ, Bound::kOk, SQI_VALUE_NUMERIC,
         "12e-0"},
        {"-3.25", ColumnKind::kNumeric, 2, Purpose::kCondition, SQI_OP_GE, Bound::kOk,
         SQI_VALUE_NUMERIC, "-325e-2"},
        {"0.125", ColumnKind::kNumeric, 2, Purpose::kCondition, SQI_OP_GE, Bound::kSkip, 0, ""},
        {"'1.500'", ColumnKind::kNumeric, 2, Purpose::kWrite, SQI_OP_EQ, Bound::kOk,
         SQI_VALUE_NUMERIC, "150e-2"},
        {"'1.505'", ColumnKind::kNumeric, 2, Purpose::kWrite, SQI_OP_EQ, Bound::kRefused, 0, ""},
        // A lower bound starts before every stored text that goes on past it
        // with a byte below the blank (padded fields sort those first).
        {"'LONDON'", ColumnKind::kText, 0, Purpose::kCondition, SQI_OP_GT, Bound::kOk,
         SQI_VALUE_STRING, "LONDO"},
        {"'LONDON'", ColumnKind::kText, 0, Purpose::kCondition, SQI_OP_GE, Bound::kOk,
         SQI_VALUE_STRING, "LONDO"},
        {"'L'", ColumnKind::kText, 0, Purpose::kCondition, SQI_OP_GE, Bound::kSkip, 0, ""},
        {"'LONDON'", ColumnKind::kText, 0, Purpose::kCondition, SQI_OP_LE, Bound::kOk,
         SQI_VALUE_STRING, "LONDON"},
        // SQLite compares a number with a text column by affinity rules
        // ('0123' = CAST('0123' AS INTEGER)): left to SQLite.
        {"123", ColumnKind::kText, 0, Purpose::kCondition, SQI_OP_EQ, Bound::kSkip, 0, ""},
        {"63.0", ColumnKind::kText, 0, Purpose::kCondition, SQI_OP_GT, Bound::kSkip, 0, ""},
        {"'12.5'", ColumnKind::kNumeric, 2, Purpose::kCondition, SQI_OP_EQ, Bound::kOk,
         SQI_VALUE_NUMERIC, "125e-1"},
        // Text is taken by its byte length: a NUL byte is never cut at.
        {"'AB' || char(0) || 'CD'", ColumnKind::kText, 0, Purpose::kWrite, SQI_OP_EQ,
         Bound::kRefused, 0, ""},
        {"'AB' || char(0) || 'CD'", ColumnKind::kText, 0, Purpose::kCondition, SQI_OP_EQ,
         Bound::kSkip, 0, ""},
        {"'12' || char(0) || '5'", ColumnKind::kInteger, 0, Purpose::kWrite, SQI_OP_EQ,
         Bound::kRefused, 0, ""},
        // The files' code page: one byte a character.
        {"'ééééé'", ColumnKind::kText, 0, Purpose::kWrite, SQI_OP_EQ, Bound::kOk, SQI_VALUE_STRING,
         "\xE9\xE9\xE9\xE9\xE9"},
        {"'€'", ColumnKind::kText, 0, Purpose::kWrite, SQI_OP_EQ, Bound::kOk, SQI_VALUE_STRING,
         "\x80"},
        {"'日本'", ColumnKind::kText, 0, Purpose::kWrite, SQI_OP_EQ, Bound::kRefused, 0, ""},
        {"'日本'", ColumnKind::kText, 0, Purpose::kCondition, SQI_OP_EQ, Bound::kSkip, 0, ""},
        {"CAST(x'41E9' AS TEXT)", ColumnKind::kText, 0, Purpose::kWrite, SQI_OP_EQ, Bound::kRefused,
         0, ""},
        // Too many decimals: refused as REAL and as text alike.
        {"12.345", ColumnKind::kNumeric, 2, Purpose::kWrite, SQI_OP_EQ, Bound::kRefused, 0, ""},
        {"0.001", ColumnKind::kNumeric, 2, Purpose::kWrite, SQI_OP_EQ, Bound::kRefused, 0, ""},
        {"12.35", ColumnKind::kNumeric, 2, Purpose::kWrite, SQI_OP_EQ, Bound::kOk,
         SQI_VALUE_NUMERIC, "1235e-2"},
        {"575.18 * 100", ColumnKind::kNumeric, 2, Purpose::kWrite, SQI_OP_EQ, Bound::kOk,
         SQI_VALUE_NUMERIC, "57518e-0"},
        {"0.1 + 0.2", ColumnKind::kNumeric, 2, Purpose::kCondition, SQI_OP_LT, Bound::kSkip, 0, ""},
        {"'LONDON '", ColumnKind::kText, 0, Purpose::kCondition, SQI_OP_GT, Bound::kSkip, 0, ""},
        {"'Zoë'", ColumnKind::kText, 0, Purpose::kCondition, SQI_OP_LT, Bound::kSkip, 0, ""},
        {"'Zoë'", ColumnKind::kText, 0, Purpose::kCondition, SQI_OP_EQ, Bound::kOk,
         SQI_VALUE_STRING, "Zo\xEB"},
        {"7", ColumnKind::kText, 0, Purpose::kWrite, SQI_OP_EQ, Bound::kOk, SQI_VALUE_STRING, "7"},
        {"printf('%.300c', 'x')", ColumnKind::kText, 0, Purpose::kWrite, SQI_OP_EQ, Bound::kOk,
         SQI_VALUE_LONG, ""},
        {"'2024-02-29'", ColumnKind::kDate, 0, Purpose::kCondition, SQI_OP_LE, Bound::kOk, 9,
         "2024-2-29"},
        {"'2024-02-29 10:00'", ColumnKind::kDate, 0, Purpose::kCondition, SQI_OP_LE, Bound::kSkip,
         0, ""},
        {"'2024-02-29 10:00'", ColumnKind::kDate, 0, Purpose::kWrite, SQI_OP_EQ, Bound::kOk, 9,
         "2024-2-29"},
        {"'29/02/2024'", ColumnKind::kDate, 0, Purpose::kWrite, SQI_OP_EQ, Bound::kRefused, 0, ""},
        {"NULL", ColumnKind::kText, 0, Purpose::kCondition, SQI_OP_EQ, Bound::kSkip, 0, ""},
    };
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    for (const Case& c : cases) {
        sqlite3_stmt* st = nullptr;
        // The literal is pasted into the statement instead of bound, since rows such as 'AB' ||
        // char(0) || 'CD' or CAST(x'41E9' AS TEXT) are expressions that SQLite has to compute.
        ASSERT_EQ(
            sqlite3_prepare_v2(db, (std::string("SELECT ") + c.literal).c_str(), -1, &st, nullptr),
            SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        // Size stays 0 and the code page stays Windows-1252, the default of Column; the row that
        // expects the euro sign as byte 80 hex depends on that code page.
        host::Column column;
        column.name = "COL";
        column.kind = c.kind;
        column.scale = c.scale;
        // A new record for each row, so nothing bound for an earlier literal can pass for this
        // one's result. It also has to outlive the checks below, because the value can point into
        // its storage.
        host::BoundValue bound;
        std::string error;
        // The column value belongs to the statement and is valid only until the next step or
        // finalize, so it is turned into a cell here, while the row is current.
        const Bound got = host::bind_value(host::cell_of(sqlite3_column_value(st, 0)), column,
                                           c.purpose, c.op, &bound, &error);
        EXPECT_EQ(got, c.expected) << c.literal;
        // A refusal must tell the user which column it concerns, so the message has to contain the
        // name set above.
        if (got == Bound::kRefused) {
            EXPECT_NE(error.find("column COL"), std::string::npos) << error;
        }
        // The payload is looked at only when binding was both expected and done; a wrong verdict
        // has been reported already, and its row has no payload to compare with.
        if (got == Bound::kOk && c.expected == Bound::kOk) {
            const SqiValue& v = bound.value;
            EXPECT_EQ(v.type, c.value_type) << c.literal;
            // Stays empty for a type that none of the tests below spells out. The long text relies
            // on this: its row expects "".
            std::string payload;
            if (v.type == SQI_VALUE_INT64) payload = std::to_string(v.data.int64);
            if (v.type == SQI_VALUE_NUMERIC) payload = numeric_text(v.data.numeric);
            if (v.type == SQI_VALUE_STRING) payload = v.data.string;
            // Month and day are written without leading zeros, so 29 February 2024 reads
            // "2024-2-29" here, unlike the padded text that date_text writes.
            if (v.type == 9) {
                payload = std::to_string(v.data.date.year) + "-" +
                          std::to_string(v.data.date.month) + "-" + std::to_string(v.data.date.day);
            }
            // A long text is checked by its length in the record's own storage: the printf in that
            // row repeats 'x' 300 times.
            if (v.type == SQI_VALUE_LONG) {
                EXPECT_EQ(bound.long_value->text.size(), 300u);
            }
            EXPECT_EQ(payload, c.payload) << c.literal;
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

// What SQLite gets for a decimal field: its type and exact value (a REAL's bits).
std::string sql_value(sqlite3* db, const char* function, const std::string& field) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("SELECT ") + function + "(?)";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "prepare";
    // The length is passed along, and SQLITE_TRANSIENT makes SQLite take its own copy of the
    // bytes.
    sqlite3_bind_text(st, 1, field.data(), static_cast<int>(field.size()), SQLITE_TRANSIENT);
    // Remains the answer when the step gives no row, for instance because the function raised an
    // error.
    std::string got = "step";
    if (sqlite3_step(st) == SQLITE_ROW) {
        // The type is asked for before the value is fetched, because fetching may convert the
        // column and leave its type undefined.
        switch (sqlite3_column_type(st, 0)) {
            case SQLITE_INTEGER:
                got = "integer " + std::to_string(sqlite3_column_int64(st, 0));
                break;
            case SQLITE_FLOAT: {
                const double real = sqlite3_column_double(st, 0);
                std::uint64_t bits = 0;
                // Comparing bits instead of printed digits tells apart two doubles that differ in
                // the last place, and also 0.0 from -0.0. Copying the bytes is the defined way to
                // view a double as an integer.
                std::memcpy(&bits, &real, sizeof bits);
                got = "real " + std::to_string(bits);
                break;
            }
            default:
                got = std::string("text ") +
                      reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
    }
    sqlite3_finalize(st);
    return got;
}

// Wraps a decoder in the signature SQLite calls. The decoder is a template argument, so each
// instance is a plain function pointer and needs no user data. The argument count is ignored
// because both functions are registered with exactly one argument.
template <void (*result)(std::string_view, sqlite3_context*)>
void decimal_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
    result(std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                            static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))),
           ctx);
}

// A field of a numeric kind: an optional sign, digits digits with a point
// before the last decimals of them.
std::string random_field(std::mt19937& random) {
    // 1 to 24 digits, so the fields fall on both sides of the 19 digits of the largest 64-bit
    // integer.
    const int digits = 1 + static_cast<int>(random() % 24);
    // From none to all of the digits. With 5 digits and 2 decimals the point goes in before index
    // 3, as in 123.45; with none the loop never reaches that index and writes no point; with all
    // of them the field starts with the point, as in .123.
    const int decimals = static_cast<int>(random() % (digits + 1));
    const char signs[] = {'\0', '+', '-'};
    std::string field;
    // The NUL entry tests false and adds nothing, so about a third of the fields have no sign.
    if (const char sign = signs[random() % 3]) field += sign;
    const bool zeros = random() % 4 == 0;  // mostly zeros: small values, zero itself
    for (int i = 0; i < digits; ++i) {
        if (i == digits - decimals) field += '.';
        // In a field of mostly zeros, a digit has one chance in eight of being drawn at random,
        // and that draw can be 0 too.
        const bool zero = zeros && random() % 8 != 0;
        field += zero ? '0' : static_cast<char>('0' + random() % 10);
    }
    return field;
}

// Registers both decoders as SQL functions and demands the same type and value from them for each
// field, so the text path serves as the reference for the one-pass path.
TEST(Values, DecimalFieldsDecodeToWhatTheTextPathGives) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_create_function(db, "fast", 1, SQLITE_UTF8, nullptr,
                            decimal_function<host::result_decimal>, nullptr, nullptr);
    sqlite3_create_function(db, "exact", 1, SQLITE_UTF8, nullptr,
                            decimal_function<host::result_decimal_text>, nullptr, nullptr);
    std::vector<std::string> fields = {
        // N, + / C, - / S, without and with decimals
        "000042", "0012.50", "+00042", "-0007", "+012.34", "-000.05",
        // zero in every spelling, negative zero included
        "0", "-0", "+0", "000.00", "-000.00", "+000.00", "-.0", "0.",
        // the largest and smallest values of 64 bits and of 15 and 16 digits
        "9223372036854775807", "-9223372036854775808", "9223372036854775808",
        "-9223372036854775809", "9999999999999999999", "-99999999999999999999", "999999999999999",
        "-999999999999.999", "9999999999999999", "9999999999999.999", "0.000000000000001",
        "-.0000000000000000000001", "0.00000000000000000000001", "1.7976931348623157", "0.1", "0.3",
        "2.675", "-1.005",
        // blank fields, blanks around digits, and text that is no number
        "", "       ", "  12.5 ", " -3 ", "1 2", "12-", "1.2.3", "+", ".", "-.", "1e5", "0x1F",
        "\t7"};
    // The fixed seed, with plain remainders instead of library distributions, gives the same
    // fields on each run, so a failure can be repeated.
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i) fields.push_back(random_field(random));
    for (const std::string& field : fields) {
        // The check carries on after a mismatch, and the quotes around the field make leading and
        // trailing blanks visible.
        EXPECT_EQ(sql_value(db, "fast", field), sql_value(db, "exact", field))
            << '"' << field << '"';
    }
    sqlite3_close(db);
}

// Dates are written digit by digit: the text is what the formatted output
// gives for every year, the first and last months and days, and zeros.
TEST(Values, DatesWrittenByDigitsMatchTheFormattedText) {
    for (int year = 0; year <= 9999; ++year) {
        // The first pair is spelled out because the element type is deduced from it; the others
        // follow as bare braces. Month and day 0 and 29 February are tried in each year, leap or
        // not: the function is tested for its digits, not for checking the calendar.
        for (const auto [month, day] : {std::pair{1u, 1u}, {12u, 31u}, {0u, 0u}, {2u, 29u}}) {
            char fast[10];
            host::date_text(year, month, day, fast);
            char text[16];
            std::snprintf(text, sizeof text, "%04d-%02u-%02u", year, month, day);
            // The ten characters have no terminating NUL, so the string is built with their
            // length. The first mismatch ends the test, which keeps one wrong digit from being
            // reported for thousands of years.
            ASSERT_EQ(std::string(fast, sizeof fast), text) << year << ' ' << month << ' ' << day;
        }
    }
}

// Sizes 18 and 19 without decimals sit on either side of kBigintDigits, and 9 digits with 2
// decimals show that a scale rules out BIGINT whatever the width. An INTEGER column of size 10
// stays INTEGER: its kind decides, not its digits.
TEST(Values, SizedTypesFollowTheFieldsWidth) {
    const struct {
        ColumnKind kind;
        std::int32_t size;
        std::int32_t scale;
        const char* type;
    } cases[] = {
        {ColumnKind::kInteger, 10, 0, "INTEGER"},
        {ColumnKind::kNumeric, 10, 0, "BIGINT"},
        {ColumnKind::kNumeric, 18, 0, "BIGINT"},
        {ColumnKind::kNumeric, 19, 0, "NUMERIC(19,0)"},
        {ColumnKind::kNumeric, 9, 2, "NUMERIC(9,2)"},
        {ColumnKind::kDate, 8, 0, "DATE"},
        {ColumnKind::kText, 24, 0, "VARCHAR(24)"},
        {ColumnKind::kText, 300, 0, "VARCHAR(300)"},
    };
    // sized_type needs no host:: here, as its ColumnKind argument makes the compiler look in that
    // namespace.
    for (const auto& c : cases) EXPECT_EQ(sized_type(c.kind, c.size, c.scale), c.type);
}

}  // namespace
