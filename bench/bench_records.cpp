// Record operations on a 200,000-record file (200-byte records, one unique
// 8-byte key), each against the floor of a read-type operation: the lock
// pair on the lock file plus the dictionary node and one data slot read
// through a mapping. The loops run interleaved in rounds and the best rate of
// each is kept, so a busy machine slows every figure alike; the ratios are
// what to compare. Batch reads count records, so they can pass the floor.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "isam/btree_handle.h"
#include "isam/isam.h"
#include "isam/isbuild.h"
#include "platform/platform.h"

namespace {

using isam::testing::char_key;
using Clock = std::chrono::steady_clock;

// Record ids run from 0 to kRecords - 1, both in the load and in the random picks below, so a
// picked id names a key that was loaded.
constexpr int kRecords = 200000;
constexpr int kLength = 200;
constexpr int kBatch = 64;
constexpr int kRounds = 5;
// Minimum time one loop runs per round; with all eight loops and five rounds the measuring takes
// at least 10 seconds.
constexpr double kSliceSeconds = 0.25;

// The id fills the eight key bytes and the variant follows from byte 8, the rest being spaces: id
// 42 with variant 3 starts "000000423". Changing only the variant therefore changes the data and
// leaves the key alone.
std::vector<std::uint8_t> make_record(int id, int variant) {
    std::vector<std::uint8_t> record(kLength, ' ');
    char text[32];
    int n = std::snprintf(text, sizeof text, "%08d%d", id, variant);
    std::copy(text, text + n, record.begin());
    return record;
}

// The returned base has no extension; the engine calls take it as it is, while the floor's direct
// opens append .idx, .dat and .lck.
std::string make_base(const std::string& dir, const char* name) {
    std::string base = dir + "/" + name;
    isam::BuildSpec spec;
    spec.record_length = kLength;
    spec.keys = {char_key(0, 8, 0)};
    isam::build_file_set(base, spec);
    return base;
}

// One loop: a name and a step that does some operations and returns how many.
struct Loop {
    const char* name;
    // Returns the operations to count: 0 for a failed or repositioning step, whose time still
    // counts, and up to kBatch for a batch read.
    std::function<int()> step;
    double best = 0;  // operations per second
};

// Divides by the time really elapsed, not by kSliceSeconds, so running past the slice does not
// distort the rate.
double run_slice(Loop& loop) {
    long done = 0;
    Clock::time_point start = Clock::now();
    double seconds = 0;
    while (seconds < kSliceSeconds) {
        // The clock is read once per 64 steps, which keeps its cost out of the figures of fast
        // loops.
        for (int i = 0; i < 64; ++i) done += loop.step();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return static_cast<double>(done) / seconds;
}

}  // namespace

// An argument keeps only the floor and the loops whose names contain it.
int main(int argc, char** argv) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/isambenchXXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return 1;
    std::string dir = made;
    isam_init();
    std::string base = make_base(dir, "filled");
    {
        int fd = isam_open(base.c_str(), ISAM_INOUT);
        std::vector<int> ids(kRecords);
        for (int i = 0; i < kRecords; ++i) ids[static_cast<std::size_t>(i)] = i;
        // Shuffled so that key order differs from the order of writing; otherwise the two "read
        // next" loops would walk the file alike.
        std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
        for (int id : ids) isam_write(fd, make_record(id, 0).data());
        isam_close(fd);
    }

    platform::File index, data, lock;
    platform::open_file(base + ".idx", platform::OpenMode::kReadOnly, &index);
    platform::open_file(base + ".dat", platform::OpenMode::kReadOnly, &data);
    platform::open_file(base + ".lck", platform::OpenMode::kReadWrite, &lock);
    platform::Mapping index_map, data_map;
    platform::map_file(index, &index_map);
    platform::map_file(data, &data_map);
    // A data slot is one byte longer than its record, so slot r starts at r * 201 in the mapping.
    std::vector<std::uint8_t> node(1024), slot(kLength + 1), record(kLength);
    std::vector<std::uint8_t> batch(static_cast<std::size_t>(kBatch) * kLength);
    std::int32_t numbers[kBatch];
    std::mt19937 random(17);

