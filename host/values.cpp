/*
 * Converts column values both ways between SQLite and the driver. On the way out, bind_value picks
 * a binder by column kind and answers kOk, kSkip (a condition left to SQLite) or kRefused (a value
 * that cannot be written). On the way in, read_column sets an SQLite result directly while
 * read_cell fills a Cell; the two follow the same rules, so a change to one belongs in the other
 * too. A bound SqiValue may point into the BoundValue around it, which therefore must stay alive
 * and in place until the driver call is over.
 */
#include "host/values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace host {
namespace {

constexpr std::size_t kShortText = 254;     // longer texts travel as a long value
constexpr std::int32_t kDateValueType = 9;  // the driver reads any date by its fields
constexpr std::int32_t kTargetChar = 1;
constexpr std::int32_t kTargetBigInt = -5;
constexpr std::int32_t kTargetTimestamp = 93;

// The driver fills this as a raw buffer of sizeof bytes, so the order and widths of the fields are
// part of the call. Just year, month and day are used afterwards.
struct Timestamp {
    std::int16_t year;
    std::uint16_t month, day, hour, minute, second;
    std::uint32_t fraction;
};

// A decimal number as text: sign, integer digits and fraction digits.
struct Decimal {
    bool negative = false;
    std::string whole;
    std::string fraction;
};

// An empty text passes, which lets parse_decimal accept "12." and ".5", where one side of the
// point is missing.
bool all_digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Takes blanks around the number, one sign, digits and one point; an exponent such as "1e5" is not
// accepted. The sign is stored only when the text has one, so out must come in fresh.
bool parse_decimal(std::string_view text, Decimal* out) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        out->negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The split is at the first point: "1.2.3" gives "1" and "2.3", and the second point then
    // fails the digit test below.
    const std::size_t point = text.find('.');
    out->whole = std::string(text.substr(0, point));
    out->fraction = point == std::string_view::npos ? "" : std::string(text.substr(point + 1));
    if (out->whole.empty() && out->fraction.empty()) return false;
    return all_digits(out->whole) && all_digits(out->fraction);
}

// The numeric structure for a decimal of at most `scale` decimals; false when
// it has more (after dropping trailing zeros) or more digits than 128 bits hold.
bool to_numeric(Decimal d, std::int32_t scale, SqiNumeric* out) {
    // Zeros are dropped only until the fraction fits. At scale 2, "1.500" becomes 1.50 and is
    // accepted, while "1.505" keeps three decimals and fails.
    while (static_cast<std::int32_t>(d.fraction.size()) > scale && !d.fraction.empty() &&
           d.fraction.back() == '0') {
        d.fraction.pop_back();
    }
    if (static_cast<std::int32_t>(d.fraction.size()) > scale) return false;
    std::string digits = d.whole + d.fraction;
    // For a number made of zeros alone the search finds nothing, and the minimum turns that into
    // the full length, so digits ends up empty and the magnitude is 0.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    // The largest number of 38 digits is below 2^127, so the multiplication that follows cannot
    // overflow.
    if (digits.size() > 38) return false;
    unsigned __int128 magnitude = 0;
    for (char c : digits) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    *out = {};
    // Zero has no digits left at this point but still needs a precision of 1.
    out->precision = static_cast<std::uint8_t>(std::max<std::size_t>(digits.size(), 1));
    // This is the number of decimals actually present, not the column's scale: "1.5" for a column
    // of scale 2 goes out as magnitude 15 with scale 1.
    out->scale = static_cast<std::int8_t>(d.fraction.size());
    // 1 stands for plus and 0 for minus; a negative zero is sent as plain zero.
    out->sign = d.negative && magnitude != 0 ? 0 : 1;
    // The lowest byte goes first: 1250 is 0x04E2 and is stored as E2, 04 and then zeros.
    for (auto& byte : out->magnitude) {
        byte = static_cast<std::uint8_t>(magnitude & 0xFF);
        magnitude >>= 8;
    }
    return true;
}

void set_int64(std::int64_t number, SqiValue* value) {
    value->type = SQI_VALUE_INT64;
    value->data.int64 = number;
}

// The type is set even when the digits do not fit, so after false the value must not be sent.
bool set_numeric(const Decimal& d, std::int32_t scale, SqiValue* value) {
    value->type = SQI_VALUE_NUMERIC;
    return to_numeric(d, scale, &value->data.numeric);
}

// The decimal text of a double at the column's scale; exact when it reads back as the same double.
Decimal decimal_of(double number, std::int32_t scale, bool* exact) {
    // The longest double has 309 digits before the point; with a sign, the point and the 38
    // decimals that describe_column allows, the text still fits.
    char text[400];
    // At scale 2, 0.1 prints as "0.10", which reads back as the same double and is exact; 0.125
    // loses its third decimal and is not.
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(scale), number);
    *exact = std::strtod(text, nullptr) == number;
    Decimal d;
    parse_decimal(text, &d);
    return d;
}

