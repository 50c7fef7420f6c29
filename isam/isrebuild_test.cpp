/*
 * Damages small file sets on purpose, rebuilds them and checks what the engine then returns. The
 * fixture's make builds a set of 600 records with every tenth one deleted, and put overwrites
 * bytes behind the engine's back. Results are compared from two sides: slots reads the data file
 * directly, while through_key walks an index through the engine. The remaining tests cover locking
 * against other openers and the sets that are refused.
 */
#include "isam/isrebuild.h"

#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "isam/access_fixture.h"
#include "isam/isbytes.h"
#include "isam/islive.h"
#include "isam/issystem.h"
#include "platform/platform.h"

namespace isam::testing {
namespace {

constexpr std::uint32_t kLength = 16;
constexpr int kRecords = 600;

// Gives 5 + 5 + 6 = 16 characters, one field per key: 7 becomes 00007SEVEN000021. Different n give
// different values for keys 0 and 2, while key 1 has only two values.
std::string numbered(int n) {
    char text[kLength + 1];
    std::snprintf(text, sizeof text, "%05d%-5s%06d", n, n % 7 == 0 ? "SEVEN" : "OTHER", n * 3);
    return text;
}

class RebuildTest : public AccessTest {
protected:
    // Key 0 unique on bytes 0-4; key 1 on bytes 5-9 with duplicates and
    // compression; key 2 unique on bytes 10-15.
    void make(std::uint16_t file_flags = 0) {
        BuildSpec spec;
        spec.record_length = kLength;
        spec.file_flags = file_flags;
        spec.keys = {char_key(0, 5, 0),
                     char_key(KF_DUPLICATES | KF_DUP_COMPRESS | KF_LEAD_COMPRESS, 5, 5),
                     char_key(0, 6, 10)};
        create(spec);
        int fd = open();
        // In a fresh file record n gets number n, so its slot starts at (n - 1) * 17. The offsets
        // in the tests depend on this.
        for (int n = 1; n <= kRecords; ++n) ASSERT_EQ(write(fd, numbered(n)), 0);
        // Leaves 60 deleted slots: 10, 20 and so on up to 600, the last slot of the file.
        for (int n = 10; n <= kRecords; n += 10) {
            std::vector<std::uint8_t> r = rec(numbered(n));
            ASSERT_EQ(isam_read(fd, r.data(), ISAM_EQUAL), 0);
            ASSERT_EQ(isam_delete(fd), 0);
        }
        close(fd);
        ASSERT_EQ(check_file(base).status, CheckStatus::kSound);
    }

    std::string slurp(const std::string& path) {
        std::string text;
        EXPECT_EQ(platform::read_text_file(path, &text), 0);
        return text;
    }

    void put(const std::string& path, std::uint64_t offset, const std::string& bytes) {
        platform::File f = platform::kNoFile;
        ASSERT_EQ(platform::open_file(path, platform::OpenMode::kReadWrite, &f), 0);
        ASSERT_EQ(platform::write_at(f, offset, bytes.data(), bytes.size()), 0);
        platform::close_file(f);
    }

    // Every live slot of the data file, by record number.
    std::map<std::uint32_t, std::string> slots() {
        std::string data = slurp(base + ".dat");
        std::map<std::uint32_t, std::string> live;
        // Steps over 17-byte slots, the record plus its flag byte, where a newline marks a live
        // one. This holds for sets without a key mask.
        for (std::size_t at = 0; at + kLength < data.size(); at += kLength + 1) {
            if (data[at + kLength] == '\n') live[at / (kLength + 1) + 1] = data.substr(at, kLength);
        }
        return live;
    }

    // What a read through key number k (from 1, isam_keyinfo's numbering)
    // returns, by record number; every record must come once.
    std::map<std::uint32_t, std::string> through_key(int k) {
        int fd = open(ISAM_INPUT);
        KeyDescriptor key{};
        EXPECT_EQ(isam_keyinfo(fd, &key, k), 0);
        std::vector<std::uint8_t> r = rec("");
        EXPECT_EQ(isam_start(fd, &key, 0, r.data(), ISAM_FIRST), 0);
        std::map<std::uint32_t, std::string> seen;
        while (isam_read(fd, r.data(), ISAM_NEXT) == 0) {
            // The insertion fails if a record number comes up a second time, which shows a
            // duplicate entry in the index.
            EXPECT_TRUE(seen.emplace(*isam_recnum_of(fd), text(r, kLength)).second);
        }
        // Tells a scan that reached the end from one that an error cut short.
        EXPECT_EQ(*isam_error_of(fd), ISAM_EENDFILE);
        close(fd);
        return seen;
    }

