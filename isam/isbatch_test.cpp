// Batch reads against single reads on the same file: same records, same
// numbers, same position afterwards, in both directions, in key and in
// record-number order, across deleted records.
#include <gtest/gtest.h>

#include "isam/access_fixture.h"

namespace isam::testing {
namespace {

constexpr int kLength = 12;

// Record bytes and number are compared together, so a batch that pairs a record with a wrong
// number fails too.
struct Got {
    std::string record;
    std::int32_t number;
    bool operator==(const Got&) const = default;
};

class BatchTest : public AccessTest {
protected:
    void SetUp() override {
        AccessTest::SetUp();
        BuildSpec spec;
        spec.record_length = kLength;
        spec.keys = {char_key(0, 6, 0), char_key(KF_DUPLICATES, 2, 6)};
        create(spec);
        int fd = open();
        for (int i = 0; i < 150; ++i) {
            char text[16];
            // 37 and 150 share no factor, so i * 37 % 150 takes each value from 0 to 149 once: the
            // keys are unique but not written in order. i = 1 gives "k00037d1xxxx", exactly 12
            // bytes. The second key, at offset 6, has only the values d0 to d3 and so many
            // duplicates.
            std::snprintf(text, sizeof text, "k%05dd%dxxxx", i * 37 % 150, i % 4);
            ASSERT_EQ(write(fd, text), 0);
        }
        // Deletes records 3, 14, 25 and so on up to 146, 14 in all, which leaves 136 with gaps in
        // each order.
        for (int r = 3; r <= 150; r += 11) {
            ASSERT_EQ(isam_goto(fd, r), 0);
            ASSERT_EQ(read(fd, ISAM_CURRENT, 1), "k");
            ASSERT_EQ(isam_delete(fd), 0);
        }
        close(fd);
    }

    // Puts a fresh handle in an order (key number, or -1 for record numbers) at one end.
    int placed(int key, int end_mode) {
        int fd = open(ISAM_INPUT);
        // Stays zeroed for key -1; a part count of 0 asks for record-number order. Key numbers are
        // shifted by one because key info 0 is the dictionary summary.
        KeyDescriptor k{};
        if (key >= 0) {
            EXPECT_EQ(isam_keyinfo(fd, &k, key + 1), 0);
        }
        EXPECT_EQ(isam_start(fd, &k, 0, nullptr, end_mode), 0);
        return fd;
    }

    std::vector<Got> singles(int fd, int mode, int limit = 1 << 30) {
        std::vector<Got> out;
        std::vector<std::uint8_t> r(kLength);
        // Stops at the limit or at the first failed read, so without a limit the file is left with
        // its end-of-file error, which the tests check.
        while (static_cast<int>(out.size()) < limit && isam_read(fd, r.data(), mode) == 0) {
            out.push_back({text(r, kLength), *isam_recnum_of(fd)});
        }
        return out;
    }

