#include "query/convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace convert {
namespace {

using Magnitude = unsigned __int128;

constexpr Magnitude kMaxMagnitude = ~Magnitude{0};

// m * 10 + digit, false (m unchanged) when that passes 128 bits.
bool push_digit(Magnitude& m, char digit) {
    auto d = static_cast<unsigned>(digit - '0');
    if (m > (kMaxMagnitude - d) / 10) return false;
    m = m * 10 + d;
    return true;
}

// ---- failures ---------------------------------------------------------------

void fail(Failure& failure, const char* sqlstate, const char* message) {
    std::snprintf(failure.sqlstate, sizeof failure.sqlstate, "%s", sqlstate);
    std::snprintf(failure.message, sizeof failure.message, "%s", message);
}

void fail_truncated(Failure& f) {
    fail(f, "22001", "String data, right truncated");
}
void fail_range(Failure& f) {
    fail(f, "22003", "Numeric value out of range");
}
void fail_date_overflow(Failure& f) {
    fail(f, "22008", "Datetime field overflow");
}
void fail_date_underflow(Failure& f) {
    fail(f, "22008", "Datetime field underflow");
}

void fail_value_type(Failure& f, int value_type, char field_type) {
    std::snprintf(f.sqlstate, sizeof f.sqlstate, "HY003");
    std::snprintf(f.message, sizeof f.message, "Value type %d not valid for field type %c",
                  value_type, field_type);
}

// ---- numbers ----------------------------------------------------------------

// A number as magnitude digits with `scale` of them after the point.
struct Decimal {
    bool negative = false;
    Magnitude magnitude = 0;
    // Goes below zero for a positive exponent: 5e3 is magnitude 5 with scale -3.
    int scale = 0;
};

std::string digits_of(Magnitude m) {
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

// m * 10^n, false on overflow.
bool scale_up(Magnitude& m, int n) {
    // Zero stays zero whatever n is, so the loop ends at once for it and cannot fail.
    for (; n > 0 && m != 0; --n) {
        if (m > kMaxMagnitude / 10) return false;
        m *= 10;
    }
    return true;
}

// The magnitude with exactly `decimals` digits after the point. Extra
// decimals are cut, not rounded, so a value never grows past what was given.
bool to_decimals(const Decimal& d, int decimals, Magnitude& out) {
    out = d.magnitude;
    if (d.scale <= decimals) return scale_up(out, decimals - d.scale);
    for (int n = d.scale - decimals; n > 0 && out != 0; --n) out /= 10;
    return true;
}

// Zero-padded digits in `width` positions with a point before the last
// `decimals` digits; false when the digits do not fit.
bool lay_out_digits(Magnitude m, int width, int decimals, std::string& text) {
    std::string digits = digits_of(m);
    // Padding makes the digits exactly width long, so a width below decimals would put the point
    // before the start. Magnitude 1234 with width 6 and two decimals becomes 001234, then 0012.34.
    if (width < decimals || static_cast<int>(digits.size()) > width) return false;
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    if (decimals > 0) digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
    text += digits;
    return true;
}

bool is_signed_type(char type) {
    return type == '+' || type == 'C' || type == '-' || type == 'S';
}

// The numeric layout of `field` for a magnitude already scaled to D decimals.
// Zero is written with a plus sign in every signed field, whatever its
// default sign, so that a zero has one spelling in the record and its keys.
std::optional<std::string> numeric_text(Magnitude m, bool negative, const Field& field,
                                        Failure& failure) {
    std::string text;
    int width = field.length - (field.decimals > 0 ? 1 : 0);
    if (is_signed_type(field.type)) {
        if (m == 0) negative = false;
        text.push_back(negative ? '-' : '+');
        --width;
    }
    if (!lay_out_digits(m, width, field.decimals, text)) {
        fail_range(failure);
        return std::nullopt;
    }
    return text;
}

Magnitude magnitude_of(std::int64_t v) {
    // Negating in the unsigned 128-bit type also works for the smallest int64, whose magnitude
    // 2^63 does not fit in int64.
    return v < 0 ? Magnitude{0} - static_cast<Magnitude>(v) : static_cast<Magnitude>(v);
}

// Reads a decimal number as strtod would (leading white space, a sign,
// digits with one point, an optional exponent); the rest is ignored.
bool parse_decimal(const char* s, Decimal& d) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    if (*s == '+' || *s == '-') d.negative = *s++ == '-';
    bool point = false;
    for (;; ++s) {
        if (*s == '.' && !point) {
            point = true;
        } else if (*s >= '0' && *s <= '9') {
            if (!push_digit(d.magnitude, *s)) return false;
            if (point) ++d.scale;
        } else {
            break;
        }
    }
    if (*s == 'e' || *s == 'E') {
        const char* e = s + 1;
        bool minus = false;
        if (*e == '+' || *e == '-') minus = *e++ == '-';
        int exponent = 0;
        // The cap of 999 keeps a long run of exponent digits from overflowing int.
        for (; *e >= '0' && *e <= '9'; ++e) exponent = std::min(exponent * 10 + (*e - '0'), 999);
        // The exponent only moves the point: 1.25e1 has magnitude 125 and scale 2 - 1 = 1, which
        // is 12.5.
        d.scale += minus ? exponent : -exponent;
    }
    return true;
}

// Character values in N fields are printed with D decimals, rounded half
// away from zero as the C library's fixed-point printing does.
bool round_to_decimals(const Decimal& d, int decimals, Magnitude& out) {
    if (d.scale <= decimals) return to_decimals(d, decimals, out);
    // One decimal more than wanted is kept and decides the rounding: 2.345 to two decimals gives
    // 2345, then 234 + 1 = 235. The call below cannot fail, because scale is at least decimals + 1
    // and so digits are only cut.
    Magnitude one_more = 0;
    to_decimals(d, decimals + 1, one_more);
    out = one_more / 10 + (one_more % 10 >= 5 ? 1 : 0);
    return true;
}

Decimal decimal_of(const SqiNumeric& n) {
    Decimal d;
    // magnitude is stored with its lowest byte first, so reading starts at byte 15.
    for (int i = 15; i >= 0; --i) d.magnitude = (d.magnitude << 8) | n.magnitude[i];
    d.negative = n.sign == 0;
    d.scale = n.scale;
    return d;
}

// Brings each accepted value type to a magnitude for the field, then leaves sign and layout to
// numeric_text. Text is accepted for 'N' fields only; a null string pointer ends in the value type
// failure.
std::optional<std::string> number_to_text(const SqiValue& value, const Field& field,
                                          Failure& failure) {
    Decimal d;
    Magnitude m = 0;
    switch (value.type) {
        case SQI_VALUE_INT32:
        case SQI_VALUE_INT64: {
            // An integer supplies the field's digits as they are, decimals included.
            std::int64_t v = value.type == SQI_VALUE_INT32 ? value.data.int32 : value.data.int64;
            // No scaling takes place: 1234 in a field with two decimals is written as 12.34.
            d.negative = v < 0;
            m = magnitude_of(v);
            break;
        }
        case SQI_VALUE_NUMERIC:
            d = decimal_of(value.data.numeric);
            if (!to_decimals(d, field.decimals, m)) {
                fail_range(failure);
                return std::nullopt;
            }
            break;
        case SQI_VALUE_STRING:
            if (field.type == 'N' && value.data.string != nullptr) {
                if (!parse_decimal(value.data.string, d) ||
                    !round_to_decimals(d, field.decimals, m)) {
                    fail_range(failure);
                    return std::nullopt;
                }
                break;
            }
            [[fallthrough]];
        default:
            fail_value_type(failure, value.type, field.type);
            return std::nullopt;
    }
    // An 'N' field has no sign position, so a negative value is refused. The test uses the scaled
    // magnitude: a numeric -0.004 cut to two decimals is zero and passes.
    if (field.type == 'N' && d.negative && m != 0) {
        fail_range(failure);
        return std::nullopt;
    }
    return numeric_text(m, d.negative, field, failure);
}

// ---- alphanumeric -----------------------------------------------------------

std::optional<std::string> padded(std::string text, const Field& field, Failure& failure) {
    if (static_cast<int>(text.size()) > field.length) {
        fail_truncated(failure);
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(field.length), ' ');
    return text;
}

// Fetches a long value through the host function in three requests: length, rewind, read. The
// length comes first so that a value too long for the field fails before the read.
std::optional<std::string> long_value_text(void* ref, const Field& field, SqiHostFunction hf,
                                           Failure& failure) {
    SqiValueLength length{ref, 0};
    hf(SQI_REQ_VALUE_LENGTH, &length);
    if (length.length > field.length) {
        fail_truncated(failure);
        return std::nullopt;
    }
    SqiValueRewind rewind{ref};
    hf(SQI_REQ_VALUE_REWIND, &rewind);
    std::string text(static_cast<std::size_t>(field.length), ' ');
    SqiValueRead read{ref, text.data(), field.length, 0, 0};
    hf(SQI_REQ_VALUE_READ, &read);
    // Whatever the host claims it copied, nothing past the buffer counts.
    int count = std::clamp(read.count, 0, field.length);
    // Blanks whatever the host may have left in the buffer beyond the count it reported.
    std::fill(text.begin() + count, text.end(), ' ');
    return text;
}

std::optional<std::string> alpha_to_text(const SqiValue& value, const Field& field,
                                         SqiHostFunction hf, Failure& failure) {
    if (value.type == SQI_VALUE_STRING && value.data.string != nullptr)
        return padded(value.data.string, field, failure);
    if (value.type == SQI_VALUE_LONG && hf != nullptr)
        return long_value_text(value.data.long_value, field, hf, failure);
    fail_value_type(failure, value.type, field.type);
    return std::nullopt;
}

// ---- dates ------------------------------------------------------------------

constexpr int kSixDigitFirstYear = 1951;
// The two limits span exactly 100 years, so each two-digit year stands for one year: 51 is 1951
// and 50 is 2050. store_timestamp uses the same window.
constexpr int kSixDigitLastYear = 2050;

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Value types that never carry a date; every other code is read as one.
bool is_non_date_type(int type) {
    return type == SQI_VALUE_INT32 || type == SQI_VALUE_STRING || type == SQI_VALUE_NUMERIC ||
           type == SQI_VALUE_INT64 || type == SQI_VALUE_LONG;
}

std::optional<std::string> date_to_text(const SqiValue& value, const Field& field,
                                        Failure& failure) {
    if (is_non_date_type(value.type) || (field.length != 6 && field.length != 8)) {
        fail_value_type(failure, value.type, field.type);
        return std::nullopt;
    }
    int year = value.data.date.year;
    int month = value.data.date.month;
    int day = value.data.date.day;
    int year_digits = 4;
    if (field.length == 6) {
        if (year > kSixDigitLastYear) return fail_date_overflow(failure), std::nullopt;
        if (year < kSixDigitFirstYear) return fail_date_underflow(failure), std::nullopt;
        year %= 100;
        year_digits = 2;
    } else if (year < 0) {
        return fail_date_underflow(failure), std::nullopt;
    } else if (year > 9999) {
        return fail_date_overflow(failure), std::nullopt;
    }
    // The month is checked first, so days_in_month is not called with one outside its table.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(value.data.date.year, month))
        return fail_date_overflow(failure), std::nullopt;
    char text[16];
    // Any format other than the two named puts the day first. 5 March 2024 in a six-digit field is
    // 240305, 030524 or 050324.
    if (field.date_format == kDateYearMonthDay)
        std::snprintf(text, sizeof text, "%0*d%02d%02d", year_digits, year, month, day);
    else if (field.date_format == kDateMonthDayYear)
        std::snprintf(text, sizeof text, "%02d%02d%0*d", month, day, year_digits, year);
    else
        std::snprintf(text, sizeof text, "%02d%02d%0*d", day, month, year_digits, year);
    return std::string(text);
}

// ---- NULL -------------------------------------------------------------------

std::string null_text(const Field& field) {
    if (field.type == 'A' || field.type == 'K')
        return std::string(static_cast<std::size_t>(field.length), ' ');
    // store_timestamp answers -1 for all zeros, so a NULL date reads back as NULL through a
    // timestamp target.
    if (field.type == 'D') return std::string(static_cast<std::size_t>(field.length), '0');
    Failure ignored;
    // A NULL number is a laid-out zero: a '-' field of length 5 with two decimals gives -0.00.
    // Plain zeros stand in when the field is too short for sign, point and decimals.
    auto text = numeric_text(0, false, field, ignored);
    return text ? *text : std::string(static_cast<std::size_t>(std::max(field.length, 0)), '0');
}

bool is_known_type(char type) {
    return type == 'A' || type == 'K' || type == 'N' || type == 'D' || is_signed_type(type);
}

// ---- field text to host value ----------------------------------------------

bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// A signed decimal integer at the start of the text, saturated to 64 bits.
std::int64_t parse_integer(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
    std::uint64_t m = 0;
    // Once m exceeds a tenth of the limit, another digit must pass 2^63, so m sticks there.
    // Reading stops at a point: +012.34 gives 12.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        m = m > kLimit / 10 ? kLimit
                            : std::min(m * 10 + static_cast<unsigned>(text[i] - '0'), kLimit);
    if (negative)
        return m == kLimit ? std::numeric_limits<std::int64_t>::min()
                           : -static_cast<std::int64_t>(m);
    return static_cast<std::int64_t>(std::min(m, kLimit - 1));
}

// Non-digits are skipped and the end of the text ends the count, so a short part gives a number
// from the digits it has, not a failure.
int digits_value(std::string_view text, std::size_t from, std::size_t count) {
    int v = 0;
    for (std::size_t i = from; i < from + count && i < text.size(); ++i)
        if (text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i] - '0');
    return v;
}

