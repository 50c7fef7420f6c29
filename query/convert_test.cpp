#include "query/convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using convert::Field;

// Starts from an all-zero structure, so the null indicator is clear and a builder only has to set
// its own data member.
SqiValue value_of(int type) {
    SqiValue v = {};
    v.type = type;
    return v;
}

SqiValue int32_value(std::int32_t n) {
    SqiValue v = value_of(SQI_VALUE_INT32);
    v.data.int32 = n;
    return v;
}

SqiValue int64_value(std::int64_t n) {
    SqiValue v = value_of(SQI_VALUE_INT64);
    v.data.int64 = n;
    return v;
}

SqiValue string_value(const char* s) {
    SqiValue v = value_of(SQI_VALUE_STRING);
    v.data.string = s;
    return v;
}

// A numeric structure from a decimal digit string (any length up to 39).
SqiValue numeric_value(const char* digits, int scale, bool positive) {
    SqiValue v = value_of(SQI_VALUE_NUMERIC);
    // The accumulator is 128 bits wide to match the 16 magnitude bytes. A value of 2^128 or more
    // would wrap, so 2^128-1 is the largest usable digit string.
    unsigned __int128 m = 0;
    for (const char* p = digits; *p; ++p) m = m * 10 + static_cast<unsigned>(*p - '0');
    // Takes off the low byte each round, which gives low byte first: 1234 is 0x04D2, so the first
    // byte becomes 0xD2, the second 0x04 and the rest 0.
    for (auto& byte : v.data.numeric.magnitude) {
        byte = static_cast<std::uint8_t>(m & 0xFF);
        m >>= 8;
    }
    v.data.numeric.scale = static_cast<std::int8_t>(scale);
    // The magnitude holds the absolute value and the sign stands apart: -50.5 is built from the
    // digits 505, scale 1 and sign 0.
    v.data.numeric.sign = positive ? 1 : 0;
    return v;
}

constexpr int kDateType = 9;  // any code but the five plain value types carries a date

// Checks no ranges, so impossible dates such as month 13 reach the converter as given.
SqiValue date_value(int year, int month, int day) {
    SqiValue v = value_of(kDateType);
    v.data.date = {static_cast<std::int16_t>(year), static_cast<std::uint16_t>(month),
                   static_cast<std::uint16_t>(day)};
    return v;
}

// Sets only the indicator, over zeroed data, so the expected text shows what NULL looks like in
// each field: -00.00 for type - but +000 for type +.
SqiValue null_of(int type) {
    SqiValue v = value_of(type);
    v.is_null = 1;
    return v;
}

// One conversion and its expected outcome. The text member decides which checks run: non-null
// means success, null means that sqlstate is compared, so sqlstate must then be set.
struct ToTextCase {
    const char* name;
    SqiValue value;
    Field field;
    const char* text;      // expected text, or nullptr for a failure
    const char* sqlstate;  // on failure
    const char* message;   // on failure (nullptr: not checked)
};

constexpr const char* kRange = "Numeric value out of range";

