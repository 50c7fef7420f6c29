// Which SQLite values become driver conditions or written values, and in what
// form: a condition the field would answer differently from SQLite must be
// left to SQLite, a value the field cannot hold must be refused.
#include "host/values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Case {
    const char* literal;  // an SQL expression
    host::ColumnKind kind;
    int scale;
    host::Purpose purpose;
    int op;
    host::Bound expected;
    int value_type;       // when kOk
    const char* payload;  // when kOk: string text, int64 or numeric digits as text
};

using host::Bound;
using host::ColumnKind;
using host::Purpose;

std::string numeric_text(const SqiNumeric& n) {
    unsigned __int128 magnitude = 0;
    for (int i = 15; i >= 0; --i) magnitude = magnitude * 256 + n.magnitude[i];
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return (n.sign == 0 ? "-" : "") + digits + "e-" + std::to_string(n.scale);
}

TEST(Values, ConditionsAndWritesTakeOnlyWhatTheFieldHolds) {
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
        ASSERT_EQ(
            sqlite3_prepare_v2(db, (std::string("SELECT ") + c.literal).c_str(), -1, &st, nullptr),
            SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        host::Column column;
        column.name = "COL";
        column.kind = c.kind;
        column.scale = c.scale;
        host::BoundValue bound;
        std::string error;
        const Bound got = host::bind_value(host::cell_of(sqlite3_column_value(st, 0)), column,
                                           c.purpose, c.op, &bound, &error);
        EXPECT_EQ(got, c.expected) << c.literal;
        if (got == Bound::kRefused) {
            EXPECT_NE(error.find("column COL"), std::string::npos) << error;
        }
        if (got == Bound::kOk && c.expected == Bound::kOk) {
            const SqiValue& v = bound.value;
            EXPECT_EQ(v.type, c.value_type) << c.literal;
            std::string payload;
            if (v.type == SQI_VALUE_INT64) payload = std::to_string(v.data.int64);
            if (v.type == SQI_VALUE_NUMERIC) payload = numeric_text(v.data.numeric);
            if (v.type == SQI_VALUE_STRING) payload = v.data.string;
            if (v.type == 9) {
                payload = std::to_string(v.data.date.year) + "-" +
                          std::to_string(v.data.date.month) + "-" + std::to_string(v.data.date.day);
            }
            if (v.type == SQI_VALUE_LONG) {
                EXPECT_EQ(bound.long_value->text.size(), 300u);
            }
            EXPECT_EQ(payload, c.payload) << c.literal;
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

}  // namespace
