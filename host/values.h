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
//
// Text crosses in the files' single-byte code page (CodePage): SQLite's UTF-8
// is converted on the way in, a character the code page lacks is refused (a
// condition with one is left to SQLite), and a byte the code page leaves
// undefined reads as U+FFFD. A field holds as many characters as its length.
// Values are taken by their byte length: a text with a NUL byte cannot be
// written (a LINC field has no room for it) and is never cut short.
// A number with more decimals than its field holds is refused, whether it
// comes as text or as REAL (taken as SQLite's own text of it, 15 significant
// digits).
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

// The single-byte code pages the files can be written in.
enum class CodePage { kWindows1252, kLatin1 };

// One SQL value held by the module: what SQLite handed over, or what a column
// of the current row read. Text is UTF-8 and may hold any byte, NUL included.
struct Cell {
    int type =
        SQLITE_NULL;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL
    std::int64_t integer = 0;
    double real = 0;
    std::string text;  // TEXT and BLOB bytes
    bool operator==(const Cell&) const = default;
};

Cell cell_of(sqlite3_value* v);
void result_cell(sqlite3_context* ctx, const Cell& cell);
// The cell as SQL shows it in a message: 12, 'text', NULL.
std::string cell_text(const Cell& cell);

// UTF-8 to the code page; false with *error naming the first character the
// code page lacks (or the bytes that are not UTF-8).
bool to_code_page(std::string_view utf8, CodePage page, std::string* out, std::string* error);
// The code page's bytes as UTF-8; a byte the code page leaves undefined
// becomes U+FFFD.
std::string from_code_page(std::string_view bytes, CodePage page);
// A code page by its connection-string name ("1252", "LATIN1"); false when unknown.
bool code_page_named(std::string_view name, CodePage* out);

struct Column {
    std::string name;  // as the driver names it (upper case, "." as "_")
    ColumnKind kind = ColumnKind::kText;
    std::int32_t scale = 0;
    std::int32_t size = 0;                // column size the driver gave
    const SqiColumnInfo* info = nullptr;  // the driver's record, for qualifiers
    CodePage code_page = CodePage::kWindows1252;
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

// Fills *out from v for the column. A condition is skipped (SQLite checks
// every row anyway) when the field cannot hold its value exactly, when SQLite
// would compare it by other rules than the driver (a number against a text
// column, a text that is no number against a numeric one), or when a padded
// LINC field would order it differently. A value to write that the field
// cannot hold exactly is refused with *error saying why.
Bound bind_value(const Cell& v, const Column& column, Purpose purpose, std::int32_t op,
                 BoundValue* out, std::string* error);

// A value record whose data is the address of a record number, as the update
// and delete calls read the row's ROWID.
void bind_row_address(std::int64_t rowid, BoundValue* out);
// A ROWID condition: the 32-bit record number itself.
bool bind_rowid(const Cell& v, BoundValue* out);

// Reads host column col_num of the current row into ctx; false when the
// driver refused (its diagnostic went to the iterator's statement).
bool read_column(const Sqi& sqi, SqiIterator* vdi, std::int32_t col_num, const Column& column,
                 sqlite3_context* ctx);
// The same as a Cell.
bool read_cell(const Sqi& sqi, SqiIterator* vdi, std::int32_t col_num, const Column& column,
               Cell* out);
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

// A date column's SQLite text, "YYYY-MM-DD", written digit by digit (the
// same as "%04d-%02u-%02u" for the years 0 to 9999 a date field can hold).
void date_text(int year, unsigned month, unsigned day, char (&out)[10]);

// The current row's ROWID.
bool read_rowid(const Sqi& sqi, SqiIterator* vdi, std::int64_t* rowid);

}  // namespace host