std::vector<ToTextCase> to_text_cases() {
    static const char* const nine = "ABCDEFGHI";
    return {
        // Alphanumeric.
        {"A pads", string_value("ABC"), {'A', 8}, "ABC     ", nullptr, nullptr},
        {"A exact", string_value("ABCDEFGH"), {'A', 8}, "ABCDEFGH", nullptr, nullptr},
        {"A too long",
         string_value(nine),
         {'A', 8},
         nullptr,
         "22001",
         "String data, right truncated"},
        {"K as A", string_value("X"), {'K', 3}, "X  ", nullptr, nullptr},
        {"A null", null_of(SQI_VALUE_STRING), {'A', 4}, "    ", nullptr, nullptr},
        {"A integer", int32_value(5), {'A', 4}, nullptr, "HY003", nullptr},
        // Unsigned numeric.
        {"N 42", int32_value(42), {'N', 5}, "00042", nullptr, nullptr},
        {"N 42 two decimals", int32_value(42), {'N', 6, 2}, "000.42", nullptr, nullptr},
        {"N full width", int32_value(99999), {'N', 5}, "99999", nullptr, nullptr},
        {"N one digit too many", int32_value(100000), {'N', 5}, nullptr, "22003", kRange},
        {"N negative", int32_value(-1), {'N', 5}, nullptr, "22003", kRange},
        {"N zero", int32_value(0), {'N', 3}, "000", nullptr, nullptr},
        {"N null", null_of(SQI_VALUE_INT32), {'N', 6, 2}, "000.00", nullptr, nullptr},
        {"N 64-bit max",
         int64_value(INT64_MAX),
         {'N', 19},
         "9223372036854775807",
         nullptr,
         nullptr},
        {"N 64-bit negative", int64_value(-5), {'N', 19}, nullptr, "22003", kRange},
        {"N string", string_value("  12.5"), {'N', 6, 2}, "012.50", nullptr, nullptr},
        {"N string rounds", string_value("1.235"), {'N', 5, 2}, "01.24", nullptr, nullptr},
        {"N string integer", string_value("+7"), {'N', 3}, "007", nullptr, nullptr},
        {"N string exponent", string_value("1.5e2"), {'N', 4}, "0150", nullptr, nullptr},
        {"N string too long", string_value("1000"), {'N', 3}, nullptr, "22003", kRange},
        {"N string past 128 bits",
         string_value("3402823669209384634633746074317682114560"),
         {'N', 40},
         nullptr,
         "22003",
         kRange},
        {"N string negative", string_value("-3"), {'N', 3}, nullptr, "22003", kRange},
        {"N numeric", numeric_value("1234", 2, true), {'N', 6, 2}, "012.34", nullptr, nullptr},
        {"N numeric appends zeros",
         numeric_value("12", 0, true),
         {'N', 6, 2},
         "012.00",
         nullptr,
         nullptr},
        // A scale above the field's decimals is cut, never rounded up.
        {"N numeric cut", numeric_value("12349", 3, true), {'N', 6, 2}, "012.34", nullptr, nullptr},
        {"N numeric negative scale",
         numeric_value("12", -2, true),
         {'N', 5},
         "01200",
         nullptr,
         nullptr},
        {"N numeric negative", numeric_value("1", 0, false), {'N', 3}, nullptr, "22003", kRange},
        {"N numeric negative zero",
         numeric_value("0", 0, false),
         {'N', 3},
         "000",
         nullptr,
         nullptr},
        // Magnitudes past 8 bytes use every one of the 16.
        {"N numeric 2^64",
         numeric_value("18446744073709551616", 0, true),
         {'N', 20},
         "18446744073709551616",
         nullptr,
         nullptr},
        {"N numeric 2^128-1",
         numeric_value("340282366920938463463374607431768211455", 0, true),
         {'N', 39},
         "340282366920938463463374607431768211455",
         nullptr,
         nullptr},
        {"N numeric too wide",
         numeric_value("18446744073709551616", 0, true),
         {'N', 19},
         nullptr,
         "22003",
         kRange},
        {"N numeric scale overflow",
         numeric_value("340282366920938463463374607431768211455", 0, true),
         {'N', 45, 2},
         nullptr,
         "22003",
         kRange},
        {"N long value", value_of(SQI_VALUE_LONG), {'N', 3}, nullptr, "HY003", nullptr},
        // Signed numeric.
        {"S -7", int32_value(-7), {'S', 5}, "-0007", nullptr, nullptr},
        // Zero is stored with a plus sign whatever the field's default sign.
        {"S zero", int32_value(0), {'S', 5}, "+0000", nullptr, nullptr},
        {"S 64-bit zero", int64_value(0), {'S', 8, 2}, "+0000.00", nullptr, nullptr},
        {"S positive", int32_value(7), {'S', 5}, "+0007", nullptr, nullptr},
        {"+ zero", int32_value(0), {'+', 5}, "+0000", nullptr, nullptr},
        {"- zero", int32_value(0), {'-', 6, 2}, "+00.00", nullptr, nullptr},
        {"- negative numeric zero",
         numeric_value("0", 2, false),
         {'-', 9, 2},
         "+00000.00",
         nullptr,
         nullptr},
        {"C negative decimals", int32_value(-1234), {'C', 7, 2}, "-012.34", nullptr, nullptr},
        {"- null", null_of(SQI_VALUE_INT32), {'-', 6, 2}, "+00.00", nullptr, nullptr},
        {"+ null", null_of(SQI_VALUE_INT32), {'+', 4}, "+000", nullptr, nullptr},
        {"+ full width", int32_value(-9999), {'+', 5}, "-9999", nullptr, nullptr},
        {"+ too wide", int32_value(-10000), {'+', 5}, nullptr, "22003", kRange},
        {"S 64-bit min",
         int64_value(INT64_MIN),
         {'S', 20},
         "-9223372036854775808",
         nullptr,
         nullptr},
        {"+ numeric negative",
         numeric_value("505", 1, false),
         {'+', 6, 2},
         "-50.50",
         nullptr,
         nullptr},
        {"S numeric cut to zero",
         numeric_value("1", 3, true),
         {'S', 5, 2},
         "+0.00",
         nullptr,
         nullptr},
        {"+ negative numeric cut to zero",
         numeric_value("1", 3, false),
         {'+', 9, 2},
         "+00000.00",
         nullptr,
         nullptr},
        {"+ string", string_value("5"), {'+', 3}, nullptr, "HY003", nullptr},
        // Dates.
        {"D format 0", date_value(1999, 12, 31), {'D', 8, 0, 0}, "19991231", nullptr, nullptr},
        {"D format 1", date_value(1999, 12, 31), {'D', 8, 0, 1}, "12311999", nullptr, nullptr},
        {"D format 2", date_value(1999, 12, 31), {'D', 8, 0, 2}, "31121999", nullptr, nullptr},
        {"D6 format 0", date_value(1999, 12, 31), {'D', 6, 0, 0}, "991231", nullptr, nullptr},
        {"D6 format 1", date_value(2005, 1, 2), {'D', 6, 0, 1}, "010205", nullptr, nullptr},
        {"D6 format 2", date_value(2050, 1, 2), {'D', 6, 0, 2}, "020150", nullptr, nullptr},
        {"D6 first year", date_value(1951, 1, 1), {'D', 6}, "510101", nullptr, nullptr},
        {"D6 2051", date_value(2051, 1, 1), {'D', 6}, nullptr, "22008", "Datetime field overflow"},
        {"D6 1950",
         date_value(1950, 12, 31),
         {'D', 6},
         nullptr,
         "22008",
         "Datetime field underflow"},
        {"D8 2051", date_value(2051, 1, 1), {'D', 8}, "20510101", nullptr, nullptr},
        {"D month 13", date_value(2000, 13, 1), {'D', 8}, nullptr, "22008", nullptr},
        {"D Feb 29 non-leap", date_value(1900, 2, 29), {'D', 8}, nullptr, "22008", nullptr},
        {"D Feb 29 leap", date_value(2000, 2, 29), {'D', 8}, "20000229", nullptr, nullptr},
        {"D null", null_of(kDateType), {'D', 8}, "00000000", nullptr, nullptr},
        {"D integer", int32_value(19991231), {'D', 8}, nullptr, "HY003", nullptr},
        // Unknown field type.
        {"type X", int32_value(1), {'X', 3}, nullptr, "HY003", nullptr},
    };
}