Bound refuse(std::string* error, const Column& column, const std::string& why) {
    *error = "column " + column.name + ": " + why;
    return Bound::kRefused;
}

// A condition SQLite must answer alone, or a value that cannot be written.
Bound skip_or_refuse(Purpose purpose, std::string* error, const Column& column,
                     const std::string& why) {
    // A skip leaves *error untouched, as nothing is wrong with the statement.
    return purpose == Purpose::kCondition ? Bound::kSkip : refuse(error, column, why);
}

std::string decimals_reason(const Column& column) {
    return "more decimals than the field's " + std::to_string(column.scale) +
           " (or more digits than it holds)";
}

Bound bind_number(const Cell& v, const Column& column, Purpose purpose, BoundValue* out,
                  std::string* error) {
    // A numeric column without decimals is treated like an integer column: an SQLite integer goes
    // out as a 64-bit value, with no numeric structure built.
    const bool whole_only = column.kind == ColumnKind::kInteger || column.scale == 0;
    const std::int32_t scale = whole_only ? 0 : column.scale;
    switch (v.type) {
        case SQLITE_INTEGER: {
            if (whole_only) {
                set_int64(v.integer, &out->value);
                return Bound::kOk;
            }
            Decimal d;
            d.negative = v.integer < 0;
            // The negation is done unsigned because the smallest 64-bit integer has no positive
            // counterpart: -9223372036854775808 gives the magnitude 9223372036854775808.
            const std::uint64_t magnitude = d.negative ? 0 - static_cast<std::uint64_t>(v.integer)
                                                       : static_cast<std::uint64_t>(v.integer);
            d.whole = std::to_string(magnitude);
            if (!set_numeric(d, scale, &out->value))
                return skip_or_refuse(purpose, error, column, "number too large");
            return Bound::kOk;
        }
        case SQLITE_FLOAT: {
            if (!std::isfinite(v.real))
                return skip_or_refuse(purpose, error, column, "not a finite number");
            bool exact = false;
            Decimal d = decimal_of(v.real, scale, &exact);
            // A value to write counts as SQLite's own text of it (15
            // significant digits, so 575.18 * 100 is 57518), under the same
            // rule as a number given as text: more decimals than the field
            // holds are refused, never rounded. A condition must be exact.
            if (purpose == Purpose::kWrite) {
                char text[64];
                std::snprintf(text, sizeof text, "%.15g", v.real);
                // d is emptied first because parse_decimal leaves the sign alone when the text has
                // none.
                d = {};
                exact = parse_decimal(text, &d);
            }
            // Two tests meet here. For a condition, 0.125 against scale 2 fails on exact; for a
            // write it parses as "0.125" and fails in set_numeric for having three decimals. The
            // first is skipped, the second refused.
            if (!exact || !set_numeric(d, scale, &out->value)) {
                return skip_or_refuse(purpose, error, column,
                                      cell_text(v) + " has " + decimals_reason(column));
            }
            return Bound::kOk;
        }
        case SQLITE_TEXT: {
            Decimal d;
            // Text goes through the same parser and scale rule as a real to be written, so "12.50"
            // fits scale 2 and "12,50" is not a number.
            if (!parse_decimal(v.text, &d))
                return skip_or_refuse(purpose, error, column, cell_text(v) + " is not a number");
            if (!set_numeric(d, scale, &out->value)) {
                return skip_or_refuse(purpose, error, column,
                                      cell_text(v) + " has " + decimals_reason(column));
            }
            return Bound::kOk;
        }
        // Only a blob gets here, as bind_value has already dealt with NULL.
        default:
            return skip_or_refuse(purpose, error, column, "a blob is not a number");
    }
}

// Reads the first ten characters; what follows a blank or a T is ignored, so "2024-03-05 14:30"
// yields 2024-03-05. out is written only once the tests have passed.
bool parse_iso_date(std::string_view text, SqiDate* out) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
    if (text.size() > 10 && text[10] != ' ' && text[10] != 'T') return false;
    int year = 0, month = 0, day = 0;
    // The digit test comes first because from_chars alone would accept a minus sign and would stop
    // without an error at the first other character, reading "1x" as 1.
    const auto number = [&](std::size_t at, std::size_t width, int* n) {
        const std::string_view part = text.substr(at, width);
        return all_digits(part) &&
               std::from_chars(part.data(), part.data() + width, *n).ec == std::errc();
    };
    if (!number(0, 4, &year) || !number(5, 2, &month) || !number(8, 2, &day)) return false;
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    out->year = static_cast<std::int16_t>(year);
    out->month = static_cast<std::uint16_t>(month);
    out->day = static_cast<std::uint16_t>(day);
    return true;
}