// Stores the text, cut to buflen - 1 characters; returns the length stored.
std::int32_t store_char(std::string_view text, const Field& field, int& data_offset,
                        const Destination& out, int& result) {
    if (field.length >= 255) text = text.substr(0, text.find('\0'));
    // Without room for the closing NUL nothing is written, and the result is 1 with length 0.
    if (out.buflen <= 0) {
        result = 1;
        return 0;
    }
    std::size_t n = text.size();
    if (n >= static_cast<std::size_t>(out.buflen)) {
        n = static_cast<std::size_t>(out.buflen) - 1;
        // Moves on by the characters stored, so a later call can continue from there. Seven
        // characters with buflen 5 store four and add 4 to data_offset; text that fits leaves
        // data_offset as it was.
        data_offset += out.buflen - 1;
        result = 1;
    }
    auto* dest = static_cast<char*>(out.retptr);
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
    return static_cast<std::int32_t>(n);
}

// The structure holds at most 127 decimals; digits past them are cut.
std::int32_t store_numeric(std::string_view text, const Destination& out) {
    constexpr std::size_t kMaxScale = std::numeric_limits<std::int8_t>::max();
    SqiNumeric n = {};
    n.precision = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), 255));
    std::size_t point = text.rfind('.');
    std::size_t scale = point == std::string_view::npos ? 0 : text.size() - point - 1;
    n.scale = static_cast<std::int8_t>(std::min(scale, kMaxScale));
    bool minus = !text.empty() && text[0] == '-' &&
                 text.find_first_not_of("0.", 1) != std::string_view::npos;
    n.sign = minus ? 0 : 1;
    Magnitude m = 0;
    std::size_t end = scale > kMaxScale ? point + 1 + kMaxScale : text.size();
    for (char c : text.substr(0, end)) {
        if (c < '0' || c > '9') continue;
        if (!push_digit(m, c)) {  // beyond 16 bytes: the largest magnitude
            m = kMaxMagnitude;
            break;
        }
    }
    for (auto& byte : n.magnitude) {
        byte = static_cast<std::uint8_t>(m & 0xFF);
        m >>= 8;
    }
    std::memcpy(out.retptr, &n, sizeof n);
    return sizeof n;
}