    std::vector<Got> batches(int fd, int mode, int size, int limit = 1 << 30) {
        std::vector<Got> out;
        // Records are spaced 3 bytes wider than they are long, which shows that record_size is the
        // step between records and not their length.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size) * (kLength + 3));
        std::vector<std::int32_t> numbers(static_cast<std::size_t>(size));
        // The limit is looked at only between batches, so the result can be longer than the limit
        // unless size divides it.
        while (static_cast<int>(out.size()) < limit) {
            int n = isam_read_batch(fd, buffer.data(), kLength + 3, numbers.data(), size, mode);
            if (n <= 0) break;
            for (int i = 0; i < n; ++i) {
                std::string record(buffer.begin() + i * (kLength + 3),
                                   buffer.begin() + i * (kLength + 3) + kLength);
                out.push_back({record, numbers[static_cast<std::size_t>(i)]});
            }
            // The file's current record number must be that of the last record in the batch, as
            // after single reads.
            EXPECT_EQ(*isam_recnum_of(fd), numbers[static_cast<std::size_t>(n - 1)]);
        }
        return out;
    }
};

TEST_F(BatchTest, BatchesReadWhatSingleReadsRead) {
    struct Order {
        int key;
        int end_mode;
        int mode;
    } orders[] = {{0, ISAM_FIRST, ISAM_NEXT},  {0, ISAM_LAST, ISAM_PREV},
                  {1, ISAM_FIRST, ISAM_NEXT},  {1, ISAM_LAST, ISAM_PREV},
                  {-1, ISAM_FIRST, ISAM_NEXT}, {-1, ISAM_LAST, ISAM_PREV}};
    for (const Order& order : orders) {
        SCOPED_TRACE(::testing::Message() << "key " << order.key << " mode " << order.mode);
        int single = placed(order.key, order.end_mode);
        std::vector<Got> expected = singles(single, order.mode);
        EXPECT_EQ(expected.size(), 136u);
        EXPECT_EQ(*isam_error_of(single), ISAM_EENDFILE);
        // For 136 records, size 7 gives 19 full batches and one of 3, size 64 gives 64, 64 and 8,
        // and size 200 gets everything at once. One more call then fails with end of file.
        for (int size : {1, 7, 64, 200}) {
            int fd = placed(order.key, order.end_mode);
            EXPECT_EQ(batches(fd, order.mode, size), expected) << "batch " << size;
            EXPECT_EQ(*isam_error_of(fd), ISAM_EENDFILE);
            // Back the other way from the end, as after single reads that ran out.
            int back = order.mode == ISAM_NEXT ? ISAM_PREV : ISAM_NEXT;
            // Having run past the end, the first step back returns the last record again. Only the
            // first entry is compared, as a large batch brings more.
            EXPECT_EQ(batches(fd, back, size, 1)[0], expected.back());
            close(fd);
        }
        close(single);
    }
}

TEST_F(BatchTest, ABatchLeavesThePositionOnItsLastRecord) {
    int single = placed(1, ISAM_FIRST);
    int batched = placed(1, ISAM_FIRST);
    std::vector<Got> a = singles(single, ISAM_NEXT, 10);
    std::vector<Got> b = batches(batched, ISAM_NEXT, 10, 10);
    ASSERT_EQ(a, b);
    // Mixed with single reads either way.
    EXPECT_EQ(singles(batched, ISAM_PREV, 3), singles(single, ISAM_PREV, 3));
    EXPECT_EQ(batches(batched, ISAM_NEXT, 5, 5), singles(single, ISAM_NEXT, 5));
    std::vector<std::uint8_t> r(kLength);
    EXPECT_EQ(isam_read(batched, r.data(), ISAM_CURRENT), 0);
    EXPECT_EQ(*isam_recnum_of(batched), *isam_recnum_of(single));
}

TEST_F(BatchTest, RefusedArguments) {
    int fd = placed(0, ISAM_FIRST);
    std::vector<std::uint8_t> buffer(64 * kLength);
    std::int32_t numbers[64];
    struct Bad {
        std::int32_t size;
        std::int32_t count;
        std::int32_t mode;
    } bad[] = {
        {kLength, 4, ISAM_NEXT | ISAM_LOCK}, {kLength, 4, ISAM_FIRST}, {kLength, 4, ISAM_EQUAL},
        {kLength - 1, 4, ISAM_NEXT},         {kLength, 0, ISAM_NEXT},  {kLength, -1, ISAM_NEXT}};
    for (const Bad& b : bad) {
        // The negative count is refused in isam_read_batch itself, the other cases in read_batch.
        // A size of 11 is one byte short of the record.
        EXPECT_EQ(isam_read_batch(fd, buffer.data(), b.size, numbers, b.count, b.mode), -1);
        EXPECT_EQ(*isam_error_of(fd), ISAM_EBADARG);
    }
    // No file is open under this number, so the error can be seen only in the thread's value.
    EXPECT_EQ(isam_read_batch(fd + 9, buffer.data(), kLength, numbers, 4, ISAM_NEXT), -1);
    EXPECT_EQ(isam_last_error, ISAM_ENOTOPEN);
    // Nothing moved: the first record is still next.
    EXPECT_EQ(isam_read_batch(fd, buffer.data(), kLength, nullptr, 1, ISAM_NEXT), 1);
    EXPECT_EQ(text(buffer, 6), "k00000");
}

}  // namespace
}  // namespace isam::testing
