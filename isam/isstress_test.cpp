// Four processes (orvoisam exec) write, rewrite and delete their own records
// in one shared file at the same time; each checks every record it touches,
// and afterwards the file is sound and holds exactly the surviving records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "isam/access_fixture.h"

namespace isam::testing {
namespace {

constexpr int kWorkers = 4;
constexpr int kOperations = 2000;
constexpr std::size_t kLength = 16;

struct Step {
    std::string command;
    std::string expect;  // "ok", or "ok HEX" to compare the record read
};

// Records: bytes 0-7 a key unique to the worker, 8-11 a key shared by many
// records (duplicates), 12-15 data.
std::string record_text(int worker, int id, std::mt19937& random) {
    // "w%d%06d" gives 8 bytes while the worker is one digit and the id at most six: worker 2 with
    // id 17 gives "w2000017". The letter and random() % 7 leave each worker seven values of the
    // second key, such as "c003", so duplicates arise within a worker and not between workers.
    char text[64];
    std::snprintf(text, sizeof text, "w%d%06d%c%03u%04u", worker, id, 'a' + worker,
                  static_cast<unsigned>(random() % 7), static_cast<unsigned>(random() % 10000));
    return std::string(text, kLength);
}

std::string hex(const std::string& text) {
    std::string out;
    char pair[3];
    for (unsigned char c : text) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out;
}

// A worker's script, and the records it leaves, by key.
std::vector<Step> script(int worker, std::map<std::string, std::string>* alive) {
    // A fixed seed per worker repeats the same script on each run, while the workers still differ
    // from one another.
    std::mt19937 random(1234u + static_cast<unsigned>(worker));
    std::vector<Step> steps;
    int next_id = 0;
    for (int i = 0; i < kOperations; ++i) {
        int choice = static_cast<int>(random() % 10);
        // With fewer than five live records the step is a write, so the modulo and the iterator
        // below never meet an empty map. Otherwise 0-3 writes, 4-7 rewrites and 8-9 deletes.
        if (alive->size() < 5 || choice < 4) {
            // Ids are not reused after a delete, so a new key never collides with an earlier one
            // of this worker.
            std::string r = record_text(worker, next_id++, random);
            (*alive)[r.substr(0, 8)] = r;
            steps.push_back({"write " + hex(r), "ok"});
            continue;
        }
        auto it = alive->begin();
        std::advance(it, static_cast<long>(random() % alive->size()));
        // The delete below names no key and depends on this read having made the record current.
        // The expected reply is taken from the map before the map changes.
        steps.push_back({"read equal lock " + hex(it->first), "ok " + hex(it->second)});
        if (choice < 8) {
            // Id 0 is a filler: the next line puts the old key back over bytes 0-7, so the rewrite
            // changes the second key and the data but not the first key.
            std::string r = record_text(worker, 0, random);
            r.replace(0, 8, it->first);
            it->second = r;
            steps.push_back({"rewrite " + hex(r), "ok"});
            steps.push_back({"release", "ok"});
        } else {
            steps.push_back({"delete", "ok"});
            alive->erase(it);
        }
    }
    return steps;
}

std::filesystem::path tool_path() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "orvoisam";
}

class StressTest : public AccessTest {};

TEST_F(StressTest, TwoProcessesDrawIdsFourAndFive) {
    if (!std::filesystem::exists(tool_path())) GTEST_SKIP() << "orvoisam is not built";
    BuildSpec spec;
    spec.record_length = kLength;
    spec.keys = {char_key(0, 8, 0)};
    create(spec);
    int fd = open();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(look_up(fd)->lock_id, 4u);
    std::string child =
        "echo 'read first' | " + tool_path().string() + " exec " + base + " > " + dir + "/out";
    ASSERT_EQ(std::system(child.c_str()), 0);
    EXPECT_EQ(file_bytes(dir + "/out"),
              (std::vector<std::uint8_t>{'e', 'r', 'r', ' ', '1', '1', '0', '\n'}));
    // The lock file now holds 5 as four big-endian bytes: 4 went to this handle and 5 to the
    // child.
    EXPECT_EQ(file_bytes(base + ".lck"), (std::vector<std::uint8_t>{0, 0, 0, 5}));
    std::remove((dir + "/out").c_str());
}

// Fixed-length records, or compressed variable-length ones whose tails share
// fragment nodes through the space-class lists.
class FourProcesses : public StressTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(FourProcesses, OnOneFile) {
    if (!std::filesystem::exists(tool_path())) GTEST_SKIP() << "orvoisam is not built";
    BuildSpec spec;
    spec.record_length = kLength;
    spec.max_length = GetParam();
    spec.file_flags = GetParam() ? kFileCompress : 0;
    spec.keys = {char_key(0, 8, 0), char_key(KF_DUPLICATES, 4, 8)};
    create(spec);
    record_length = kLength;
    std::map<std::string, std::string> alive;
    std::vector<std::vector<Step>> scripts;
    std::string command;
    for (int w = 0; w < kWorkers; ++w) {
        std::map<std::string, std::string> own;
        scripts.push_back(script(w, &own));
        alive.insert(own.begin(), own.end());
        std::ofstream in(dir + "/in" + std::to_string(w));
        for (const Step& s : scripts.back()) in << s.command << "\n";
        command += tool_path().string() + " exec " + base + " --mode 0x8002 < " + dir + "/in" +
                   std::to_string(w) + " > " + dir + "/out" + std::to_string(w) + " & ";
    }
    // The trailing & starts the workers side by side in one shell. A bare wait returns 0 whatever
    // they returned, so a worker's failure shows in the comparison of its replies, not here.
    ASSERT_EQ(std::system((command + "wait").c_str()), 0);