TEST(ValueToText, Cases) {
    for (const ToTextCase& c : to_text_cases()) {
        // Adds the case name to the output of a failed check, since all cases share the same check
        // lines.
        SCOPED_TRACE(c.name);
        // A fresh structure for each case, so a state left by an earlier failure cannot satisfy
        // the checks of a later one.
        convert::Failure failure;
        auto text = convert::value_to_text(&c.value, c.field, nullptr, failure);
        if (c.text != nullptr) {
            // Leaves the test when there is no text, because the next line dereferences the
            // optional. The cases after it are then not run.
            ASSERT_TRUE(text.has_value()) << failure.sqlstate << " " << failure.message;
            EXPECT_EQ(*text, c.text);
            EXPECT_EQ(text->size(), static_cast<std::size_t>(c.field.length));
        } else {
            // The streamed text is evaluated only if the expectation fails, which is just when
            // there is a text to dereference.
            EXPECT_FALSE(text.has_value()) << *text;
            EXPECT_STREQ(failure.sqlstate, c.sqlstate);
            // A null message leaves the wording open, as for HY003; the check after it still
            // demands that some text was filled in.
            if (c.message != nullptr) {
                EXPECT_STREQ(failure.message, c.message);
            }
            EXPECT_NE(failure.message[0], '\0');
        }
    }
}