std::int32_t store_timestamp(std::string_view text, const Field& field, const Destination& out) {
    bool zeros = text.find_first_not_of('0') == std::string_view::npos;
    // Returning -1 leaves the target untouched and makes text_to_value report NULL.
    if (text.size() <= 5 || text[0] < '0' || text[0] > '9' || zeros) return -1;
    std::size_t year_digits = text.size() > 6 ? 4 : 2;
    std::size_t year_at = 0, month_at = year_digits, day_at = year_digits + 2;
    if (field.date_format == kDateMonthDayYear) {
        month_at = 0, day_at = 2, year_at = 4;
    } else if (field.date_format == kDateDayMonthYear) {
        day_at = 0, month_at = 2, year_at = 4;
    }
    int year = digits_value(text, year_at, year_digits);
    // 0 to 50 become 2000 to 2050 and 51 to 99 become 1951 to 1999, matching the years
    // date_to_text accepts for six digits.
    if (year_digits == 2) year += year <= kSixDigitLastYear % 100 ? 2000 : 1900;
    Timestamp ts = {};
    ts.year = static_cast<std::int16_t>(year);
    ts.month = static_cast<std::uint16_t>(digits_value(text, month_at, 2));
    ts.day = static_cast<std::uint16_t>(digits_value(text, day_at, 2));
    std::memcpy(out.retptr, &ts, sizeof ts);
    return sizeof ts;
}

