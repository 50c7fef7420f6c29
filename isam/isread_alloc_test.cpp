// The read path allocates nothing once a handle is warm: reads by every mode,
// batch reads and positioning run on buffers the handle already owns.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "isam/access_fixture.h"

namespace {

// Stays false during setup and the first pass, so only the second pass is counted.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    // malloc(0) may return null, which would be mistaken for exhausted memory, so at least one
    // byte is requested.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

// The replaced operator new takes its blocks from malloc, so free returns them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace isam::testing {
namespace {

class ReadAllocationTest : public AccessTest {};

TEST_F(ReadAllocationTest, WarmReadsAllocateNothing) {
    BuildSpec spec;
    spec.record_length = 40;
    spec.keys = {char_key(0, 8, 0), char_key(KF_DUPLICATES | KF_LEAD_COMPRESS, 4, 8)};
    create(spec);
    int fd = open();
    for (int i = 0; i < 3000; ++i) {
        char text[16];
        // 7919 shares no factor with 3000, so each number from 0 to 2999 appears once, out of
        // order: i = 1 gives k0001919d001. The d part has 50 values, so each is shared by 60
        // records.
        std::snprintf(text, sizeof text, "k%07dd%03d", i * 7919 % 3000, i % 50);
        ASSERT_EQ(write(fd, text), 0);
    }
    std::vector<std::uint8_t> r(record_length);
    std::vector<std::uint8_t> batch(16 * record_length);
    std::int32_t numbers[16];
    KeyDescriptor keys[2] = {};
    ASSERT_EQ(isam_keyinfo(fd, &keys[0], 1), 0);
    ASSERT_EQ(isam_keyinfo(fd, &keys[1], 2), 0);
    // Walks both indexes forward in batches and backward one record at a time, then searches by
    // key and positions by number.
    auto pass = [&] {
        for (const KeyDescriptor& key : keys) {
            ASSERT_EQ(isam_start(fd, &key, 0, nullptr, ISAM_FIRST), 0);
            while (isam_read_batch(fd, batch.data(), static_cast<std::int32_t>(record_length),
                                   numbers, 16, ISAM_NEXT) > 0) {
            }
            ASSERT_EQ(isam_start(fd, &key, 0, nullptr, ISAM_LAST), 0);
            while (isam_read(fd, r.data(), ISAM_PREV) == 0) {
            }
        }
        for (int i = 0; i < 3000; i += 37) {
            // Size 9 leaves exactly the 8 key bytes plus a terminator, and each such key was
            // written above.
            std::snprintf(reinterpret_cast<char*>(r.data()), 9, "k%07d", i);
            ASSERT_EQ(isam_start(fd, &keys[0], 0, r.data(), ISAM_EQUAL), 0);
            ASSERT_EQ(isam_read(fd, r.data(), ISAM_EQUAL), 0);
            ASSERT_EQ(isam_goto(fd, i + 1), 0);
            ASSERT_EQ(isam_read(fd, r.data(), ISAM_CURRENT), 0);
        }
    };
    pass();  // warms the node caches
    counting = true;
    pass();
    // Counting ends before the check, so allocations made by the check itself are not counted.
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
}  // namespace isam::testing
