// The access layer's last-result values belong to the calling thread.
#include <gtest/gtest.h>

#include <thread>

#include "isam/access_fixture.h"

namespace isam::testing {
namespace {

class AccessLayerTest : public AccessTest {};

TEST_F(AccessLayerTest, LastResultValuesArePerThread) {
    BuildSpec spec;
    spec.record_length = 8;
    spec.keys = {char_key(0, 4, 0)};
    create(spec);
    int fd = open();
    ASSERT_EQ(write(fd, "aaaa"), 0);
    EXPECT_EQ(isam_read(fd + 7, nullptr, ISAM_FIRST), -1);
    ASSERT_EQ(isam_last_error, ISAM_ENOTOPEN);
    ASSERT_EQ(isam_last_recnum, 1);
    std::thread other([&] {
        int second = open();
        EXPECT_EQ(read(second, ISAM_FIRST, 4), "aaaa");
        EXPECT_EQ(isam_last_error, 0);
        EXPECT_EQ(write(second, "bbbb"), 0);
        EXPECT_EQ(isam_last_recnum, 2);
    });
    other.join();
    EXPECT_EQ(isam_last_error, ISAM_ENOTOPEN);
    EXPECT_EQ(isam_last_recnum, 1);
    // A file's own error number stays readable whichever thread called last.
    EXPECT_EQ(*isam_error_of(fd), 0);
}

}  // namespace
}  // namespace isam::testing
