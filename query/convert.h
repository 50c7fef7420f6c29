// Field value conversion, both ways, without state: a host value into the
// fixed-width text of one LINC field (conditions, inserted and updated
// values), and the text of one field into the value a host asks for
// (SQIGetData, catalog rows).
//
// Field text by type letter (L = length, D = decimals):
//   A, K      the characters, padded with spaces
//   N         digits, zero-padded on the left; with D > 0 a "." before the
//             last D digits
//   + C - S   a sign character, then the digits as for N; zero (and NULL)
//             always with "+", so a zero has one spelling
//   D         6 or 8 digits: year month day (date format 0), month day year
//             (1) or day month year (2); 6 digits keep the year mod 100 and
//             cover 1951 to 2050
// NULL is written as L spaces (A, K), L zeros (D), or zero in the field's
// numeric layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/sqi.h"

namespace convert {

// Connection date formats.
inline constexpr int kDateYearMonthDay = 0;  // International
inline constexpr int kDateMonthDayYear = 1;  // United States
inline constexpr int kDateDayMonthYear = 2;  // United Kingdom

// One LINC field as the definition file describes it.
struct Field {
    char type = 'A';      // type letter
    int length = 0;       // L: characters in the record
    int decimals = 0;     // D
    int date_format = 0;  // the connection's date format
};

// Why a value could not become field text. The caller reports it as
// message 26 with this SQLSTATE and text.
struct Failure {
    char sqlstate[6] = {};
    char message[64] = {};
};

// A host value as the text of `field`: exactly field.length characters, or
// nothing with `failure` filled. A null `value` or a value whose null
// indicator is set is NULL. `hf` serves long values (type 29) through host
// requests 3, 8 and 4; without it a long value fails.
//
// Failures (SQLSTATE, text):
//   "22001" "String data, right truncated"  text longer than an A or K field
//   "22003" "Numeric value out of range"    negative for N, or too many digits
//   "22008" "Datetime field overflow"       6-digit year after 2050, or a
//                                           month or day that does not exist
//   "22008" "Datetime field underflow"      6-digit year before 1951
//   "HY003" (a text naming both)            a value type the field type does
//                                           not take, or an unknown type letter
std::optional<std::string> value_to_text(const SqiValue* value, const Field& field,
                                         SqiHostFunction hf, Failure& failure);

// Host targets of text_to_value.
inline constexpr int kTargetChar = 1;
inline constexpr int kTargetNumeric = 2;  // SqiNumeric, 19 bytes
inline constexpr int kTargetTimestamp = 93;
inline constexpr int kTargetBigInt = -5;
inline constexpr int kTargetBigIntAlt = -25;
inline constexpr int kTargetTinyInt = -6;
inline constexpr int kTargetInteger = 4;
inline constexpr int kTargetSmallInt = 5;

// Where text_to_value puts its result.
struct Destination {
    int target = kTargetChar;
    void* retptr = nullptr;
    std::int32_t buflen = 0;
    std::int32_t* len_ptr = nullptr;  // length stored, or -1 for NULL
};

// The host timestamp (target 93), 16 bytes.
struct Timestamp {
    std::int16_t year;
    std::uint16_t month;
    std::uint16_t day;
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint32_t fraction;
};

// Null rules of catalog columns; data columns have rule 0.
inline constexpr int kNullNever = 0;
inline constexpr int kNullAlways = 1;
inline constexpr int kNullWhenEmpty = 2;

// The text of one field, taken from the row at `data_offset` (piecewise
// character reads), converted to out.target. Only field.length (the whole
// field's length) and field.date_format are used. Returns 0, 1 when a
// character value was cut (data_offset then advances past what was copied so
// the next call continues there), or 3 for an unsupported target or a null
// retptr (nothing stored). Text that is empty or white space at data offset 0 is NULL.
// Small integer targets store at most min(4, buflen) bytes of the 32-bit value.
// The numeric target holds at most 127 decimals; digits past them are cut.
int text_to_value(std::string_view text, const Field& field, int null_rule, int& data_offset,
                  const Destination& out);

}  // namespace convert
