#include "isam/isread.h"

#include <cmath>
#include <cstring>

#include "isam/access_fixture.h"
#include "isam/ischeck.h"

namespace isam::testing {
namespace {

class ReadTest : public AccessTest {
protected:
    // Records of 12 bytes: a unique 4-byte key, a 4-byte key with duplicates, data.
    int create_keyed(const std::vector<std::string>& records, bool zero_part = false) {
        BuildSpec spec;
        spec.record_length = 12;
        spec.zero_part_first = zero_part;
        spec.keys = {char_key(0, 4, 0), char_key(KF_DUPLICATES, 4, 4)};
        create(spec);
        int fd = open();
        for (const std::string& r : records) EXPECT_EQ(write(fd, r), 0);
        return fd;
    }

    // Passes a record buffer even when the mode needs none, so the case of a missing record has to
    // call isam_start directly.
    int start(int fd, const KeyDescriptor* key, int length, int mode, const std::string& at = "") {
        std::vector<std::uint8_t> r = rec(at);
        return isam_start(fd, key, length, r.data(), mode);
    }
};

TEST_F(ReadTest, ModesInKeyOrder) {
    // Key order is aaaa, abcd, bbbb, cccc, unlike the order written.
    int fd = create_keyed({"bbbbxxxx1", "aaaaxxxx2", "ccccyyyy3", "abcdyyyy4"});
    close(fd);
    fd = open();
    // Right after open, next returns the first record of the primary key.
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "aaaa");
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "abcd");
    EXPECT_EQ(read(fd, ISAM_CURRENT, 4), "abcd");
    EXPECT_EQ(read(fd, ISAM_PREV, 4), "aaaa");
    EXPECT_EQ(read(fd, ISAM_PREV, 4), "err 110");
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "aaaa");  // a failed previous leaves it current
    EXPECT_EQ(read(fd, ISAM_LAST, 4), "cccc");
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "err 110");
    // The repeated failure shows that a failed next does not move the position, so previous still
    // returns cccc.
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "err 110");
    EXPECT_EQ(read(fd, ISAM_PREV, 4), "cccc");
    EXPECT_EQ(read(fd, ISAM_EQUAL, 4, "bbbb"), "bbbb");
    EXPECT_EQ(read(fd, ISAM_EQUAL, 4, "bbbc"), "err 111");
    // Greater skips the equal key abcd and lands on bbbb; greater-or-equal accepts it.
    EXPECT_EQ(read(fd, ISAM_GREATER, 4, "abcd"), "bbbb");
    EXPECT_EQ(read(fd, ISAM_GTEQ, 4, "abcd"), "abcd");
    EXPECT_EQ(read(fd, ISAM_GREATER, 4, "cccc"), "err 111");
    // The failed search leaves the record number of abcd, the fourth record written.
    EXPECT_EQ(*isam_recnum_of(fd), 4);
}

// A double key orders neither of 0 and -0, nor a NaN and any value, before
// the other; walks through them read every record both ways.
TEST_F(ReadTest, WalksPassUnorderedFloatingPointKeys) {
    BuildSpec spec;
    spec.record_length = 12;
    KeyDescriptor real{};
    real.part_count = 1;
    real.parts[0] = {0, 8, KT_DOUBLE};
    real.key_length = 8;
    spec.keys = {real};
    create(spec);
    int fd = open();
    const double values[] = {1.0, 0.0, -0.0, 2.0, -1.0, std::nan(""), 3.0, -std::nan("")};
    for (double d : values) {
        std::vector<std::uint8_t> r = rec("");
        std::memcpy(r.data(), &d, sizeof d);
        ASSERT_EQ(isam_write(fd, r.data()), 0) << d;
    }
    for (auto [first, then] : {std::pair{ISAM_FIRST, ISAM_NEXT}, {ISAM_LAST, ISAM_PREV}}) {
        std::vector<std::uint8_t> r = rec("");
        std::size_t reads = 0;
        for (int mode = first; isam_read(fd, r.data(), mode) == 0 && reads <= 2 * std::size(values);
             mode = then) {
            ++reads;
        }
        EXPECT_EQ(reads, std::size(values)) << first;
        EXPECT_EQ(*isam_error_of(fd), ISAM_EENDFILE) << first;
    }
    EXPECT_EQ(check_file(base).status, CheckStatus::kSound);
}

TEST_F(ReadTest, StartChoosesKeyLengthAndPosition) {
    int fd = create_keyed({"abcaxxxx1", "abdbxxxx2", "abczyyyy3", "zzzzyyyy4", "abccyyyy5"});
    KeyDescriptor primary = char_key(0, 4, 0);
    // A 3-byte start positions on the first key starting with "abc"; mode-5
    // reads compare 3 bytes too, while next walks the whole index.
    ASSERT_EQ(start(fd, &primary, 3, ISAM_EQUAL, "abc"), 0);
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "abca");
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "abcc");
    // Only three bytes are compared, so abd finds abdb.
    EXPECT_EQ(read(fd, ISAM_EQUAL, 4, "abd"), "abdb");
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "zzzz");
    EXPECT_EQ(start(fd, &primary, 5, ISAM_EQUAL, "abc"), -1);
    EXPECT_EQ(isam_last_error, ISAM_EBADARG);
    EXPECT_EQ(start(fd, nullptr, 0, 8), -1);
    EXPECT_EQ(isam_last_error, ISAM_EBADARG);
    // Two bytes at offset 1 match neither index of the file.
    KeyDescriptor unknown = char_key(0, 2, 1);
    EXPECT_EQ(start(fd, &unknown, 0, ISAM_FIRST), -1);
    EXPECT_EQ(isam_last_error, ISAM_EBADKEY);
    // Duplicates come back in the order they were written.
    KeyDescriptor second = char_key(KF_DUPLICATES, 4, 4);
    // Four blanks fill the first key's field so that yyyy falls at offset 4.
    ASSERT_EQ(start(fd, &second, 0, ISAM_EQUAL, "    yyyy"), 0);
    EXPECT_EQ(read(fd, ISAM_NEXT, 9), "abczyyyy3");
    EXPECT_EQ(read(fd, ISAM_NEXT, 9), "zzzzyyyy4");
    EXPECT_EQ(read(fd, ISAM_NEXT, 9), "abccyyyy5");
    // Start last: previous returns the last record.
    ASSERT_EQ(start(fd, &primary, 0, ISAM_LAST), 0);
    EXPECT_EQ(read(fd, ISAM_PREV, 4), "zzzz");
}