    for (int w = 0; w < kWorkers; ++w) {
        std::ifstream out(dir + "/out" + std::to_string(w));
        std::string line;
        std::size_t done = 0;
        for (const Step& s : scripts[w]) {
            ASSERT_TRUE(std::getline(out, line)) << "worker " << w << " stopped at " << done;
            std::istringstream words(line);
            std::string status, number, record;
            words >> status >> number >> record;
            // A record is the third word of a reply and is cut to the 32 hex digits of the fixed
            // part. A shorter reply is compared by its status alone, so "err 110" becomes "err".
            std::string got =
                record.empty() ? status : status + " " + record.substr(0, 2 * kLength);
            ASSERT_EQ(got, s.expect)
                << "worker " << w << " step " << done << ": " << s.command << " -> " << line;
            ++done;
        }
        std::remove((dir + "/in" + std::to_string(w)).c_str());
        std::remove((dir + "/out" + std::to_string(w)).c_str());
    }
    std::string check = tool_path().string() + " check " + base + " > " + dir + "/check";
    EXPECT_EQ(std::system(check.c_str()), 0) << file_bytes(dir + "/check").size();
    std::remove((dir + "/check").c_str());

    int fd = open(ISAM_INPUT | ISAM_VARLEN);
    std::vector<std::string> survivors;
    std::vector<std::uint8_t> r(std::max<std::uint32_t>(kLength, GetParam()));
    for (int mode = ISAM_FIRST; isam_read(fd, r.data(), mode) == 0; mode = ISAM_NEXT) {
        survivors.emplace_back(r.begin(), r.begin() + kLength);
    }
    std::vector<std::string> expected;
    // The map runs in ascending order of the first key, and the FIRST/NEXT walk has to match that
    // order, not just the set of records.
    for (const auto& [key, value] : alive) expected.push_back(value);
    EXPECT_EQ(survivors, expected);
    close(fd);

    // The check notices a live record that lost its flag byte (its entries remain).
    std::vector<std::uint8_t> data = file_bytes(base + ".dat");
    std::size_t live = data.size();
    // A slot is 16 + 1 = 17 bytes, or 23 with the 6-byte tail pointer. Starting at 16, the loop
    // lands on flag bytes, at 16, 33 and 50 for the fixed form, and keeps the last live one.
    std::size_t slot = kLength + 1 + (GetParam() ? 6 : 0);
    for (std::size_t at = kLength; at < data.size(); at += slot) {
        if (data[at] == 0x0A) live = at;
    }
    ASSERT_LT(live, data.size());
    data[live] = 0;
    write_bytes(base + ".dat", data);
    EXPECT_NE(std::system(check.c_str()), 0);
    std::remove((dir + "/check").c_str());
}

INSTANTIATE_TEST_SUITE_P(FixedAndVariable, FourProcesses, ::testing::Values(0u, 1500u));

}  // namespace
}  // namespace isam::testing
