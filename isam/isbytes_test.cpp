/*
 * Checks the byte helpers on one shared four-byte buffer, so later expectations depend on earlier
 * stores: the 0x78 left by store4 survives the three-byte store_n.
 */
#include "isam/isbytes.h"

#include <gtest/gtest.h>

namespace isam {
namespace {

TEST(Bytes, LoadAndStoreAreBigEndian) {
    std::uint8_t b[4] = {};
    store4(b, 0x12345678);
    EXPECT_EQ(b[0], 0x12);
    EXPECT_EQ(b[3], 0x78);
    EXPECT_EQ(load4(b), 0x12345678u);
    EXPECT_EQ(load_n(b, 0), 0u);
    EXPECT_EQ(load_n(b, 3), 0x123456u);
    store_n(b, 3, 0xAABBCCDD);  // only the low three bytes
    EXPECT_EQ(load4(b), 0xBBCCDD78u);
    store2(b, 0xFF00);
    EXPECT_EQ(load2(b), -256);
    EXPECT_EQ(load2u(b), 0xFF00);
}

}  // namespace
}  // namespace isam
