// Reads through the file mappings: another program's writes show at once, a
// grown file is mapped again, and a file another program shortened under a
// mapping gives error 105 instead of bringing the process down.
#include <gtest/gtest.h>

#include <filesystem>

#include "isam/access_fixture.h"

namespace isam::testing {
namespace {

constexpr std::uint32_t kLength = 100;

class MappedReadTest : public AccessTest {
protected:
    void SetUp() override {
        AccessTest::SetUp();
        BuildSpec spec;
        spec.record_length = kLength;
        spec.keys = {char_key(0, 6, 0)};
        create(spec);
        int fd = open();
        for (int i = 0; i < 400; ++i) ASSERT_EQ(write(fd, key(i)), 0);
        close(fd);
    }

    static std::string key(int i) {
        char text[8];
        std::snprintf(text, sizeof text, "k%05d", i);
        return text;
    }
};

TEST_F(MappedReadTest, OtherWritersShowAndGrowthIsMappedAgain) {
    int reader = open(ISAM_INPUT);
    EXPECT_EQ(read(reader, ISAM_LAST, 6), key(399));
    // Another opener (its own descriptors) adds records past the mapped end.
    int other = isam_open((dir + "//f").c_str(), ISAM_INOUT);
    for (int i = 400; i < 1400; ++i) ASSERT_EQ(write(other, key(i)), 0);
    std::vector<std::uint8_t> r = rec(key(5));
    ASSERT_EQ(isam_read(other, r.data(), ISAM_EQUAL), 0);
    r[50] = 'x';
    ASSERT_EQ(isam_rewrite(other, r.data()), 0);
    isam_close(other);
    EXPECT_EQ(read(reader, ISAM_LAST, 6), key(1399));
    EXPECT_EQ(read(reader, ISAM_EQUAL, 51, key(5)).back(), 'x');
}

TEST_F(MappedReadTest, AFileShortenedUnderTheMappingIsError105) {
    struct Cut {
        const char* suffix;
        std::uintmax_t size;
        const char* reason;
    } cuts[] = {
        {".dat", 100, "slot inside the mapped length, past the new end"},
        {".idx", 0, "dictionary node past the new end"},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.reason);
        int fd = open(ISAM_INPUT);
        EXPECT_EQ(read(fd, ISAM_LAST, 6), key(399));  // both files mapped whole
        std::vector<std::uint8_t> saved = file_bytes(base + cut.suffix);
        std::filesystem::resize_file(base + cut.suffix, cut.size);
        EXPECT_EQ(read(fd, ISAM_EQUAL, 6, key(350)), "err 105");
        write_bytes(base + cut.suffix, saved);
        EXPECT_EQ(read(fd, ISAM_EQUAL, 6, key(350)), key(350));
        close(fd);
    }
}

}  // namespace
}  // namespace isam::testing