// A target added here also needs its own case in text_to_value, or it is stored as a small
// integer.
bool is_supported_target(int target) {
    switch (target) {
        case kTargetChar:
        case kTargetNumeric:
        case kTargetTimestamp:
        case kTargetBigInt:
        case kTargetBigIntAlt:
        case kTargetTinyInt:
        case kTargetInteger:
        case kTargetSmallInt:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<std::string> value_to_text(const SqiValue* value, const Field& field,
                                         SqiHostFunction hf, Failure& failure) {
    // Comes before the NULL tests, so an unknown field type fails even for NULL.
    if (!is_known_type(field.type)) {
        std::snprintf(failure.sqlstate, sizeof failure.sqlstate, "HY003");
        std::snprintf(failure.message, sizeof failure.message, "Field type %c not supported",
                      field.type);
        return std::nullopt;
    }
    if (value == nullptr) return null_text(field);
    SqiValue copy;
    // Copying the bytes lets the caller's value lie at any alignment.
    std::memcpy(&copy, value, sizeof copy);
    if (copy.is_null != 0) return null_text(field);
    switch (field.type) {
        case 'A':
        case 'K':
            return alpha_to_text(copy, field, hf, failure);
        case 'D':
            return date_to_text(copy, field, failure);
        default:
            return number_to_text(copy, field, failure);
    }
}

int text_to_value(std::string_view text, const Field& field, int null_rule, int& data_offset,
                  const Destination& out) {
    std::int32_t length = -1;
    int result = 0;
    // Blank text at offset 0 is NULL: nothing is written to the target, and neither target nor
    // retptr is checked. At a later offset blanks are the rest of a longer value and are
    // converted.
    if (data_offset != 0 || !is_blank(text)) {
        // Returns before len_ptr is written, so the caller's length keeps its old value.
        if (!is_supported_target(out.target) || out.retptr == nullptr) return 3;
        switch (out.target) {
            case kTargetChar:
                length = store_char(text, field, data_offset, out, result);
                break;
            case kTargetNumeric:
                length = store_numeric(text, out);
                break;
            case kTargetTimestamp:
                length = store_timestamp(text, field, out);
                break;
            case kTargetBigInt:
            case kTargetBigIntAlt: {
                std::int64_t v = parse_integer(text);
                std::memcpy(out.retptr, &v, sizeof v);
                length = sizeof v;
                break;
            }
            default: {  // small integers: 32 bits, never more than buflen bytes
                // The cast keeps the low 32 bits; on a little-endian machine a buflen of 2 then
                // stores the low 16.
                auto v = static_cast<std::int32_t>(parse_integer(text));
                if (out.buflen > 0)
                    std::memcpy(out.retptr, &v, std::min<std::size_t>(sizeof v, out.buflen));
                length = sizeof v;
                break;
            }
        }
        // Applied after conversion, so the buffer of a column that is NULL by rule may already be
        // written; the length alone marks the NULL.
        if (null_rule == kNullAlways || (null_rule == kNullWhenEmpty && text.empty())) length = -1;
    }
    if (out.len_ptr != nullptr) *out.len_ptr = length;
    return result;
}

}  // namespace convert