Bound bind_date(const Cell& v, const Column& column, Purpose purpose, BoundValue* out,
                std::string* error) {
    // A condition with a time of day compares differently from the date alone,
    // and SQLite orders a number before every date text.
    if (purpose == Purpose::kCondition && (v.type != SQLITE_TEXT || v.text.size() != 10))
        return Bound::kSkip;
    out->value.type = kDateValueType;
    // A write may carry a time of day, which is dropped here; a condition reaches this line with
    // exactly ten characters. Types other than text fall through to the refusal or skip.
    if (v.type == SQLITE_TEXT && parse_iso_date(v.text, &out->value.data.date)) return Bound::kOk;
    return skip_or_refuse(purpose, error, column, cell_text(v) + " is not a date YYYY-MM-DD");
}

// Whether SQLite's comparison of the text with a trimmed field agrees with
// the driver's comparison of the text padded to the field.
bool orders_like_a_padded_field(std::string_view text) {
    // With a trailing blank the two sides disagree: SQLite sorts a trimmed "AB" before "AB ",
    // while padding makes them equal for the driver.
    if (!text.empty() && text.back() == ' ') return false;
    for (unsigned char c : text) {
        // A control character sorts below the padding blank. The driver puts "AB" plus a tab
        // before "AB", and SQLite puts it after.
        if (c < 0x20 || c >= 0x80) return false;  // the driver compares signed bytes
    }
    return true;
}

bool is_lower_bound(std::int32_t op) {
    return op == SQI_OP_GT || op == SQI_OP_GE;
}

Bound bind_text(const Cell& v, const Column& column, Purpose purpose, std::int32_t op,
                BoundValue* out, std::string* error) {
    if (purpose == Purpose::kCondition) {
        // SQLite compares a number with a text column by its affinity rules,
        // which a LINC field's text comparison does not follow.
        if (v.type != SQLITE_TEXT || v.text.find('\0') != std::string::npos) return Bound::kSkip;
        // Equality and inequality do not depend on sort order, so the ordering test is made for
        // range operators alone.
        if (op != SQI_OP_EQ && op != SQI_OP_NE && !orders_like_a_padded_field(v.text))
            return Bound::kSkip;
    } else if (v.type == SQLITE_BLOB) {
        // Integers and reals pass this point: cell_of stored SQLite's text of them, and that text
        // is what the field gets.
        return refuse(error, column, "a blob is not text");
    } else if (v.text.find('\0') != std::string::npos) {
        return refuse(error, column, "a text with a NUL byte cannot be stored in a LINC field");
    }
    std::string why;
    // From here on out->text holds one byte per character in the column's code page, and the
    // lengths below count those bytes.
    if (!to_code_page(v.text, column.code_page, &out->text, &why))
        return skip_or_refuse(purpose, error, column, why);
    // A field compares padded with blanks, so a stored text that goes on past
    // the bound with a byte below the blank sorts before the padded bound;
    // without the bound's last character the range starts before all of them.
    if (purpose == Purpose::kCondition && is_lower_bound(op)) {
        // A condition such as >= 'ABC' is sent as >= 'AB', a wider range that can also return rows
        // the condition itself excludes. A bound of one character would shrink to nothing, so it
        // is skipped.
        if (out->text.size() < 2) return Bound::kSkip;
        out->text.pop_back();
    }
    if (out->text.size() > kShortText) {
        out->long_value = std::make_unique<LongValue>();
        // The text moves into the LongValue, which the BoundValue owns, and the driver's value
        // points there. 254 bytes still go as a plain string, 255 take this way.
        out->long_value->text = std::move(out->text);
        out->value.type = SQI_VALUE_LONG;
        out->value.data.long_value = out->long_value.get();
        return Bound::kOk;
    }
    out->value.type = SQI_VALUE_STRING;
    // The pointer leads into out->text, so neither that string nor the BoundValue holding it may
    // be changed or moved before the driver call.
    out->value.data.string = out->text.c_str();
    return Bound::kOk;
}

// "+0012.50" -> "12.50", "-000" -> "0".
std::string canonical_decimal(std::string_view field) {
    Decimal d;
    // A field that is not a number comes back unchanged, and the callers then deliver it as text.
    if (!parse_decimal(field, &d)) return std::string(field);
    // Only leading zeros go, and ".50" gets one back to read "0.50". Decimals are kept as they
    // stand, trailing zeros included, because the callers compare them digit by digit.
    d.whole.erase(0, std::min(d.whole.find_first_not_of('0'), d.whole.size()));
    if (d.whole.empty()) d.whole = "0";
    // Keeps the minus sign off a zero: "-0.00" becomes "0.00".
    const bool zero = d.whole == "0" && d.fraction.find_first_not_of('0') == std::string::npos;
    std::string text = (d.negative && !zero) ? "-" : "";
    text += d.whole;
    if (!d.fraction.empty()) text += "." + d.fraction;
    return text;
}

