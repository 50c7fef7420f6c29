// Scans while other processes write: three processes write, rewrite (moving
// records between key values) and delete records in their own key ranges of
// one file, and now and then scan a duplicates-key group they all share. A
// process's own records of the group stay put during its own scan, so every
// scan must return exactly those of them that are alive. A fourth process
// checks the files under a shared index lock while the others work.
//
// The processes are this test program started again with ORVO_SCAN_ROLE set.
// ORVO_SCAN_OPERATIONS makes the run longer than the default.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "isam/access_fixture.h"
#include "isam/ischeck.h"
#include "isam/islock.h"
#include "platform/platform.h"

namespace isam::testing {
namespace {

constexpr int kWorkers = 3;
constexpr int kDefaultOperations = 1500;
constexpr std::size_t kLength = 16;
constexpr int kGroups = 3;
// A lock id no opener draws in this test: the checker's shared index byte.
constexpr std::uint32_t kCheckerId = 0x1FFFFFF0;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

int operations() {
    std::string text = environment("ORVO_SCAN_OPERATIONS");
    return text.empty() ? kDefaultOperations : std::atoi(text.c_str());
}

std::string text_of(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path self_path() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

// Bytes 0-7 the unique key (worker, id), 8-11 the shared group, 12-15 data.
std::string record_text(int worker, int id, int group, unsigned data) {
    char text[32];
    std::snprintf(text, sizeof text, "w%d%06dG%03d%04u", worker, id % 1000000, group, data % 10000);
    return std::string(text, kLength);
}

std::string group_of(const std::string& record) {
    return record.substr(8, 4);
}

KeyDescriptor key_of(int fd, int number) {
    KeyDescriptor key{};
    EXPECT_EQ(isam_keyinfo(fd, &key, number), 0);
    return key;
}

struct Worker {
    int number;
    int fd;
    std::ofstream& log;
    std::mt19937 random;
    std::map<std::string, std::string> alive;  // own records by unique key
    int next_id = 0;
    int scans = 0;
    int misses = 0;

    std::vector<std::uint8_t> buffer(const std::string& text) const {
        std::vector<std::uint8_t> r(kLength + 1, 0);
        std::copy(text.begin(), text.end(), r.begin());
        return r;
    }

    std::string fresh_record(int id) {
        return record_text(number, id, static_cast<int>(random() % kGroups),
                           static_cast<unsigned>(random()));
    }

    void write() {
        std::string r = fresh_record(next_id++);
        ASSERT_EQ(isam_write(fd, buffer(r).data()), 0) << *isam_error_of(fd);
        alive[r.substr(0, 8)] = r;
    }

    // Reads one own record with a lock, then rewrites or deletes it.
    void change(bool remove) {
        auto it = alive.begin();
        std::advance(it, static_cast<long>(random() % alive.size()));
        KeyDescriptor unique = key_of(fd, 1);
        std::vector<std::uint8_t> r = buffer(it->second);
        ASSERT_EQ(isam_start(fd, &unique, 0, r.data(), ISAM_FIRST), 0) << *isam_error_of(fd);
        ASSERT_EQ(isam_read(fd, r.data(), ISAM_EQUAL | ISAM_LOCK), 0) << *isam_error_of(fd);
        ASSERT_EQ(std::string(r.begin(), r.begin() + kLength), it->second);
        if (remove) {
            ASSERT_EQ(isam_delete(fd), 0) << *isam_error_of(fd);
            alive.erase(it);
            return;
        }
        // Sometimes a new unique key, usually a new group.
        std::string moved = fresh_record(next_id);
        if (random() % 4 == 0) {
            ++next_id;
        } else {
            moved.replace(0, 8, it->first);
        }
        ASSERT_EQ(isam_rewrite(fd, buffer(moved).data()), 0) << *isam_error_of(fd);
        ASSERT_EQ(isam_release(fd), 0);
        alive.erase(it);
        alive[moved.substr(0, 8)] = moved;
    }

    // Scans one group by the duplicates key and compares the own records seen.
    void scan() {
        std::string group = "G00" + std::to_string(random() % kGroups);
        KeyDescriptor shared = key_of(fd, 2);
        std::vector<std::uint8_t> r = buffer(record_text(number, 0, 0, 0));
        std::copy(group.begin(), group.end(), r.begin() + 8);
        std::map<std::string, std::string> seen;
        std::string trace;
        if (isam_start(fd, &shared, 0, r.data(), ISAM_GTEQ) == 0) {
            while (isam_read(fd, r.data(), ISAM_NEXT) == 0) {
                std::string got(r.begin(), r.begin() + kLength);
                trace += got + "@" + std::to_string(*isam_recnum_of(fd)) + " ";
                if (group_of(got) != group) break;
                if (got[1] == '0' + number) seen[got.substr(0, 8)] = got;
            }
        }
        std::map<std::string, std::string> expected;
        for (const auto& [key, record] : alive) {
            if (group_of(record) == group) expected[key] = record;
        }
        ++scans;
        if (seen == expected) return;
        ++misses;
        log << "scan " << scans << " saw " << trace << "then error " << *isam_error_of(fd) << "\n";
        for (const auto& [key, record] : expected) {
            if (!seen.count(key))
                log << "scan " << scans << " of " << group << " missed " << record << "\n";
        }
        for (const auto& [key, record] : seen) {
            if (expected[key] != record)
                log << "scan " << scans << " of " << group << " saw " << record << "\n";
        }
    }

    void run(int count) {
        for (int i = 0; i < count && !::testing::Test::HasFatalFailure(); ++i) {
            int choice = static_cast<int>(random() % 10);
            if (alive.size() < 20 || choice < 3) {
                write();
            } else if (choice < 6) {
                change(false);
            } else if (choice < 7) {
                change(true);
            } else {
                scan();
            }
        }
    }
};

// Takes the checker's shared index byte, waiting while a writer holds the region.
void hold_shared_index(platform::File lock_file) {
    while (platform::try_lock(lock_file, kIndexRegion + kCheckerId, 1) != 0) {
    }
}

void run_checker(const std::string& base, std::ofstream& log) {
    platform::File lock_file = platform::kNoFile;
    ASSERT_EQ(platform::open_file(base + ".lck", platform::OpenMode::kCreateReadWrite, &lock_file),
              0);
    int checks = 0;
    while (!std::filesystem::exists(base + ".done")) {
        hold_shared_index(lock_file);
        CheckReport report = check_file(base);
        platform::unlock(lock_file, kIndexRegion + kCheckerId, 1);
        ++checks;
        for (const std::string& problem : report.problems)
            log << "check " << checks << ": " << problem << "\n";
        EXPECT_EQ(report.status, CheckStatus::kSound) << "check " << checks;
        platform::sleep_milliseconds(20);
    }
    log << "checks " << checks << "\n";
    platform::close_file(lock_file);
}

// One process of the stress; skipped unless started by the test below.
TEST(ScanStressRole, Run) {
    std::string role = environment("ORVO_SCAN_ROLE");
    if (role.empty()) GTEST_SKIP() << "started only by ScanStress";
    std::string base = environment("ORVO_SCAN_BASE");
    std::ofstream log(base + "." + role + ".log");
    isam_init();
    if (role == "check") return run_checker(base, log);
    int number = std::atoi(role.c_str());
    int fd = isam_open(base.c_str(), ISAM_INOUT);
    ASSERT_GE(fd, 0) << isam_last_error;
    Worker worker{number, fd, log, std::mt19937(std::random_device{}()), {}};
    worker.run(operations());
    log << "scans " << worker.scans << " misses " << worker.misses << "\n";
    EXPECT_EQ(worker.misses, 0);
    EXPECT_EQ(isam_close(fd), 0);
}

class ScanStress : public AccessTest {};

TEST_F(ScanStress, ScansSeeEveryUntouchedRecordWhileOthersWrite) {
    BuildSpec spec;
    spec.record_length = kLength;
    spec.keys = {char_key(0, 8, 0), char_key(KF_DUPLICATES, 4, 8)};
    create(spec);
    std::string program = self_path().string();
    auto start = [&](const std::string& role) {
        return "ORVO_SCAN_ROLE=" + role + " ORVO_SCAN_BASE=" + base + " " + program +
               " --gtest_filter=ScanStressRole.Run > " + base + "." + role + ".out 2>&1";
    };
    // The checker stops once the workers are done.
    std::string script = start("check") + " & checker=$!; workers=; ";
    for (int w = 0; w < kWorkers; ++w)
        script += start(std::to_string(w)) + " & workers=\"$workers $!\"; ";
    script += "wait $workers; touch " + base + ".done; wait $checker";
    ASSERT_EQ(std::system(script.c_str()), 0);
    std::vector<std::string> roles = {"check"};
    for (int w = 0; w < kWorkers; ++w) roles.push_back(std::to_string(w));
    for (const std::string& role : roles) {
        std::string log = text_of(base + "." + role + ".log");
        std::string output = text_of(base + "." + role + ".out");
        // A process that crashed or failed prints no pass line.
        if (output.find("[  PASSED  ] 1 test") == std::string::npos) {
            ADD_FAILURE() << role << ":\n" << log.substr(0, 4000) << output.substr(0, 4000);
        }
        std::remove((base + "." + role + ".log").c_str());
        std::remove((base + "." + role + ".out").c_str());
    }
    std::remove((base + ".done").c_str());
    CheckReport report = check_file(base);
    EXPECT_EQ(report.status, CheckStatus::kSound);
}

}  // namespace
}  // namespace isam::testing
