// Record operations on a 100,000-record file with two indexes (a unique
// 8-byte key and a 6-byte key with duplicates): writes, reads by next in key
// order, reads by equal and rewrites per second. ReadFloor performs only the
// system calls one read-type operation needs (index lock, dictionary node,
// data slot, unlock): the engine's read rates are best read as a fraction of it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "isam/btree_handle.h"
#include "isam/isam.h"
#include "isam/isbuild.h"
#include "platform/platform.h"

namespace {

using isam::testing::char_key;

constexpr int kRecords = 100000;
constexpr int kLength = 64;

std::vector<std::uint8_t> make_record(int id, int variant) {
    char text[kLength + 1];
    std::snprintf(text, sizeof text, "%08d%06d%-50d", id, id % 997, variant);
    return std::vector<std::uint8_t>(text, text + kLength);
}

std::vector<std::string> made;  // folders to remove at the end

std::string make_base(const char* name) {
    char pattern[] = "/tmp/isambenchXXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir) made.push_back(dir);
    std::string base = std::string(dir ? dir : "/tmp") + "/" + name;
    isam::BuildSpec spec;
    spec.record_length = kLength;
    spec.keys = {char_key(0, 8, 0), char_key(KF_DUPLICATES, 6, 8)};
    isam::build_file_set(base, spec);
    return base;
}

// The shared 100,000-record file, written once in random key order.
const std::string& filled_base() {
    static const std::string base = [] {
        std::string b = make_base("filled");
        isam_init();
        int fd = isam_open(b.c_str(), ISAM_INOUT);
        std::vector<int> ids(kRecords);
        for (int i = 0; i < kRecords; ++i) ids[i] = i;
        std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
        for (int id : ids) isam_write(fd, make_record(id, 0).data());
        isam_close(fd);
        return b;
    }();
    return base;
}

void Write(benchmark::State& state) {
    isam_init();
    std::string base = make_base("written");
    int fd = isam_open(base.c_str(), ISAM_INOUT);
    int id = 0;
    for (auto _ : state) {
        if (isam_write(fd, make_record(id++ * 7919 % 10000000, 0).data()) != 0) {
            state.SkipWithError("write failed");
        }
    }
    state.SetItemsProcessed(state.iterations());
    isam_close(fd);
}

void ReadNext(benchmark::State& state) {
    int fd = isam_open(filled_base().c_str(), ISAM_INPUT);
    std::vector<std::uint8_t> record(kLength);
    for (auto _ : state) {
        if (isam_read(fd, record.data(), ISAM_NEXT) != 0) isam_read(fd, record.data(), ISAM_FIRST);
    }
    state.SetItemsProcessed(state.iterations());
    isam_close(fd);
}

void ReadEqual(benchmark::State& state) {
    int fd = isam_open(filled_base().c_str(), ISAM_INPUT);
    std::mt19937 random(11);
    std::vector<std::uint8_t> record(kLength);
    for (auto _ : state) {
        record = make_record(static_cast<int>(random() % kRecords), 0);
        if (isam_read(fd, record.data(), ISAM_EQUAL) != 0) state.SkipWithError("read failed");
    }
    state.SetItemsProcessed(state.iterations());
    isam_close(fd);
}

// Each rewrite is preceded by a position on a random record number.
void Rewrite(benchmark::State& state) {
    int fd = isam_open(filled_base().c_str(), ISAM_INOUT);
    std::mt19937 random(13);
    std::vector<std::uint8_t> record(kLength);
    int variant = 1;
    for (auto _ : state) {
        int r = static_cast<int>(random() % kRecords) + 1;
        isam_goto(fd, r);
        isam_read(fd, record.data(), ISAM_CURRENT);
        std::snprintf(reinterpret_cast<char*>(record.data()) + 14, 51, "%-50d", variant++);
        if (isam_rewrite(fd, record.data()) != 0) state.SkipWithError("rewrite failed");
    }
    state.SetItemsProcessed(state.iterations());
    isam_close(fd);
}

// The floor: lock, dictionary node, data slot, unlock, straight through the OS layer.
void ReadFloor(benchmark::State& state) {
    const std::string& base = filled_base();
    platform::File index, data, lock;
    platform::open_file(base + ".idx", platform::OpenMode::kReadOnly, &index);
    platform::open_file(base + ".dat", platform::OpenMode::kReadOnly, &data);
    platform::open_file(base + ".lck", platform::OpenMode::kReadWrite, &lock);
    std::vector<std::uint8_t> node(1024), slot(kLength + 1);
    std::mt19937 random(17);
    std::size_t done = 0;
    for (auto _ : state) {
        std::uint64_t r = random() % kRecords;
        platform::try_lock(lock, 0x20000000 + 99, 1);
        platform::read_at(index, 0, node.data(), node.size(), &done);
        platform::read_at(data, r * slot.size(), slot.data(), slot.size(), &done);
        platform::unlock(lock, 0x20000000 + 99, 1);
        benchmark::DoNotOptimize(slot.data());
    }
    state.SetItemsProcessed(state.iterations());
    platform::close_file(index);
    platform::close_file(data);
    platform::close_file(lock);
}

BENCHMARK(Write);
BENCHMARK(ReadNext);
BENCHMARK(ReadEqual);
BENCHMARK(Rewrite);
BENCHMARK(ReadFloor);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string& dir : made) std::filesystem::remove_all(dir);
    return 0;
}