    // Each loop reads through a descriptor of its own, so its position survives the other loops'
    // turns and carries on in the next round.
    int physical = isam_open(base.c_str(), ISAM_INPUT);
    KeyDescriptor by_number{};
    isam_start(physical, &by_number, 0, nullptr, ISAM_FIRST);
    int by_key = isam_open(base.c_str(), ISAM_INPUT);
    int equal = isam_open(base.c_str(), ISAM_INPUT);
    int batched = isam_open(base.c_str(), ISAM_INPUT);
    int batched_physical = isam_open(base.c_str(), ISAM_INPUT);
    isam_start(batched_physical, &by_number, 0, nullptr, ISAM_FIRST);
    int rewriter = isam_open(base.c_str(), ISAM_INOUT);
    std::string written = make_base(dir, "written");
    int writer = isam_open(written.c_str(), ISAM_INOUT);
    // Runs on across rounds, so the writer never repeats a key; its file keeps growing and its
    // keys arrive in ascending order.
    int next_id = 0;
    // Starts at 1 because the load used variant 0, so the first rewrite already changes the
    // record.
    int variant = 1;

    // Wraps to the first record when the file ends, so a slice can outlast one pass over the file.
    auto next = [&](int fd) {
        if (isam_read(fd, record.data(), ISAM_NEXT) != 0) isam_read(fd, record.data(), ISAM_FIRST);
        return 1;
    };
    // The floor must stay first: the filter skips element 0 and the ratios divide by it.
    std::vector<Loop> loops = {
        {"floor (lock pair, mapped dictionary and slot)",
         [&] {
             std::uint64_t r = random() % kRecords;
             platform::try_lock(lock, 0x20000000 + 99, 1);
             platform::read_mapped(index_map, 0, node.data(), node.size());
             platform::read_mapped(data_map, r * slot.size(), slot.data(), slot.size());
             platform::unlock(lock, 0x20000000 + 99, 1);
             return 1;
         }},
        {"read next, record-number order", [&] { return next(physical); }},
        {"read next, key order", [&] { return next(by_key); }},
        {"read equal, random key",
         [&] {
             record = make_record(static_cast<int>(random() % kRecords), 0);
             return isam_read(equal, record.data(), ISAM_EQUAL) == 0 ? 1 : 0;
         }},
        {"batch reads of 64, key order (records)",
         [&] {
             int n = isam_read_batch(batched, batch.data(), kLength, numbers, kBatch, ISAM_NEXT);
             // Full batches cover the file in 3,125 calls (200,000 / 64); the call after that
             // finds nothing, so the step repositions to the start and counts 0.
             if (n > 0) return n;
             isam_start(batched, nullptr, 0, nullptr, ISAM_FIRST);
             return 0;
         }},
        {"batch reads of 64, record-number order (records)",
         [&] {
             int n = isam_read_batch(batched_physical, batch.data(), kLength, numbers, kBatch,
                                     ISAM_NEXT);
             if (n > 0) return n;
             isam_start(batched_physical, &by_number, 0, nullptr, ISAM_FIRST);
             return 0;
         }},
        {"write",
         [&] { return isam_write(writer, make_record(next_id++, 0).data()) == 0 ? 1 : 0; }},
        {"rewrite (after read equal)",
         [&] {
             // The read and the rewrite together count as one operation.
             int id = static_cast<int>(random() % kRecords);
             record = make_record(id, 0);
             if (isam_read(rewriter, record.data(), ISAM_EQUAL) != 0) return 0;
             record = make_record(id, variant++);
             return isam_rewrite(rewriter, record.data()) == 0 ? 1 : 0;
         }},
    };
    if (argc > 1) {
        std::string only = argv[1];
        // Plain case-sensitive substring match: "write" keeps both the write and the rewrite loop.
        loops.erase(std::remove_if(loops.begin() + 1, loops.end(),
                                   [&](const Loop& l) {
                                       return std::string(l.name).find(only) == std::string::npos;
                                   }),
                    loops.end());
    }
    for (int round = 0; round < kRounds; ++round) {
        // One slice of each loop per round, rather than all slices of one loop in a row, spreads a
        // slow spell of the machine over all of them.
        for (Loop& loop : loops) loop.best = std::max(loop.best, run_slice(loop));
    }
    double floor = loops[0].best;
    std::printf("%d records of %d bytes, best of %d interleaved rounds\n", kRecords, kLength,
                kRounds);
    std::printf("%-48s %14s %8s\n", "loop", "per second", "/ floor");
    for (const Loop& loop : loops) {
        std::printf("%-48s %14.0f %8.2f\n", loop.name, loop.best, loop.best / floor);
    }

    for (int fd : {physical, by_key, equal, batched, batched_physical, rewriter, writer})
        isam_close(fd);
    // The mappings go before the files they were made from are closed, and the folder with both
    // file sets goes last.
    platform::unmap_file(&index_map);
    platform::unmap_file(&data_map);
    for (platform::File f : {index, data, lock}) platform::close_file(f);
    std::filesystem::remove_all(dir);
    return 0;
}
