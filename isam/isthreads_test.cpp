// Two processes with two threads each write, rewrite, delete and read their
// own records in one shared file, and scan it in batches, all at the same
// time. Threads of one process have their own handles on the same name, so
// they share descriptors and the in-process side of the locks. Afterwards the
// file is sound and holds exactly the surviving records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "isam/access_fixture.h"
#include "isam/ischeck.h"

namespace isam::testing {
namespace {

constexpr int kProcesses = 2;
constexpr int kThreads = 2;
constexpr int kOperations = 1500;
constexpr std::size_t kLength = 16;
constexpr const char* kBaseVariable = "ORVO_STRESS_BASE";
constexpr const char* kProcessVariable = "ORVO_STRESS_PROCESS";

// Bytes 0-7 a key unique to the worker, 8-11 a duplicates key shared by all
// workers, 12-15 data.
std::string record_text(int worker, int id, std::mt19937& random) {
    char text[32];
    std::snprintf(text, sizeof text, "w%d%06d%04u%04u", worker, id,
                  static_cast<unsigned>(random() % 5), static_cast<unsigned>(random() % 10000));
    return std::string(text, kLength);
}

// One worker's operations; calls act(kind, record) for each and returns the
// records it leaves. The same script runs in the worker and in the check.
template <class Act>
std::map<std::string, std::string> run_script(int worker, Act&& act) {
    std::mt19937 random(777u + static_cast<unsigned>(worker));
    std::map<std::string, std::string> alive;
    int next_id = 0;
    for (int i = 0; i < kOperations; ++i) {
        int choice = static_cast<int>(random() % 10);
        if (alive.size() < 5 || choice < 4) {
            std::string r = record_text(worker, next_id++, random);
            alive[r.substr(0, 8)] = r;
            act('w', r, std::string());
            continue;
        }
        if (choice == 9) {
            act('s', std::string(), std::string());
            continue;
        }
        auto it = alive.begin();
        std::advance(it, static_cast<long>(random() % alive.size()));
        if (choice < 8) {
            std::string r = record_text(worker, 0, random);
            r.replace(0, 8, it->first);
            act('r', r, it->second);
            it->second = r;
        } else {
            act('d', std::string(), it->second);
            alive.erase(it);
        }
    }
    return alive;
}

std::string read_equal(int fd, const std::string& key, int mode) {
    std::vector<std::uint8_t> r(kLength, ' ');
    std::copy(key.begin(), key.end(), r.begin());
    if (isam_read(fd, r.data(), mode) != 0) return "err " + std::to_string(*isam_error_of(fd));
    return std::string(r.begin(), r.end());
}

// A scan by the duplicates key in batches: every record seen is whole.
void scan(int fd, KeyDescriptor& shared_key) {
    ASSERT_EQ(isam_start(fd, &shared_key, 0, nullptr, ISAM_FIRST), 0);
    std::vector<std::uint8_t> buffer(32 * kLength);
    std::int32_t numbers[32];
    int n;
    while ((n = isam_read_batch(fd, buffer.data(), kLength, numbers, 32, ISAM_NEXT)) > 0) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(buffer[static_cast<std::size_t>(i) * kLength], 'w');
    }
    ASSERT_EQ(*isam_error_of(fd), ISAM_EENDFILE);
    KeyDescriptor primary{};
    ASSERT_EQ(isam_keyinfo(fd, &primary, 1), 0);
    ASSERT_EQ(isam_start(fd, &primary, 0, nullptr, ISAM_FIRST), 0);
}

void work(const std::string& base, int worker) {
    int fd = isam_open(base.c_str(), ISAM_INOUT);
    ASSERT_GE(fd, 0);
    KeyDescriptor shared_key{};
    ASSERT_EQ(isam_keyinfo(fd, &shared_key, 2), 0);
    int step = 0;
    run_script(worker, [&](char kind, const std::string& record, const std::string& old) {
        ++step;
        std::vector<std::uint8_t> r(record.begin(), record.end());
        switch (kind) {
            case 'w':
                ASSERT_EQ(isam_write(fd, r.data()), 0) << step << " " << *isam_error_of(fd);
                break;
            case 's':
                scan(fd, shared_key);
                break;
            case 'r':
                ASSERT_EQ(read_equal(fd, old.substr(0, 8), ISAM_EQUAL | ISAM_LOCK), old) << step;
                ASSERT_EQ(isam_rewrite(fd, r.data()), 0) << step << " " << *isam_error_of(fd);
                ASSERT_EQ(isam_release(fd), 0);
                break;
            case 'd':
                ASSERT_EQ(read_equal(fd, old.substr(0, 8), ISAM_EQUAL), old) << step;
                ASSERT_EQ(isam_delete(fd), 0) << step << " " << *isam_error_of(fd);
                break;
        }
    });
    EXPECT_EQ(isam_close(fd), 0);
}

// Runs only when started by the test below, as one of its processes.
TEST(ThreadsAndProcesses, Worker) {
    const char* base = std::getenv(kBaseVariable);
    const char* process = std::getenv(kProcessVariable);
    if (!base || !process) GTEST_SKIP() << "started by ThreadsAndProcesses.OnOneFile";
    isam_init();
    int p = std::atoi(process);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(work, std::string(base), p * kThreads + t);
    for (std::thread& t : threads) t.join();
}

class ThreadsAndProcessesTest : public AccessTest {};

TEST_F(ThreadsAndProcessesTest, OnOneFile) {
    BuildSpec spec;
    spec.record_length = kLength;
    spec.keys = {char_key(0, 8, 0), char_key(KF_DUPLICATES, 4, 8)};
    create(spec);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string command;
    for (int p = 0; p < kProcesses; ++p) {
        command += std::string(kBaseVariable) + "=" + base + " " + kProcessVariable + "=" +
                   std::to_string(p) + " " + self +
                   " --gtest_filter=ThreadsAndProcesses.Worker > " + dir + "/out" +
                   std::to_string(p) + " 2>&1 && echo ok > " + dir + "/done" + std::to_string(p) +
                   " & ";
    }
    ASSERT_EQ(std::system((command + "wait").c_str()), 0);
    for (int p = 0; p < kProcesses; ++p) {
        std::string out = dir + "/out" + std::to_string(p);
        std::string done = dir + "/done" + std::to_string(p);
        std::vector<std::uint8_t> log = file_bytes(out);
        EXPECT_TRUE(std::filesystem::exists(done)) << std::string(log.begin(), log.end());
        std::remove(out.c_str());
        std::remove(done.c_str());
    }
    CheckReport report = check_file(base);
    EXPECT_EQ(report.status, CheckStatus::kSound);
    for (const std::string& problem : report.problems) ADD_FAILURE() << problem;

    std::map<std::string, std::string> alive;
    for (int w = 0; w < kProcesses * kThreads; ++w) {
        auto own = run_script(w, [](char, const std::string&, const std::string&) {});
        alive.insert(own.begin(), own.end());
    }
    std::vector<std::string> expected;
    for (const auto& [key, value] : alive) expected.push_back(value);
    int fd = open(ISAM_INPUT);
    std::vector<std::string> survivors;
    std::vector<std::uint8_t> r(kLength);
    for (int mode = ISAM_FIRST; isam_read(fd, r.data(), mode) == 0; mode = ISAM_NEXT) {
        survivors.emplace_back(r.begin(), r.end());
    }
    EXPECT_EQ(survivors, expected);
}

}  // namespace
}  // namespace isam::testing