TEST_F(ReadTest, RefusedStartKeepsTheCurrentKey) {
    // The orders differ after bbbb: the primary key continues with cccc, the second key with aaaa
    // (zzzz), so the next read below tells which index is current.
    int fd = create_keyed({"bbbbyyyy1", "aaaazzzz2", "ccccxxxx3"});
    EXPECT_EQ(read(fd, ISAM_EQUAL, 4, "bbbb"), "bbbb");
    KeyDescriptor second = char_key(KF_DUPLICATES, 4, 4);
    EXPECT_EQ(start(fd, &second, 5, ISAM_FIRST), -1);
    EXPECT_EQ(isam_last_error, ISAM_EBADARG);
    EXPECT_EQ(isam_start(fd, &second, 0, nullptr, ISAM_GTEQ), -1);
    EXPECT_EQ(isam_last_error, ISAM_EBADARG);
    // Still in primary-key order, on the record read before.
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "cccc");
    EXPECT_EQ(read(fd, ISAM_EQUAL, 4, "aaaa"), "aaaa");
}

TEST_F(ReadTest, RecordNumberOrderSkipsDeletedSlots) {
    // Numbers 1 to 4 run against key order, so the two orders cannot be confused in the results
    // below.
    int fd = create_keyed({"dddd", "cccc", "bbbb", "aaaa"});
    ASSERT_EQ(isam_goto(fd, 2), 0);
    EXPECT_EQ(read(fd, ISAM_CURRENT, 4), "cccc");
    ASSERT_EQ(isam_delete(fd), 0);
    // A description without parts selects record-number order.
    KeyDescriptor none{};
    ASSERT_EQ(start(fd, &none, 0, ISAM_FIRST), 0);
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "dddd");
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "bbbb");
    EXPECT_EQ(*isam_recnum_of(fd), 3);
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "aaaa");
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "err 110");
    EXPECT_EQ(read(fd, ISAM_PREV, 4), "aaaa");
    EXPECT_EQ(read(fd, ISAM_PREV, 4), "bbbb");
    EXPECT_EQ(read(fd, ISAM_PREV, 4), "dddd");
    // Slot 2 was deleted above, and 9 lies beyond the highest record, 4.
    EXPECT_EQ(isam_goto(fd, 2), -1);
    EXPECT_EQ(isam_last_error, ISAM_ENOREC);
    EXPECT_EQ(isam_goto(fd, 9), -1);
}

TEST_F(ReadTest, EmptyFileAndStartWithoutCurrentRecord) {
    int fd = create_keyed({});
    ASSERT_EQ(start(fd, nullptr, 0, ISAM_FIRST), 0);
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "err 110");
    ASSERT_EQ(write(fd, "aaaa"), 0);
    ASSERT_EQ(write(fd, "bbbb"), 0);
    ASSERT_EQ(start(fd, nullptr, 0, ISAM_FIRST), 0);
    std::vector<std::uint8_t> r = rec("aaaazzzz");
    // The start positioned on aaaa but nothing was read there, so rewrite and delete are refused
    // until a read succeeds.
    EXPECT_EQ(isam_rewrite(fd, r.data()), -1);
    EXPECT_EQ(isam_last_error, ISAM_ENOCURR);
    EXPECT_EQ(isam_delete(fd), -1);
    EXPECT_EQ(isam_last_error, ISAM_ENOCURR);
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "aaaa");
    EXPECT_EQ(isam_rewrite(fd, r.data()), 0);
    EXPECT_EQ(read(fd, ISAM_EQUAL, 8, "aaaa"), "aaaazzzz");
}

TEST_F(ReadTest, AccessModeAndClosedHandles) {
    int fd = create_keyed({"aaaa"});
    close(fd);
    int output = open(ISAM_OUTPUT);
    EXPECT_EQ(read(output, ISAM_FIRST, 4), "err 102");
    EXPECT_EQ(isam_release(output), -1);
    EXPECT_EQ(isam_last_error, ISAM_EBADARG);
    EXPECT_EQ(write(output, "bbbb"), 0);
    // The record aaaa holds number 1, so the one added here gets 2.
    EXPECT_EQ(*isam_recnum_of(output), 2);
    EXPECT_EQ(isam_last_recnum, 2);
    int input = open(ISAM_INPUT);
    EXPECT_EQ(write(input, "cccc"), -1);
    EXPECT_EQ(isam_last_error, ISAM_EBADARG);
    close(input);
    std::vector<std::uint8_t> r = rec("");
    // A closed handle is refused, yet its own error code can still be queried.
    EXPECT_EQ(isam_read(input, r.data(), ISAM_FIRST), -1);
    EXPECT_EQ(isam_last_error, ISAM_ENOTOPEN);
    EXPECT_EQ(*isam_error_of(input), ISAM_ENOTOPEN);
}

}  // namespace
}  // namespace isam::testing