    void TearDown() override {
        for (const char* suffix : {".dropped", ".rebuild.idx"})
            std::remove((base + suffix).c_str());
        AccessTest::TearDown();
    }
};

// Damage that a writer killed halfway leaves, and damage of other kinds:
// after the rebuild every index returns exactly the records the data file holds.
TEST_F(RebuildTest, IndexesReturnWhatTheDataFileHolds) {
    struct Damage {
        const char* what;
        const char* suffix;
        std::uint64_t offset;
        std::string bytes;
    };
    // With 17-byte slots the cases hit byte 10200, which makes a new record 601; byte 169, the
    // flag of deleted record 10; and byte 68, the start of record 5. The new texts use numbers
    // above 600, so no unique key collides and nothing may be dropped.
    const std::uint64_t slot = kLength + 1;
    const Damage cases[] = {
        {"a slot written beyond the dictionary's count", ".dat", kRecords * slot,
         numbered(9001) + "\n"},
        {"a live slot whose entries were never added", ".dat", 9 * slot + kLength, "\n"},
        {"a rewritten slot whose entries hold the old keys", ".dat", 4 * slot, numbered(7777)},
        {"a B-tree node overwritten", ".idx", 6 * 1024, std::string(1024, 'x')},
        {"the free lists lost", ".idx", kDictFreeRecordHead, std::string(8, '\0')},
    };
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.what);
        // Gives each case a fresh set within the one test.
        TearDown();
        SetUp();
        make();
        put(base + damage.suffix, damage.offset, damage.bytes);
        // Proves that the damage is real, so a sound result afterwards comes from the rebuild.
        ASSERT_NE(check_file(base).status, CheckStatus::kSound);
        RebuildReport report = rebuild_file(base);
        ASSERT_EQ(report.error, 0) << report.message;
        EXPECT_EQ(report.check.status, CheckStatus::kSound) << report.check.problems.front();
        EXPECT_TRUE(report.dropped.empty());
        std::map<std::uint32_t, std::string> held = slots();
        EXPECT_EQ(report.records, held.size());
        // None of the three keys leaves a record out here, so each index must return the same
        // records as the data file.
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(through_key(k), held) << "key " << k;
        EXPECT_FALSE(platform::file_exists(base + ".rebuild.idx"));
    }
}

TEST_F(RebuildTest, FreedNumbersAreReusedLowestFirstAndCountersMove) {
    make();
    std::string before = slurp(base + ".idx");
    RebuildReport report = rebuild_file(base);
    ASSERT_EQ(report.error, 0) << report.message;
    EXPECT_EQ(report.free_records, kRecords / 10);
    std::string after = slurp(base + ".idx");
    auto at = [](const std::string& s, std::size_t offset) {
        return load4(reinterpret_cast<const std::uint8_t*>(s.data()) + offset);
    };
    // The counter has to move, or a handle with cached nodes would go on using them after the
    // rebuild.
    EXPECT_NE(at(after, kDictChangeCounter), at(before, kDictChangeCounter));
    EXPECT_EQ(at(after, kDictUniqueId), at(before, kDictUniqueId));
    // Record 600 is deleted, yet the highest number still covers its slot.
    EXPECT_EQ(at(after, kDictHighestRecord), static_cast<std::uint32_t>(kRecords));
    // With 1024-byte nodes these are the last four bytes of the dictionary node, carried over from
    // the old file.
    EXPECT_EQ(after.substr(1020, 4), "kjsk");
    int fd = open();
    // The rebuild released 600 first and 10 last, so new records take 10 and then 20.
    ASSERT_EQ(write(fd, numbered(8000)), 0);
    EXPECT_EQ(*isam_recnum_of(fd), 10);
    ASSERT_EQ(write(fd, numbered(8001)), 0);
    EXPECT_EQ(*isam_recnum_of(fd), 20);
}