// Gives a number only when nothing is lost by it, else the text. "12.50" reads as 12.5, prints
// with two decimals as "12.50" again and becomes a real; "12345678901234567.89" has more digits
// than a double keeps and stays text.
Cell decimal_cell(std::string_view field) {
    Cell cell;
    cell.text = canonical_decimal(field);
    const std::string& text = cell.text;
    if (text.find('.') == std::string::npos) {
        const auto [end, ec] =
            std::from_chars(text.data(), text.data() + text.size(), cell.integer);
        // The whole text has to be used up: "12A" would otherwise pass as 12. A number beyond 64
        // bits fails on ec and stays text.
        if (ec == std::errc() && end == text.data() + text.size()) {
            cell.type = SQLITE_INTEGER;
            // Numbers read from the files carry no text, unlike the cells cell_of makes.
            cell.text.clear();
            return cell;
        }
    } else {
        const double number = std::strtod(text.c_str(), nullptr);
        char back[400];
        // Prints as many decimals as the field has, since the comparison below is between texts.
        std::snprintf(back, sizeof back, "%.*f", static_cast<int>(text.size() - text.find('.') - 1),
                      number);
        if (text == back) {
            cell.type = SQLITE_FLOAT;
            cell.real = number;
            cell.text.clear();
            return cell;
        }
    }
    cell.type = SQLITE_TEXT;
    return cell;
}

// Windows-1252 characters 0x80 to 0x9F; 0 where the code page defines none.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// A byte that the code page leaves undefined becomes U+FFFD. byte_of has no byte for that
// character, so such a text cannot be written back as it was read.
char32_t character_of(unsigned char byte, CodePage page) {
    if (byte < 0x80 || byte >= 0xA0 || page == CodePage::kLatin1) return byte;
    const char32_t c = kWindows1252High[byte - 0x80];
    return c != 0 ? c : 0xFFFD;
}

// The byte for a character, or -1 when the code page lacks it.
int byte_of(char32_t c, CodePage page) {
    // These characters have the same number as their byte. In Windows-1252 the range 0x80 to 0x9F
    // is left out and looked up in the table instead.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) || (page == CodePage::kLatin1 && c <= 0xFF))
        return static_cast<int>(c);
    if (page == CodePage::kLatin1) return -1;
    for (int i = 0; i < 32; ++i) {
        // The position gives the byte: U+20AC is entry 0 and so 0x80. The zero entries match
        // nothing, as smaller characters have returned above.
        if (kWindows1252High[i] == c) return 0x80 + i;
    }
    return -1;
}

// Writes at most three bytes, which is enough for characters up to U+FFFF; character_of returns
// none beyond U+FFFD. U+20AC becomes E2 82 AC.
void append_utf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The next character of UTF-8 text at *at, or -1 when the bytes there are
// not well-formed UTF-8.
long next_character(std::string_view text, std::size_t* at) {
    // *at must lie inside the text. It moves past the character on success only, so after -1 it
    // still marks the bad place.
    const auto lead = static_cast<unsigned char>(text[*at]);
    // The number of bytes that follow the lead byte. Continuation bytes, C0, C1 and anything from
    // F5 up cannot start a character.
    int extra = lead < 0x80                   ? 0
                : lead >= 0xC2 && lead < 0xE0 ? 1
                : lead >= 0xE0 && lead < 0xF0 ? 2
                : lead >= 0xF0 && lead < 0xF5 ? 3
                                              : -1;
    // Also stops a sequence that the end of the text cuts short, before the loop reads past it.
    if (extra < 0 || *at + static_cast<std::size_t>(extra) >= text.size()) return -1;
    // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. For E2 82 AC that leaves 2, then 0x82, then 0x20AC.
    long c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        const auto next = static_cast<unsigned char>(text[*at + static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) return -1;
        c = (c << 6) | (next & 0x3F);
    }
    static constexpr long kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Refuses a character written with more bytes than it needs, one beyond Unicode's range, and
    // the surrogates.
    if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    *at += static_cast<std::size_t>(extra) + 1;
    return c;
}

// A decimal field in one pass, without text in between: sign, digits and
// point, blanks around. Kinds it cannot answer exactly as the text path would
// (other characters, more than 19 digits, an integer beyond 64 bits, more
// than 15 significant digits or 22 decimals with a point) are kNone.
struct FastNumber {
    enum class Kind { kNone, kInteger, kReal } kind = Kind::kNone;
    std::int64_t integer = 0;
    double real = 0;
};

