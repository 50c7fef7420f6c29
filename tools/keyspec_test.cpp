/*
 * Pins the key text format in both directions: accepted texts are parsed into a descriptor, the
 * first two are also formatted back, and malformed ones must fail with a message.
 */
#include "tools/keyspec.h"

#include <gtest/gtest.h>

namespace tools {
namespace {

TEST(KeySpec, ParsesFlagsPartsTypesAndDescending) {
    KeyDescriptor key;
    std::string error;
    ASSERT_TRUE(parse_key_spec("dups,lead/0.1.char+10.8.numtext-", &key, &error)) << error;
    EXPECT_EQ(key.flags, KF_DUPLICATES | KF_LEAD_COMPRESS);
    ASSERT_EQ(key.part_count, 2);
    // The key length is the sum of the part lengths, 1 + 8.
    EXPECT_EQ(key.key_length, 9);
    EXPECT_EQ(key.parts[1].start, 10);
    EXPECT_EQ(key.parts[1].length, 8);
    EXPECT_EQ(key.parts[1].type, KT_NUMERIC_TEXT | KT_DESCENDING);
    EXPECT_EQ(format_key_spec(key), "dups,lead/0.1.char+10.8.numtext-");

    ASSERT_TRUE(parse_key_spec("nullkey/4.2.int16+0.4.char=2a", &key, &error)) << error;
    EXPECT_EQ(key.parts[0].type, KT_INT16);
    // The fill byte sits in the high byte of the type, so "=2a" adds 0x2A00.
    EXPECT_EQ(key.parts[1].type, KT_CHAR | 0x2A00);
    // A null key's fill is written out even when it is the default, so the int16 part gains "=00"
    // and the text differs from the input.
    EXPECT_EQ(format_key_spec(key), "nullkey/4.2.int16=00+0.4.char=2a");

    ASSERT_TRUE(parse_key_spec("/0.8.double", &key, &error)) << error;
    EXPECT_EQ(key.flags, 0);
}

TEST(KeySpec, RefusesMalformedText) {
    for (const char* text : {"0.1.char", "dups/", "bogus/0.1.char", "/0.1.text", "/x.1.char",
                             "/0.1", "/0.1.char=zz", "/0.1.char+"}) {
        KeyDescriptor key;
        std::string error;
        EXPECT_FALSE(parse_key_spec(text, &key, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
}  // namespace tools
