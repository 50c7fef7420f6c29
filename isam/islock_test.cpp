#include "isam/islock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "isam/access_fixture.h"

namespace isam::testing {
namespace {

// Another opener of the lock file: its own descriptor, so its locks conflict
// with the engine's as another process's would.
struct OtherOpener {
    explicit OtherOpener(const std::string& path) {
        EXPECT_EQ(platform::open_file(path, platform::OpenMode::kCreateReadWrite, &file), 0);
    }
    ~OtherOpener() { platform::close_file(file); }
    platform::File file = platform::kNoFile;
};

class LockTest : public AccessTest {
protected:
    int create_keyed() {
        BuildSpec spec;
        spec.record_length = 8;
        spec.keys = {char_key(0, 4, 0)};
        create(spec);
        return open();
    }

    // Runs call on a thread while other holds [offset, offset + length); the
    // call must still be waiting after a pause and finish once it is released.
    template <class Call>
    void waits_for(OtherOpener& other, std::uint32_t offset, std::uint32_t length, Call call) {
        ASSERT_EQ(platform::try_lock(other.file, offset, length), 0);
        std::atomic<bool> done{false};
        std::thread t([&] {
            call();
            done = true;
        });
        platform::sleep_milliseconds(150);
        EXPECT_FALSE(done.load());
        ASSERT_EQ(platform::unlock(other.file, offset, length), 0);
        t.join();
        EXPECT_TRUE(done.load());
    }
};

TEST_F(LockTest, IdsComeFromTheCounterAndWrapToFour) {
    int fd = create_keyed();
    EXPECT_EQ(look_up(fd)->lock_id, kFirstLockId);
    // A second handle on the name draws its own id at its first operation.
    int second = open();
    EXPECT_EQ(read(second, ISAM_FIRST, 4), "err 110");
    EXPECT_EQ(look_up(second)->lock_id, 5u);
    close(second);
    close(fd);
    std::vector<std::uint8_t> counter(4);
    store4(counter.data(), kIndexRegion - 1);
    write_bytes(base + ".lck", counter);
    fd = open();
    EXPECT_EQ(look_up(fd)->lock_id, kFirstLockId);
    // Counters below 4 would put ids inside the counter's own range.
    close(fd);
    store4(counter.data(), 0);
    write_bytes(base + ".lck", counter);
    fd = open();
    EXPECT_EQ(look_up(fd)->lock_id, kFirstLockId);
}

TEST_F(LockTest, HandlesOnOneNameDrawDistinctIdsAtOnce) {
    // Record-number order only: later handles draw their ids at their first
    // operation, here all at the same moment. They share the lock file's
    // descriptor, so its counter lock does not keep their draws apart.
    BuildSpec spec;
    spec.record_length = 8;
    spec.zero_part_first = true;
    create(spec);
    ASSERT_GE(open(), 0);
    constexpr int kHandles = 8;
    for (int round = 0; round < 4; ++round) {
        std::vector<int> fds;
        for (int i = 0; i < kHandles; ++i) fds.push_back(open());
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int fd : fds) {
            threads.emplace_back([&, fd] {
                ++ready;
                while (ready.load() < kHandles) {
                }
                EXPECT_EQ(read(fd, ISAM_FIRST, 8), "err 110");
            });
        }
        for (std::thread& t : threads) t.join();
        std::vector<std::uint32_t> ids;
        for (int fd : fds) {
            ids.push_back(look_up(fd)->lock_id);
            close(fd);
        }
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    }
}

TEST_F(LockTest, OpenWaitsWhileAnotherHoldsTheFileExclusively) {
    create_keyed();
    close(opened.back());
    OtherOpener other(base + ".lck");
    int fd = -1;
    waits_for(other, kOpenRegion, kRegionLength, [&] { fd = isam_open(base.c_str(), ISAM_INOUT); });
    ASSERT_GE(fd, 0);
    opened.push_back(fd);
    // An opener already holding the next id's byte makes open fail with 113
    // (another form of the name, so the files are opened again).
    std::uint32_t next = look_up(fd)->lock_id + 1;
    ASSERT_EQ(platform::try_lock(other.file, next, 1), 0);
    EXPECT_EQ(isam_open((dir + "//f").c_str(), ISAM_INOUT), -1);
    EXPECT_EQ(isam_last_error, ISAM_EFLOCKED);
}

TEST_F(LockTest, AnOpenWaitingForAnExclusiveHolderHoldsUpNoOtherFile) {
    BuildSpec spec;
    spec.record_length = 8;
    spec.keys = {char_key(0, 4, 0)};
    std::string busy = dir + "/g";
    ASSERT_EQ(build_file_set(busy, spec), 0);
    int fd = create_keyed();
    ASSERT_EQ(write(fd, "aaaa"), 0);
    {
        OtherOpener other(busy + ".lck");
        ASSERT_EQ(platform::try_lock(other.file, kOpenRegion, kRegionLength), 0);
        auto waiting = std::async(std::launch::async, [&] { return isam_open(busy.c_str(), 0); });
        platform::sleep_milliseconds(100);
        auto reader = std::async(std::launch::async, [&] { return read(fd, ISAM_FIRST, 4); });
        EXPECT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_NE(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
        ASSERT_EQ(platform::unlock(other.file, kOpenRegion, kRegionLength), 0);
        int busy_fd = waiting.get();
        EXPECT_GE(busy_fd, 0);
        EXPECT_EQ(reader.get(), "aaaa");
        isam_close(busy_fd);
    }
    for (const char* suffix : {".idx", ".dat", ".lck"}) std::remove((busy + suffix).c_str());
}

TEST_F(LockTest, WritersAndReadersWaitForEachOthersOperations) {
    int fd = create_keyed();
    ASSERT_EQ(write(fd, "aaaa"), 0);
    OtherOpener other(base + ".lck");
    // A reader elsewhere holds its shared index byte: the write waits.
    waits_for(other, kIndexRegion + 77, 1, [&] { EXPECT_EQ(write(fd, "bbbb"), 0); });
    // A writer elsewhere holds the whole index region: the read waits.
    waits_for(other, kIndexRegion, kRegionLength,
              [&] { EXPECT_EQ(read(fd, ISAM_LAST, 4), "bbbb"); });
    // Nothing stays locked behind an operation.
    EXPECT_EQ(platform::try_lock(other.file, kIndexRegion, kRegionLength), 0);
}

TEST_F(LockTest, ThreadsWithHandlesOnOneNameDoNotInterleave) {
    int first = create_keyed();
    int second = open();
    // Locks through one shared descriptor do not exclude each other: the
    // engine keeps this process's readers and writers apart itself.
    auto work = [&](int fd, char tag) {
        for (int i = 0; i < 300; ++i) {
            char key[9];
            std::snprintf(key, sizeof key, "%c%03d", tag, i);
            EXPECT_EQ(write(fd, key), 0);
            EXPECT_EQ(read(fd, ISAM_EQUAL, 4, key), key);
        }
    };
    std::thread a(work, first, 'a');
    std::thread b(work, second, 'b');
    a.join();
    b.join();
    DictionaryInfo info{};
    ASSERT_EQ(isam_keyinfo(first, &info, 0), 0);
    EXPECT_EQ(info.record_count, 600);
    int count = 0;
    for (int mode = ISAM_FIRST; read(second, mode, 4).rfind("err", 0) != 0; mode = ISAM_NEXT)
        ++count;
    EXPECT_EQ(count, 600);
}

TEST_F(LockTest, AFailedIndexUnlockStillLetsOtherHandlesIn) {
    int first = create_keyed();
    int second = open();
    ASSERT_EQ(write(first, "aaaa"), 0);
    platform::clear_faults();
    platform::fail_call(platform::CallKind::kUnlock, 1, EIO);
    EXPECT_EQ(read(first, ISAM_FIRST, 4), "err 5");
    platform::clear_faults();
    auto writer = std::async(std::launch::async, [&] { return write(second, "bbbb"); });
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(writer.get(), 0);
}

struct HandOverCase {
    bool first_writes;   // the handle that lets go held the exclusive lock
    bool second_writes;  // the handle that takes over asks for the exclusive lock
};

class IndexHandOverTest : public LockTest, public ::testing::WithParamInterface<HandOverCase> {
protected:
    // Leaves every level of the I/O section that this thread holds, waits,
    // and enters them again: a pause in which other threads may run.
    template <class Wait>
    static void outside_io(Section& io, Wait wait) {
        const int levels = io.depth;  // read while this thread holds it
        for (int i = 0; i < levels; ++i) leave(io);
        wait();
        for (int i = 0; i < levels; ++i) enter(io);
    }
};

// Two handles on one name share the lock file's descriptor, so an unlock by
// the first covers whatever the second locked meanwhile. The first pauses
// right before its unlock call; the second, once it reads under its lock,
// pauses too, and another opener then must find the second's range held.
TEST_P(IndexHandOverTest, TheNewHoldersRangeStaysLocked) {
    int first = create_keyed();
    int second = open();
    ASSERT_EQ(write(first, "aaaa"), 0);
    ASSERT_EQ(read(second, ISAM_FIRST, 4), "aaaa");  // both ids drawn
    std::uint32_t ids[] = {look_up(first)->lock_id, look_up(second)->lock_id};
    Section& io = look_up(first)->shared->io;
    std::promise<void> locked;
    std::shared_future<void> second_locked = locked.get_future().share();
    std::promise<void> probed;
    std::shared_future<void> probe_done = probed.get_future().share();
    std::thread taker;
    platform::clear_faults();
    platform::on_call(platform::CallKind::kUnlock, 1, [&] {
        platform::on_call(platform::CallKind::kRead, 1, [&] {
            locked.set_value();
            outside_io(io, [&] { probe_done.wait(); });
        });
        taker = std::thread([&] {
            if (GetParam().second_writes) {
                EXPECT_EQ(write(second, "bbbb"), 0);
            } else {
                EXPECT_EQ(read(second, ISAM_FIRST, 4), "aaaa");
            }
        });
        outside_io(io, [&] { second_locked.wait_for(std::chrono::milliseconds(300)); });
    });
    if (GetParam().first_writes) {
        EXPECT_EQ(write(first, "cccc"), 0);
    } else {
        EXPECT_EQ(read(first, ISAM_FIRST, 4), "aaaa");
    }
    ASSERT_EQ(second_locked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    OtherOpener other(base + ".lck");
    std::vector<std::uint32_t> held = {kIndexRegion + ids[1]};
    if (GetParam().second_writes) held.push_back(kIndexRegion + ids[0]);
    for (std::uint32_t offset : held) {
        int probe = platform::try_lock(other.file, offset, 1);
        EXPECT_EQ(probe, EAGAIN) << "byte " << std::hex << offset << " is free";
        if (probe == 0) platform::unlock(other.file, offset, 1);
    }
    probed.set_value();
    taker.join();
    platform::clear_faults();
}

INSTANTIATE_TEST_SUITE_P(EachPair, IndexHandOverTest,
                         ::testing::Values(HandOverCase{false, false}, HandOverCase{false, true},
                                           HandOverCase{true, false}, HandOverCase{true, true}));

}  // namespace
}  // namespace isam::testing