// Collects the digits as one integer and counts those behind the point. "+0012.50" gives magnitude
// 1250 and scale 2, hence 12.5. Returning kNone is no error: result_decimal then takes the text
// path, so a doubtful case should end there.
FastNumber decode_number(std::string_view field) {
    constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr std::uint64_t kRealDigitsLimit = 1'000'000'000'000'000;  // 10^15
    std::size_t i = 0, end = field.size();
    while (i < end && field[i] == ' ') ++i;
    while (end > i && field[end - 1] == ' ') --end;
    bool negative = false;
    if (i < end && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    std::uint64_t magnitude = 0;
    int digits = 0, significant = 0, scale = 0;
    bool point = false;
    for (; i < end; ++i) {
        const char c = field[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return {};
        ++digits;
        scale += point ? 1 : 0;
        // Leading zeros count as digits and towards the scale but not as significant, so zero
        // padding does not use up the limit of 19.
        if (magnitude == 0 && c == '0') continue;
        if (++significant > 19) return {};
        magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    }
    FastNumber number;
    // A blank field, a lone sign or a lone point has no digits and is left to the text path, which
    // returns it as text.
    if (digits == 0) return number;
    if (scale == 0) {
        // The negative side reaches one further: 9223372036854775808 is too large on its own but
        // valid with a minus sign.
        const std::uint64_t limit =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) +
            (negative ? 1 : 0);
        if (significant == 19 && magnitude > limit) return number;  // 19 digits stay below 2^64
        number.kind = FastNumber::Kind::kInteger;
        // Negating while still unsigned avoids signed overflow for the smallest integer.
        number.integer = negative ? static_cast<std::int64_t>(0 - magnitude)
                                  : static_cast<std::int64_t>(magnitude);
        return number;
    }
    // Both operands exact, so the quotient is the correctly rounded value, and
    // with at most 15 significant digits it prints back to the same decimals.
    if (magnitude >= kRealDigitsLimit || scale >= static_cast<int>(std::size(kPowersOfTen)))
        return number;
    number.kind = FastNumber::Kind::kReal;
    number.real = static_cast<double>(magnitude) / kPowersOfTen[scale];
    // A zero never gets a minus sign, in line with canonical_decimal.
    if (negative && magnitude != 0) number.real = -number.real;
    return number;
}

// Decimal digits of value, width of them, most significant first.
void put_digits(unsigned value, int width, char* out) {
    // Fills from the right and pads with zeros: 5 at width 2 gives "05". Digits that do not fit
    // the width are lost from the left, and no NUL is added.
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

// Appends the rest of host column col_num, read in pieces.
std::int32_t read_pieces(const Sqi& sqi, SqiIterator* vdi, std::int32_t col_num, std::string* out,
                         bool* is_null) {
    // Repeated calls for one column deliver it piece by piece, and SQI_SUCCESS_WITH_INFO says that
    // more is to come. Pieces are appended, so out may already hold the start of the field.
    char buffer[1024];
    for (;;) {
        std::int32_t length = 0;
        const std::int32_t result =
            sqi.get_data(vdi, col_num, kTargetChar, buffer, sizeof buffer, &length);
        if (result == SQI_ERROR) return result;
        // A negative length means NULL, but only if nothing has been collected before; after a
        // first piece it just ends the field.
        if (length < 0) {
            *is_null = out->empty();
            return SQI_SUCCESS;
        }
        // The reported length may exceed what the buffer holds, so it is capped at 1023 bytes,
        // which leaves the last one for the NUL.
        out->append(buffer,
                    static_cast<std::size_t>(std::min<std::int32_t>(length, sizeof buffer - 1)));
        if (result != SQI_SUCCESS_WITH_INFO) return SQI_SUCCESS;
    }
}

// The whole field as character data: from one call into buffer when it fits
// (no allocation), else the rest in pieces into *long_text.
std::int32_t read_field(const Sqi& sqi, SqiIterator* vdi, std::int32_t col_num, char (&buffer)[256],
                        std::string* long_text, std::string_view* text, bool* is_null) {
    std::int32_t length = 0;
    const std::int32_t result =
        sqi.get_data(vdi, col_num, kTargetChar, buffer, sizeof buffer, &length);
    if (result == SQI_ERROR) return result;
    *is_null = length < 0;
    // On NULL the length is negative and must not reach the conversion to an unsigned size.
    const std::size_t n = *is_null ? 0 : std::min<std::size_t>(length, sizeof buffer - 1);
    *text = std::string_view(buffer, n);
    if (result != SQI_SUCCESS_WITH_INFO) return SQI_SUCCESS;
    // The first piece has already been taken from the driver, so it is saved before the rest is
    // appended. *text then refers to long_text instead of buffer; the caller has to keep both
    // alive while it uses the view.
    long_text->assign(buffer, n);
    const std::int32_t rest = read_pieces(sqi, vdi, col_num, long_text, is_null);
    *text = *long_text;
    return rest;
}

}  // namespace

// Applies the rule of decimal_cell to an SQLite result: an integer or real when exact, else the
// canonical text. The two have to stay alike, or a row read by its ROWID would differ from the
// same row in a scan.
void result_decimal_text(std::string_view field, sqlite3_context* ctx) {
    const std::string text = canonical_decimal(field);
    if (text.find('.') == std::string::npos) {
        std::int64_t number = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec == std::errc() && end == text.data() + text.size()) {
            sqlite3_result_int64(ctx, number);
            return;
        }
    } else {
        const double number = std::strtod(text.c_str(), nullptr);
        char back[400];
        std::snprintf(back, sizeof back, "%.*f", static_cast<int>(text.size() - text.find('.') - 1),
                      number);
        if (text == back) {
            sqlite3_result_double(ctx, number);
            return;
        }
    }
    sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void result_decimal(std::string_view field, sqlite3_context* ctx) {
    // The quick decoder answers ordinary fields without allocating; what it declines is worked out
    // again from the field itself.
    const FastNumber number = decode_number(field);
    switch (number.kind) {
        case FastNumber::Kind::kInteger:
            sqlite3_result_int64(ctx, number.integer);
            return;
        case FastNumber::Kind::kReal:
            sqlite3_result_double(ctx, number.real);
            return;
        case FastNumber::Kind::kNone:
            break;
    }
    result_decimal_text(field, ctx);
}

ColumnKind kind_of_type(std::int32_t sql_type) {
    switch (sql_type) {
        case SQI_TYPE_INTEGER:
            return ColumnKind::kInteger;
        case SQI_TYPE_NUMERIC:
            return ColumnKind::kNumeric;
        case SQI_TYPE_TIMESTAMP:
        case kTimestampOdbc2:
            return ColumnKind::kDate;
        // A type not listed here is read and written as character data.
        default:
            return ColumnKind::kText;
    }
}

Cell cell_of(sqlite3_value* v) {
    Cell cell;
    // The type is asked for before the text, because fetching the text may convert the value and
    // the type is not dependable after that.
    cell.type = sqlite3_value_type(v);
    if (cell.type == SQLITE_NULL) return cell;
    if (cell.type == SQLITE_INTEGER) cell.integer = sqlite3_value_int64(v);
    if (cell.type == SQLITE_FLOAT) cell.real = sqlite3_value_double(v);
    // Numbers keep SQLite's own text of them, which a text column stores.
    const void* bytes = cell.type == SQLITE_BLOB ? sqlite3_value_blob(v)
                                                 : static_cast<const void*>(sqlite3_value_text(v));
    // This has to follow the call that fetched the bytes: it returns the length of the form the
    // value has then, which for a number is its text.
    const int length = sqlite3_value_bytes(v);
    if (bytes != nullptr && length > 0)
        cell.text.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
    return cell;
}

void result_cell(sqlite3_context* ctx, const Cell& cell) {
    switch (cell.type) {
        case SQLITE_INTEGER:
            sqlite3_result_int64(ctx, cell.integer);
            return;
        case SQLITE_FLOAT:
            sqlite3_result_double(ctx, cell.real);
            return;
        case SQLITE_TEXT:
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the cell may go away after the
            // call.
            sqlite3_result_text(ctx, cell.text.data(), static_cast<int>(cell.text.size()),
                                SQLITE_TRANSIENT);
            return;
        case SQLITE_BLOB:
            sqlite3_result_blob(ctx, cell.text.data(), static_cast<int>(cell.text.size()),
                                SQLITE_TRANSIENT);
            return;
        default:
            sqlite3_result_null(ctx);
    }
}

// Writes the value the way an SQL statement would show it, for use in messages. A blob is quoted
// like a text.
std::string cell_text(const Cell& cell) {
    switch (cell.type) {
        case SQLITE_INTEGER:
            return std::to_string(cell.integer);
        case SQLITE_FLOAT: {
            char text[64];
            std::snprintf(text, sizeof text, "%.15g", cell.real);
            return text;
        }
        case SQLITE_NULL:
            return "NULL";
        default: {
            std::string quoted = "'";
            for (char c : cell.text) {
                if (c == '\0') {
                    // A NUL byte is spliced in as an expression: a, NUL, b comes out as 'a' ||
                    // char(0) || 'b'.
                    quoted += "' || char(0) || '";
                    continue;
                }
                quoted += c;
                // A quote inside the text is doubled, so it's becomes 'it''s'.
                if (c == '\'') quoted += c;
            }
            return quoted + "'";
        }
    }
}

bool to_code_page(std::string_view utf8, CodePage page, std::string* out, std::string* error) {
    out->clear();
    // One byte per character can never be longer than the UTF-8 input, so this reservation is
    // enough.
    out->reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const long c = next_character(utf8, &at);
        // On either failure out keeps the part converted so far; callers must not use it.
        if (c < 0) {
            *error = "the text is not valid UTF-8";
            return false;
        }
        const int byte = byte_of(static_cast<char32_t>(c), page);
        if (byte < 0) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04lX", c);
            *error = std::string("the character ") + code + " is not in the files' code page " +
                     (page == CodePage::kLatin1 ? "LATIN1" : "1252");
            return false;
        }
        out->push_back(static_cast<char>(byte));
    }
    return true;
}

