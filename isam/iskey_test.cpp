/*
 * Checks the order of keys for several part types, the way from record to key and back, and the
 * validation and lookup of descriptions. Keys and records are small byte arrays inside the tests,
 * so no index file is needed. Single-part descriptions come from one_part, and compare_text
 * reduces each result to its sign, because compare_keys promises a sign and no particular size.
 */
#include "isam/iskey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace isam {
namespace {

KeyDescriptor one_part(int type, int length, int start = 0) {
    // The empty braces zero the flags and the unused parts, so a test sets only what it is about.
    // Type is an int so that callers can combine a code with other bits.
    KeyDescriptor key{};
    key.part_count = 1;
    key.parts[0] = {static_cast<std::int16_t>(start), static_cast<std::int16_t>(length),
                    static_cast<std::uint16_t>(type)};
    key.key_length = static_cast<std::int16_t>(length);
    return key;
}

int sign(int v) {
    return (v > 0) - (v < 0);
}

int compare_text(const KeyDescriptor& key, const std::string& a, const std::string& b) {
    // The length comes from a alone, so b must be at least as long.
    return sign(compare_keys(key, a.size(), reinterpret_cast<const std::uint8_t*>(a.data()),
                             reinterpret_cast<const std::uint8_t*>(b.data())));
}

TEST(KeyCompare, NumericTextKeepsTheStoredOrder) {
    // Each text in the table is padded to exactly six characters, the length of the part.
    KeyDescriptor key = one_part(KT_NUMERIC_TEXT, 6);
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"    -1", "    -5", -1},  // negatives by magnitude, as files hold them
        {"    -5", "     1", -1}, {"    -0", "     0", 0}, {"    12", "     9", 1},
        {"   1.5", "  1.25", 1},  {"  +3.0", "     3", 0}, {"  -0.0", "   0.0", 0},
        {"    10", "  9.99", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_text(key, c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the operands must flip the sign, which also shows that the equal cases are
        // equal both ways.
        EXPECT_EQ(compare_text(key, c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(KeyCompare, NumericTextBeyondNineteenDigitsStaysInTheCells) {
    // Of the 30 digits only 19 fit the integer cells, 0 to 18. Cell 19 is the first fraction cell
    // and must stay 0, or the surplus digits would have run over.
    std::string digits(30, '9');
    NumericText value =
        parse_numeric_text(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size());
    EXPECT_EQ(value.cells[0], 9);
    EXPECT_EQ(value.cells[19], 0);
    // With nothing before the point the integer cells stay 0, and the fraction fills cells 19 to
    // 37, the last one.
    std::string fraction = "." + digits;
    value =
        parse_numeric_text(reinterpret_cast<const std::uint8_t*>(fraction.data()), fraction.size());
    EXPECT_EQ(value.cells[18], 0);
    EXPECT_EQ(value.cells[37], 9);
}

TEST(KeyCompare, BinaryTypesAndDescending) {
    // The arrays are big-endian, so FF 00 is -256. Compared as unsigned bytes it would come out
    // above 1.
    std::uint8_t minus256[2] = {0xFF, 0x00}, one[2] = {0x00, 0x01}, two[2] = {0x00, 0x02};
    KeyDescriptor up = one_part(KT_INT16, 2);
    KeyDescriptor down = one_part(KT_INT16 | KT_DESCENDING, 2);
    EXPECT_LT(compare_keys(up, 2, minus256, one), 0);
    EXPECT_GT(compare_keys(down, 2, minus256, one), 0);
    // The first bytes are equal here, so the unsigned second byte decides.
    EXPECT_LT(compare_keys(up, 2, one, two), 0);

    // In little-endian memory -7 starts with F9 and 300 with 2C, so a comparison by bytes would
    // give the opposite order.
    std::int32_t a = -7, b = 300;
    KeyDescriptor native = one_part(KT_NATIVE_INT32, 4);
    EXPECT_LT(compare_keys(native, 4, reinterpret_cast<std::uint8_t*>(&a),
                           reinterpret_cast<std::uint8_t*>(&b)),
              0);
    double x = -1.5, y = 0.25;
    KeyDescriptor real = one_part(KT_DOUBLE, 8);
    EXPECT_LT(compare_keys(real, 8, reinterpret_cast<std::uint8_t*>(&x),
                           reinterpret_cast<std::uint8_t*>(&y)),
              0);
    EXPECT_GT(compare_keys(real, 8, reinterpret_cast<std::uint8_t*>(&y),
                           reinterpret_cast<std::uint8_t*>(&x)),
              0);
    // 0xC0 would be negative as a signed byte; it must sort above 0x41 because characters compare
    // unsigned.
    std::uint8_t hi[1] = {0xC0}, lo[1] = {0x41};
    EXPECT_GT(compare_keys(one_part(KT_CHAR, 1), 1, hi, lo), 0);
}

TEST(KeyCompare, SecondPartDecidesAfterAnEqualFirst) {
    KeyDescriptor key{};
    key.part_count = 2;
    key.parts[0] = {0, 2, KT_CHAR};
    key.parts[1] = {2, 2, KT_INT16 | KT_DESCENDING};
    key.key_length = 4;
    // The first two bytes match, and 5 is below 9 in the second part, whose descending order turns
    // that into "above".
    std::uint8_t a[4] = {'A', 'B', 0x00, 0x05}, b[4] = {'A', 'B', 0x00, 0x09};
    EXPECT_GT(compare_keys(key, 4, a, b), 0);
    EXPECT_EQ(compare_keys(key, 2, a, b), 0);  // shorter compare length
}

TEST(Key, BuildScatterAndNullKey) {
    KeyDescriptor key{};
    key.part_count = 2;
    // The parts are listed in another order than they have in the record, so the key starts with
    // the bytes from offset 4 and ends with those from offset 0.
    key.parts[0] = {4, 5, KT_STRING};
    key.parts[1] = {0, 2, KT_CHAR};
    key.key_length = 7;
    // 'C' and 'D' stand behind the string's zero byte and must not reach the key.
    std::uint8_t record[10] = {'x', 'y', 0, 0, 'A', 'B', 0, 'C', 'D', 'z'};
    std::uint8_t built[7];
    build_key(key, record, built);
    const std::uint8_t expected[7] = {'A', 'B', 0, 0, 0, 'x', 'y'};
    EXPECT_EQ(std::memcmp(built, expected, 7), 0);

    std::uint8_t target[10] = {};
    scatter_key(key, built, target);
    EXPECT_EQ(target[0], 'x');
    EXPECT_EQ(target[4], 'A');
    // The record had 'C' at this offset; the cut string brings back a zero instead.
    EXPECT_EQ(target[7], 0);

    key.flags = KF_NULL_KEY;
    key.parts[0].type = KT_STRING | 0x0000;
    // The high byte 0x20 makes a blank the fill byte of this part, while the string part above has
    // zero as its own.
    key.parts[1].type = KT_CHAR | 0x2000;
    const std::uint8_t null_key[7] = {0, 0, 0, 0, 0, ' ', ' '};
    EXPECT_TRUE(is_null_key(key, null_key));
    EXPECT_FALSE(is_null_key(key, built));
    // The same bytes are no null key once the description lacks the flag.
    key.flags = 0;
    EXPECT_FALSE(is_null_key(key, null_key));
}

TEST(Key, ValidateDescription) {
    // Code 8 has no unit size and code 10 lies behind the last valid code. The bit 0x40 is masked
    // off, and 0x3F sets every flag bit that is allowed.
    struct Case {
        int type, start, length;
        std::uint16_t flags;
        std::uint32_t record_length;
        bool valid;
    } cases[] = {
        {KT_CHAR, 0, 10, 0, 10, true},
        {KT_CHAR, 1, 10, 0, 10, false},  // runs past the record
        {KT_CHAR, 1, 10, 0, 0, true},    // index-only file: not checked
        {KT_INT32, 0, 6, 0, 10, false},  // not a multiple of the unit
        {KT_DOUBLE, 0, 16, 0, 20, true},
        {8, 0, 1, 0, 10, false},
        {10, 0, 1, 0, 10, false},
        {KT_NUMERIC_TEXT | KT_DESCENDING | 0x40, 0, 3, 0, 10, true},
        {KT_CHAR, -1, 2, 0, 10, false},
        {KT_CHAR, 0, -2, 0, 10, false},
        {KT_CHAR, 0, 4, 64, 10, false},  // flag above 0x20
        {KT_CHAR, 0, 513, 0, 0, false},  // key over 512 bytes
        {KT_CHAR, 0, 512, 0x3F, 0, true},
    };
    for (const Case& c : cases) {
        KeyDescriptor key = one_part(c.type, c.length, c.start);
        key.flags = c.flags;
        EXPECT_EQ(validate_description(key, c.record_length), c.valid)
            << c.type << " " << c.start << " " << c.length;
    }
    KeyDescriptor none{};
    EXPECT_TRUE(validate_description(none, 10));
    // Only the first part is filled in; the count of 65 is refused before the parts are looked at.
    KeyDescriptor too_many = one_part(KT_CHAR, 1);
    too_many.part_count = 65;
    EXPECT_FALSE(validate_description(too_many, 0));
}

// The two stored descriptions differ in where their part starts, so a result of 1 shows that the
// start is compared.
TEST(Key, FindDescriptionMatchesPartsAndNullKeyBit) {
    std::vector<KeyCursor> cursors(2);
    cursors[0].description = one_part(KT_CHAR, 4);
    cursors[1].description = one_part(KT_CHAR, 4, 4);
    cursors[1].description.flags = KF_DUPLICATES;

    KeyDescriptor probe = one_part(KT_CHAR, 4, 4);
    EXPECT_EQ(find_description(cursors, probe), 1);  // other flags do not matter
    // Neither stored description has this bit, so the same parts no longer match.
    probe.flags = KF_NULL_KEY;
    EXPECT_EQ(find_description(cursors, probe), -1);
    // The descending bit lies in the low byte of the type, which is compared even without null
    // keys.
    EXPECT_EQ(find_description(cursors, one_part(KT_CHAR | KT_DESCENDING, 4)), -1);
    EXPECT_EQ(find_description(cursors, KeyDescriptor{}), 2);
}

}  // namespace
}  // namespace isam