TEST(ValueToText, NullPointerIsNull) {
    convert::Failure failure;
    EXPECT_EQ(convert::value_to_text(nullptr, {'S', 4}, nullptr, failure), "+000");
}

// A host serving one long value through requests 3, 8 and 4.
std::string g_long_text;
// Request codes in the order they arrive, so the test can check the sequence as well as the text.
std::vector<int> g_requests;

// Plays the host's part. The request code tells what the record points to, so each branch casts it
// to its own structure; a request with no branch is recorded and answered with 0 like the others.
std::int32_t long_host(std::int32_t request, void* record) {
    g_requests.push_back(request);
    if (request == SQI_REQ_VALUE_LENGTH) {
        static_cast<SqiValueLength*>(record)->length =
            static_cast<std::int32_t>(g_long_text.size());
    } else if (request == SQI_REQ_VALUE_READ) {
        auto* r = static_cast<SqiValueRead*>(record);
        // Bounds the copy by the capacity the caller states, so a short buffer is filled but not
        // overrun; count then tells how much arrived.
        auto n = std::min<std::size_t>(g_long_text.size(), static_cast<std::size_t>(r->capacity));
        std::memcpy(r->buffer, g_long_text.data(), n);
        r->count = static_cast<std::int32_t>(n);
    }
    return 0;
}

TEST(ValueToText, LongValue) {
    SqiValue v = value_of(SQI_VALUE_LONG);
    convert::Failure failure;
    g_long_text = "long text";
    // Starts the record of requests afresh, as the exact comparison below would fail on leftovers.
    g_requests.clear();
    EXPECT_EQ(convert::value_to_text(&v, {'A', 12}, long_host, failure), "long text   ");
    // Fixes both order and number: the length is asked for first, then a single read, then request
    // 4.
    EXPECT_EQ(g_requests, (std::vector<int>{3, 8, 4}));

    // Fifteen characters against a field of 10: a long value is refused like a short one, not cut.
    g_long_text = "longer than ten";
    EXPECT_FALSE(convert::value_to_text(&v, {'A', 10}, long_host, failure));
    EXPECT_STREQ(failure.sqlstate, "22001");

    // The field is wide enough for the 15 characters, so the missing host function is the only
    // cause of failure.
    EXPECT_FALSE(convert::value_to_text(&v, {'A', 20}, nullptr, failure));
    EXPECT_STREQ(failure.sqlstate, "HY003");
}

// ---- field text to host value ----------------------------------------------

struct Read {
    int result;
    // What was stored through len_ptr, or the starting value from read() if nothing was.
    std::int32_t length;
    // The data offset after the call, to be passed on with the next piece.
    int offset;
};

// The offset comes in by value and goes on by reference, so the advanced value is found in the
// result and the caller's own variable is unchanged. A field length of 0 means the length of the
// text; a piecewise read must give the length of the whole field, because its text is only the
// rest.
Read read(const std::string& text, int target, void* buffer, std::int32_t buflen,
          Field field = {'A', 0}, int null_rule = 0, int offset = 0) {
    if (field.length == 0) field.length = static_cast<int>(text.size());
    // A length that no case expects, so a call that stores none cannot pass a length check by
    // chance.
    std::int32_t length = 12345;
    int result =
        convert::text_to_value(text, field, null_rule, offset, {target, buffer, buflen, &length});
    return {result, length, offset};
}