std::string from_code_page(std::string_view bytes, CodePage page) {
    std::string out;
    // This is only a lower bound: a byte from 0x80 up takes two or three bytes in UTF-8 and the
    // string then grows.
    out.reserve(bytes.size());
    for (char b : bytes) append_utf8(character_of(static_cast<unsigned char>(b), page), &out);
    return out;
}

// Matches these exact spellings only. For another one, such as "Latin1", it returns false and
// leaves *out as it was.
bool code_page_named(std::string_view name, CodePage* out) {
    if (name == "1252" || name == "WINDOWS-1252" || name == "windows-1252") {
        *out = CodePage::kWindows1252;
        return true;
    }
    if (name == "LATIN1" || name == "latin1" || name == "ISO-8859-1" || name == "28591") {
        *out = CodePage::kLatin1;
        return true;
    }
    return false;
}

Column describe_column(const SqiColumnInfo& info) {
    Column column;
    // The length is limited because a name that fills the whole array has no NUL at its end.
    column.name = std::string(info.column, strnlen(info.column, sizeof info.column));
    // Keeps a pointer to info, so the caller's record must outlive the column and not move.
    column.info = &info;
    column.size = info.column_size;
    column.kind = kind_of_type(column_type(info));
    // The upper limit matches the 38 digits to_numeric accepts, and the number buffers in these
    // conversions count on it.
    if (column.kind == ColumnKind::kNumeric) column.scale = std::clamp(info.scale, 0, 38);
    return column;
}