TEST_F(RebuildTest, CollidingRecordsAreListedKeptAsideAndFreed) {
    make();
    // Record 20 (deleted) comes back live with key 0 of record 3 and key 2 of
    // its own; record 30 comes back with a flag byte that means nothing.
    put(base + ".dat", 19 * (kLength + 1), numbered(3).substr(0, 10) + "999999\n");
    // Byte 29 * 17 + 16 = 509 is the flag byte of record 30.
    put(base + ".dat", 29 * (kLength + 1) + kLength, "\x07");
    RebuildReport report = rebuild_file(base);
    ASSERT_EQ(report.error, 0) << report.message;
    EXPECT_EQ(report.check.status, CheckStatus::kSound);
    ASSERT_EQ(report.dropped.size(), 2u);
    // Bad flag bytes are found while the slots are read, before any index is compared, so record
    // 30 is listed ahead of record 20.
    EXPECT_EQ(report.dropped[0].record, 30u);
    EXPECT_NE(report.dropped[0].reason.find("flag byte 7"), std::string::npos);
    EXPECT_EQ(report.dropped[1].record, 20u);
    EXPECT_NE(report.dropped[1].reason.find("index 0 is that of record 3"), std::string::npos);
    std::string kept = slurp(base + ".dropped");
    // The hex digits spell 00003OTHER, the part of the text that record 20 took from record 3.
    EXPECT_NE(kept.find("20\t30303030334f54484552"), std::string::npos) << kept;
    EXPECT_EQ(slots().count(20), 0u);
    EXPECT_EQ(through_key(1).at(3), numbered(3));
    // Records 20 and 30 were already among the 60 deleted ones, so dropping them brings the count
    // back to 60.
    EXPECT_EQ(report.free_records, kRecords / 10);
}

TEST_F(RebuildTest, RefusedWhileAnotherProgramHasTheFilesOpen) {
    make();
    int fd = open(ISAM_INPUT);
    RebuildReport report = rebuild_file(base);
    // The default wait is 0, so the rebuild gives up at once. After the close the same call
    // succeeds.
    EXPECT_EQ(report.error, ISAM_EFLOCKED);
    close(fd);
    EXPECT_EQ(rebuild_file(base).error, 0);
}

// An open that started while a rebuild held the set waits for it and then
// reads the new index file, not the one it first opened.
TEST_F(RebuildTest, AnOpenThatWaitedReadsTheNewIndexFile) {
    make();
    std::string sound = slurp(base + ".idx");
    std::string stale = slurp(base + ".idx");
    // The dictionary node stays intact, so the file looks usable at first, but an open that kept
    // reading it would find no key descriptions.
    std::fill(stale.begin() + 1024, stale.end(), '\0');  // no key descriptions, no trees
    {
        std::ofstream(base + ".stale", std::ios::binary) << stale;
        ASSERT_EQ(platform::rename_file(base + ".stale", base + ".idx"), 0);
    }
    // An optional lets the test release the lock midway with reset.
    std::optional<SetLock> lock;
    lock.emplace();
    ASSERT_EQ(hold_exclusive(*lock, base, 0), 0);
    int fd = -1;
    std::thread opener([&] { fd = isam_open(base.c_str(), ISAM_INPUT); });
    // Gives the thread time to open the stale file and start waiting for the lock. If it were
    // slower it would simply open the new file, and the test would pass without covering the wait.
    platform::sleep_milliseconds(200);
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the rename.
    std::ofstream(base + ".sound", std::ios::binary) << sound;
    ASSERT_EQ(platform::rename_file(base + ".sound", base + ".idx"), 0);
    lock.reset();
    // The thread writes fd, so it may be read only after the join.
    opener.join();
    ASSERT_GE(fd, 0);
    opened.push_back(fd);
    DictionaryInfo info{};
    ASSERT_EQ(isam_keyinfo(fd, &info, 0), 0);
    EXPECT_EQ(info.key_count, 3);
    // 600 records less the 60 deleted ones leaves 540.
    EXPECT_EQ(info.record_count, kRecords - kRecords / 10);
}

TEST_F(RebuildTest, FilesItDoesNotRebuild) {
    BuildSpec spec;
    spec.record_length = 8;
    // A nonzero maximum length makes the set variable-length, which is refused before the data
    // file is read.
    spec.max_length = 100;
    spec.keys = {char_key(0, 4, 0)};
    create(spec);
    RebuildReport report = rebuild_file(base);
    EXPECT_EQ(report.error, ISAM_EBADARG);
    EXPECT_NE(report.message.find("variable-length"), std::string::npos);
    EXPECT_EQ(rebuild_file(dir + "/missing").error, ENOENT);
    // A missing set must be noticed before the lock is taken, because locking would leave this
    // file behind.
    EXPECT_FALSE(platform::file_exists(dir + "/missing.lck"));
}

}  // namespace
}  // namespace isam::testing