TEST(TextToValue, NullAndCharacters) {
    char buf[16];
    EXPECT_EQ(read("     ", 1, buf, 16).length, -1);
    EXPECT_EQ(read("", 4, buf, 16).length, -1);
    EXPECT_EQ(read("   ", 777, buf, 16).result, 0);  // NULL before the target is looked at

    Read r = read("ABC  ", 1, buf, 16);
    EXPECT_EQ(r.result, 0);
    // Padding is part of the value: the two spaces count, the terminator does not.
    EXPECT_EQ(r.length, 5);
    EXPECT_STREQ(buf, "ABC  ");

    // A 10-character field into a 4-byte buffer, then the rest.
    std::string field = "ABCDEFGHIJ";
    // The terminator takes one of the 4 bytes, so three characters are copied and the offset moves
    // from 0 to 3.
    r = read(field, 1, buf, 4);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.length, 3);
    EXPECT_EQ(r.offset, 3);
    EXPECT_STREQ(buf, "ABC");
    // The caller drops what it has already read and hands the offset back, which goes on from 3 to
    // 6. The field length stays 10.
    r = read(field.substr(3), 1, buf, 4, {'A', 10}, 0, r.offset);
    EXPECT_EQ(r.offset, 6);
    EXPECT_STREQ(buf, "DEF");
    // Sixteen bytes hold the last four characters and the terminator, so the series ends with 0
    // instead of 1.
    r = read(field.substr(6), 1, buf, 16, {'A', 10}, 0, r.offset);
    EXPECT_EQ(r.result, 0);
    EXPECT_STREQ(buf, "GHIJ");
    // Blank rest at a non-zero offset is data, not NULL.
    EXPECT_EQ(read("  ", 1, buf, 16, {'A', 10}, 0, 8).length, 2);

    // Null rules: 1 always NULL, 2 NULL when empty.
    EXPECT_EQ(read("ABC", 1, buf, 16, {'A', 3}, 1).length, -1);
    // Offset 1 makes this depend on rule 2 alone, since empty text at offset 0 is NULL without it.
    EXPECT_EQ(read("", 1, buf, 16, {'A', 3}, 2, 1).length, -1);
    EXPECT_EQ(read("ABC", 1, buf, 16, {'A', 3}, 2).length, 3);

    // Unsupported target, or nowhere to store.
    EXPECT_EQ(read("ABC", 777, buf, 16).result, 3);
    EXPECT_EQ(read("ABC", 1, nullptr, 16).result, 3);
}

// A zero byte ends the text of a 300-character field but counts as data in a 5-character one. Only
// these two sizes are fixed here, not the length at which the treatment changes.
TEST(TextToValue, LongFieldStopsAtNul) {
    char buf[600];
    std::string field(300, 'x');
    field[100] = '\0';
    EXPECT_EQ(read(field, 1, buf, 600).length, 100);
    // The explicit count keeps the zero byte and the two characters behind it; the literal alone
    // would end after "ab".
    std::string short_field = std::string("ab\0cd", 5);
    EXPECT_EQ(read(short_field, 1, buf, 16).length, 5);
}