std::string sized_type(ColumnKind kind, std::int32_t size, std::int32_t scale) {
    switch (kind) {
        case ColumnKind::kInteger:
            return "INTEGER";
        case ColumnKind::kNumeric:
            // Without decimals and with few enough digits the column is declared as an integer
            // type; otherwise size and scale are spelled out, as in NUMERIC(12,2).
            if (scale == 0 && size <= kBigintDigits) return "BIGINT";
            return "NUMERIC(" + std::to_string(size) + "," + std::to_string(scale) + ")";
        case ColumnKind::kDate:
            return "DATE";
        case ColumnKind::kText:
            break;
    }
    return "VARCHAR(" + std::to_string(size) + ")";
}

std::string declared_type(const Column& column) {
    return sized_type(column.kind, column.size, column.scale);
}

Bound bind_value(const Cell& v, const Column& column, Purpose purpose, std::int32_t op,
                 BoundValue* out, std::string* error) {
    // Clears the driver's value only. The text and long value of an earlier use stay, so callers
    // pass a new BoundValue.
    out->value = {};
    if (v.type == SQLITE_NULL) {
        if (purpose == Purpose::kCondition) return Bound::kSkip;  // compares true with nothing
        // A NULL to be written travels as an empty string with the null flag set. The literal
        // lives for the whole program, so the pointer needs no owner.
        out->value.type = SQI_VALUE_STRING;
        out->value.is_null = 1;
        out->value.data.string = "";
        return Bound::kOk;
    }
    switch (column.kind) {
        case ColumnKind::kInteger:
        case ColumnKind::kNumeric:
            return bind_number(v, column, purpose, out, error);
        case ColumnKind::kDate:
            return bind_date(v, column, purpose, out, error);
        case ColumnKind::kText:
            break;
    }
    return bind_text(v, column, purpose, op, out, error);
}

// Here the value's data is the address of the number, although its type says INT32; bind_rowid
// stores the number itself. rowid has to fit 32 bits, and out must not move, as the address leads
// into it.
void bind_row_address(std::int64_t rowid, BoundValue* out) {
    out->value = {};
    out->record_number = static_cast<std::int32_t>(rowid);
    out->value.type = SQI_VALUE_INT32;
    const std::int32_t* address = &out->record_number;
    static_assert(sizeof address <= sizeof out->value.data.bytes);
    // The pointer is copied byte by byte into the data area; the assertion above makes sure it
    // fits.
    std::memcpy(out->value.data.bytes, &address, sizeof address);
}

bool bind_rowid(const Cell& v, BoundValue* out) {
    out->value = {};
    if (v.type != SQLITE_INTEGER) return false;
    const std::int64_t number = v.integer;
    // Record numbers are 32-bit, so 2147483648 is refused rather than cut down to another row's
    // number. Zero is accepted.
    if (number < 0 || number > std::numeric_limits<std::int32_t>::max()) return false;
    out->value.type = SQI_VALUE_INT32;
    out->value.data.int32 = static_cast<std::int32_t>(number);
    return true;
}

