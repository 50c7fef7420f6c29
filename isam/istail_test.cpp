#include "isam/istail.h"

#include <gtest/gtest.h>

#include <string>

namespace isam {
namespace {

std::vector<std::uint8_t> compress(const std::string& s) {
    std::vector<std::uint8_t> out;
    compress_tail(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), out);
    return out;
}

std::string expand(const std::vector<std::uint8_t>& packed, std::size_t capacity = 40000) {
    std::string out(capacity, '\0');
    long n = expand_tail(packed.data(), packed.data() + packed.size(),
                         reinterpret_cast<std::uint8_t*>(out.data()), capacity);
    if (n < 0) return "<malformed>";
    out.resize(static_cast<std::size_t>(n));
    return out;
}

TEST(TailCompression, KnownForms) {
    EXPECT_EQ(compress("abc"), (std::vector<std::uint8_t>{0x00, 0x00, 0x03, 'a', 'b', 'c'}));
    EXPECT_EQ(compress(std::string(100, ' ')), (std::vector<std::uint8_t>{0xBF, 0xA5, 0x00}));
    // Trailing blanks, the common case: the closing run pays for the codes.
    EXPECT_EQ(
        compress("abcdefgh" + std::string(10, ' ')),
        (std::vector<std::uint8_t>{0x08, 0x8A, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
    // Runs of zero bytes and '0' characters inside literals.
    EXPECT_EQ(compress(std::string("x") + std::string(5, '\0') + "00000y"),
              (std::vector<std::uint8_t>{0x01, 0x45, 0xC5, 0x01, 0x00, 'x', 'y'}));
}

TEST(TailCompression, RoundTrips) {
    std::string mixed;
    for (int i = 0; i < 300; ++i) mixed += (i % 7 < 3) ? ' ' : static_cast<char>('a' + i % 26);
    const std::string cases[] = {
        "a",
        std::string(1, '\0'),
        std::string(63, '0'),
        std::string(64, '0'),
        std::string(127, ' ') + "z",
        std::string(130, 'q'),                // long literal stretch
        "ab" + std::string(70, 'c') + "   ",  // literals above 63 before a run
        std::string(62, 'k') + std::string(3, ' '),
        mixed,
        std::string(32000, ' '),
    };
    for (const std::string& s : cases) {
        std::vector<std::uint8_t> packed = compress(s);
        EXPECT_EQ(expand(packed), s) << "length " << s.size();
        EXPECT_LE(packed.size(), s.size() + 3);
    }
}

TEST(TailCompression, ExpandRefusesMalformedOrOversizedForms) {
    const std::vector<std::uint8_t> cases[] = {
        {},
        {0x00, 0x00},             // plain form cut short
        {0x00, 0x00, 0x05, 'a'},  // plain length beyond the bytes
        {0x03, 'a', 'b'},         // codes never end
        {0x03, 0x00, 'a'},        // fewer literals than coded
        {0x01, 0x00, 'a', 'b'},   // literals left over
    };
    for (const auto& packed : cases) EXPECT_EQ(expand(packed), "<malformed>");
    EXPECT_EQ(expand(compress(std::string(100, ' ')), 99), "<malformed>");
}

}  // namespace
}  // namespace isam