// An integer target takes the whole part, so 000.42 gives 0. Leading spaces are skipped, and
// twenty nines, too large for 64 bits, stop at INT64_MAX.
TEST(TextToValue, Integers) {
    struct Case {
        const char* text;
        int target;
        std::int64_t expected;
    } cases[] = {
        {"00000", 4, 0},
        {"-0007", 4, -7},
        {"+0042", 5, 42},
        {"000.42", 4, 0},
        {"12345", -6, 12345},
        {"-9223372036854775808", -5, INT64_MIN},
        {"99999999999999999999", -25, INT64_MAX},
        {"  17", -5, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Wide enough for the largest target, and zeroed so that the bytes a 4-byte store leaves
        // alone have a known value.
        std::int64_t out = 0;
        Read r = read(c.text, c.target, &out, 8);
        EXPECT_EQ(r.result, 0);
        if (c.target == -5 || c.target == -25) {
            EXPECT_EQ(r.length, 8);
            EXPECT_EQ(out, c.expected);
        } else {
            EXPECT_EQ(r.length, 4);
            // Only four bytes were stored, so the value must be narrowed to get its sign back: for
            // -7 the 64-bit variable holds 4294967289.
            EXPECT_EQ(static_cast<std::int32_t>(out), c.expected);
        }
    }
}

// The reported length stays 4 however few bytes fit, so it does not tell the host how much was
// copied.
TEST(TextToValue, SmallTargetsStayInsideBuflen) {
    unsigned char buf[8];
    for (std::int32_t buflen : {1, 2, 4}) {
        // The pattern marks untouched bytes; the inner loop expects it from buflen to the end of
        // the buffer.
        std::memset(buf, 0xEE, sizeof buf);
        Read r = read("00258", -6, buf, buflen);
        EXPECT_EQ(r.length, 4);
        EXPECT_EQ(buf[0], 2);  // 258 = 0x102, low byte first
        for (int i = buflen; i < 8; ++i) EXPECT_EQ(buf[i], 0xEE) << buflen << " " << i;
    }
}

TEST(TextToValue, NumericStructure) {
    // The structure holds 127 decimals: the 128th is cut, not wrapped into the scale.
    const std::string long_fraction = "0." + std::string(126, '0') + "12";
    struct Case {
        const char* text;
        int precision, scale, sign;
        const char* magnitude;  // decimal
    } cases[] = {
        {"-00.00", 6, 2, 1, "0"},
        {"-01.50", 6, 2, 0, "150"},
        {"+12345", 6, 0, 1, "12345"},
        {"00042", 5, 0, 1, "42"},
        {"18446744073709551616", 20, 0, 1, "18446744073709551616"},
        {"340282366920938463463374607431768211455", 39, 0, 1,
         "340282366920938463463374607431768211455"},
        {long_fraction.c_str(), 130, 127, 1, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SqiNumeric n;
        std::memset(&n, 0xEE, sizeof n);
        Read r = read(c.text, 2, &n, sizeof n);
        EXPECT_EQ(r.length, 19);
        EXPECT_EQ(n.precision, c.precision);
        EXPECT_EQ(n.scale, c.scale);
        EXPECT_EQ(n.sign, c.sign);
        SqiValue expected = numeric_value(c.magnitude, 0, true);
        EXPECT_EQ(0, std::memcmp(n.magnitude, expected.data.numeric.magnitude, 16));
    }
}

// Text that is no date, such as all zeros, five digits or a letter among the digits, reads as NULL
// with result 0. Six digits choose the century by the year: 50 becomes 2050 and 51 becomes 1951.
TEST(TextToValue, Timestamps) {
    struct Case {
        const char* text;
        int format;
        int year, month, day;  // year 0: NULL
    } cases[] = {
        {"19991231", 0, 1999, 12, 31}, {"12311999", 1, 1999, 12, 31}, {"31121999", 2, 1999, 12, 31},
        {"501231", 0, 2050, 12, 31},   {"510101", 0, 1951, 1, 1},     {"000229", 0, 2000, 2, 29},
        {"123199", 1, 1999, 12, 31},   {"311299", 2, 1999, 12, 31},   {"00000000", 0, 0, 0, 0},
        {"12345", 0, 0, 0, 0},         {"X9991231", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        convert::Timestamp ts;
        std::memset(&ts, 0xEE, sizeof ts);
        // The zero length lets read() take 6 or 8 from the text.
        Read r = read(c.text, 93, &ts, sizeof ts, {'D', 0, 0, c.format});
        EXPECT_EQ(r.result, 0);
        if (c.year == 0) {
            EXPECT_EQ(r.length, -1);
            continue;
        }
        EXPECT_EQ(r.length, 16);
        EXPECT_EQ(ts.year, c.year);
        EXPECT_EQ(ts.month, c.month);
        EXPECT_EQ(ts.day, c.day);
        // None of the three can be negative, so a zero sum proves that each is zero.
        EXPECT_EQ(ts.hour + ts.minute + ts.second, 0);
        EXPECT_EQ(ts.fraction, 0u);
    }
}

// Every date written in each format and length reads back as itself.
TEST(Convert, DatesRoundTrip) {
    for (int format = 0; format < 3; ++format) {
        for (int length : {6, 8}) {
            // Years outside 1951 to 2050 cannot be used, as the 6-digit form refuses them. These
            // are its two ends and the two sides of the century change.
            for (int year : {1951, 1999, 2000, 2050}) {
                SqiValue v = date_value(year, 2, 28);
                Field field{'D', length, 0, format};
                convert::Failure failure;
                auto text = convert::value_to_text(&v, field, nullptr, failure);
                ASSERT_TRUE(text);
                convert::Timestamp ts = {};
                // Reading needs the same field as writing: 28 February 1999 is 022899 in format 1
                // and 280299 in format 2, and the digits alone do not tell which.
                Read r = read(*text, 93, &ts, sizeof ts, field);
                EXPECT_EQ(r.length, 16);
                EXPECT_EQ(ts.year, year) << *text;
                EXPECT_EQ(ts.month, 2);
                EXPECT_EQ(ts.day, 28);
            }
        }
    }
}

// Six 16-bit members fill 12 bytes, so the 32-bit fraction follows without padding; a changed size
// stops the build here.
static_assert(sizeof(convert::Timestamp) == 16);

}  // namespace