// Returns false only for a driver error, in which case no result has been set on ctx. A negative
// length means NULL in each branch, and that counts as success.
bool read_column(const Sqi& sqi, SqiIterator* vdi, std::int32_t col_num, const Column& column,
                 sqlite3_context* ctx) {
    std::int32_t length = 0;
    std::int32_t result = SQI_SUCCESS;
    if (column.kind == ColumnKind::kInteger) {
        std::int64_t number = 0;
        result = sqi.get_data(vdi, col_num, kTargetBigInt, &number, sizeof number, &length);
        if (result == SQI_ERROR) return false;
        if (length < 0) return sqlite3_result_null(ctx), true;
        sqlite3_result_int64(ctx, number);
        return true;
    }
    if (column.kind == ColumnKind::kDate) {
        Timestamp t = {};
        result = sqi.get_data(vdi, col_num, kTargetTimestamp, &t, sizeof t, &length);
        if (result == SQI_ERROR) return false;
        if (length < 0) return sqlite3_result_null(ctx), true;
        char text[10];
        date_text(t.year, t.month, t.day, text);
        // The array has no NUL at its end, so its size is passed as the length, and SQLite copies
        // it because it is local.
        sqlite3_result_text(ctx, text, sizeof text, SQLITE_TRANSIENT);
        return true;
    }
    char buffer[256];
    std::string long_text;
    std::string_view text;
    bool is_null = false;
    if (read_field(sqi, vdi, col_num, buffer, &long_text, &text, &is_null) == SQI_ERROR)
        return false;
    if (is_null) return sqlite3_result_null(ctx), true;
    if (column.kind == ColumnKind::kNumeric) {
        // Blanks around the digits can stay, as both decimal decoders strip them.
        result_decimal(text, ctx);
        return true;
    }
    // Fields come padded, so trailing blanks are dropped: "AB  " gives "AB", and a field of blanks
    // alone gives an empty text, not NULL.
    const std::size_t end = text.find_last_not_of(' ');
    text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
    // Bytes below 0x80 are the same in both code pages and in UTF-8, so a text made of them alone
    // can go out without a converted copy.
    if (std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; })) {
        const std::string converted = from_code_page(text, column.code_page);
        sqlite3_result_text(ctx, converted.data(), static_cast<int>(converted.size()),
                            SQLITE_TRANSIENT);
        return true;
    }
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return true;
}

void date_text(int year, unsigned month, unsigned day, char (&out)[10]) {
    // The remainders keep each part within its width, and a negative year is written as 0000.
    // 2024, 3 and 5 give "2024-03-05", ten characters without a NUL.
    put_digits(static_cast<unsigned>(std::max(year, 0)) % 10000, 4, out);
    out[4] = '-';
    put_digits(month % 100, 2, out + 5);
    out[7] = '-';
    put_digits(day % 100, 2, out + 8);
}

// Fills a Cell with the value read_column would return for the same field. A NULL leaves the cell
// as it is after the reset at the top; false means the driver failed.
bool read_cell(const Sqi& sqi, SqiIterator* vdi, std::int32_t col_num, const Column& column,
               Cell* out) {
    *out = {};
    std::int32_t length = 0;
    if (column.kind == ColumnKind::kInteger) {
        std::int64_t number = 0;
        if (sqi.get_data(vdi, col_num, kTargetBigInt, &number, sizeof number, &length) == SQI_ERROR)
            return false;
        // With a negative length the number is not a value, so the cell stays reset.
        if (length >= 0) *out = {SQLITE_INTEGER, number, 0, {}};
        return true;
    }
    if (column.kind == ColumnKind::kDate) {
        Timestamp t = {};
        if (sqi.get_data(vdi, col_num, kTargetTimestamp, &t, sizeof t, &length) == SQI_ERROR)
            return false;
        if (length < 0) return true;
        char text[10];
        date_text(t.year, t.month, t.day, text);
        *out = {SQLITE_TEXT, 0, 0, std::string(text, sizeof text)};
        return true;
    }
    std::string text;
    bool is_null = false;
    if (read_column_text(sqi, vdi, col_num, &text, &is_null) == SQI_ERROR) return false;
    if (is_null) return true;
    if (column.kind == ColumnKind::kNumeric) {
        *out = decimal_cell(text);
        return true;
    }
    // The same trimming as in read_column. The conversion is always run here, which gives the same
    // text for plain ASCII.
    const std::size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
    *out = {SQLITE_TEXT, 0, 0, from_code_page(text, column.code_page)};
    return true;
}

std::int32_t read_column_text(const Sqi& sqi, SqiIterator* vdi, std::int32_t col_num,
                              std::string* out, bool* is_null) {
    // Both outputs are reset first: read_pieces appends to out and touches the null flag only when
    // the driver reports a negative length.
    out->clear();
    *is_null = false;
    return read_pieces(sqi, vdi, col_num, out, is_null);
}

bool read_rowid(const Sqi& sqi, SqiIterator* vdi, std::int64_t* rowid) {
    // The driver delivers a 32-bit record number, which is widened for the caller. *rowid is
    // written even when the call fails, so it means something only after true.
    std::int32_t number = 0;
    std::int32_t length = 0;
    const std::int32_t result =
        sqi.get_data(vdi, SQI_ROWID_COLUMN, SQI_TYPE_INTEGER, &number, sizeof number, &length);
    *rowid = number;
    return result != SQI_ERROR;
}

}  // namespace host
