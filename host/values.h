// Values crossing between SQLite and the driver: SQLite values turned into the
// driver's value records (for conditions and for the columns an INSERT or
// UPDATE writes), and one column of the current row read with SQIGetData and
// handed to SQLite.
//
// SQL shape of a LINC column, chosen by the SQL type the driver described it
// with (request 7) and its scale:
//   INTEGER          64-bit integer
//   NUMERIC, scale 0 64-bit integer, text when it does not fit
//   NUMERIC, scale s REAL when the double prints back to the same s decimals, else text
//   CHAR, LONG       text without trailing blanks (long fields read in pieces)
//   TIMESTAMP        ISO date text YYYY-MM-DD
// A blank field reads as NULL.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "frame/sqi.h"
#include "host/callback.h"
#include "host/library.h"
#include "host/sqlite.h"

namespace host {

enum class ColumnKind { kInteger, kNumeric, kText, kDate };

struct Column {
    std::string name;  // as the driver names it (upper case, "." as "_")
    ColumnKind kind = ColumnKind::kText;
    std::int32_t scale = 0;
    std::int32_t size = 0;                // column size the driver gave
    const SqiColumnInfo* info = nullptr;  // the driver's record, for qualifiers
};

// Every number of up to 18 digits fits a 64-bit integer.
inline constexpr std::int32_t kBigintDigits = 18;
// The date type code of the driver's catalog rows (the older SQL_TIMESTAMP).
inline constexpr std::int32_t kTimestampOdbc2 = 11;

// The shape of a column of the driver's SQL type (SQI_TYPE_*, or 11 for dates).
ColumnKind kind_of_type(std::int32_t sql_type);
Column describe_column(const SqiColumnInfo& info);
// The sized SQL type of a column: INTEGER (under 10 digits), BIGINT (up to 18
// digits without decimals), NUMERIC(p,s) (any other number), DATE, VARCHAR(n).
std::string sized_type(ColumnKind kind, std::int32_t size, std::int32_t scale);
// Its declaration in the virtual table's schema: the sized type alone. A LINC
// field holds no NULL (the driver refuses NULL on insert and update), yet a
// blank field reads as NULL, and SQLite takes NOT NULL as a promise: it would
// answer "x IS NULL" as false without looking.
std::string declared_type(const Column& column);

// One value record with the storage it points into; kept in a deque so that
// the addresses handed to the driver stay put.
struct BoundValue {
    SqiValue value = {};
    std::string text;
    std::int32_t record_number = 0;
    std::unique_ptr<LongValue> long_value;
};
using BoundValues = std::deque<BoundValue>;

enum class Purpose { kCondition, kWrite };
enum class Bound { kOk, kSkip, kRefused };

// Fills *out from v for the column. A condition whose value the field cannot
// hold exactly, or whose comparison a padded LINC field would answer
// differently from SQLite, is skipped (SQLite checks every row anyway). A
// value to write that the field cannot hold is refused with *error saying why.
Bound bind_value(sqlite3_value* v, const Column& column, Purpose purpose, std::int32_t op,
                 BoundValue* out, std::string* error);

// A value record whose data is the address of a record number, as the update
// and delete calls read the row's ROWID.
void bind_row_address(std::int64_t rowid, BoundValue* out);
// A ROWID condition: the 32-bit record number itself.
bool bind_rowid(sqlite3_value* v, BoundValue* out);

// Reads host column col_num of the current row into ctx; false when the
// driver refused (its diagnostic went to the iterator's statement).
bool read_column(const Sqi& sqi, SqiIterator* vdi, std::int32_t col_num, const Column& column,
                 sqlite3_context* ctx);
// Host column col_num of the current row as the driver's text, read in
// pieces when it is long; the SQI result (SQI_ERROR when refused).
std::int32_t read_column_text(const Sqi& sqi, SqiIterator* vdi, std::int32_t col_num,
                              std::string* out, bool* is_null);
// A decimal field's text as an SQLite value: an integer when it has no point
// and fits 64 bits, a REAL when that prints back to the same decimals, else
// the canonical text ("+0012.50" -> "12.50"). result_decimal decodes the
// digits in one pass and hands the rare field it cannot answer exactly so to
// result_decimal_text, which goes through the text.
void result_decimal(std::string_view field, sqlite3_context* ctx);
void result_decimal_text(std::string_view field, sqlite3_context* ctx);

// The current row's ROWID.
bool read_rowid(const Sqi& sqi, SqiIterator* vdi, std::int64_t* rowid);

}  // namespace host
