/*
 * Exercises opening, sharing, closing and key information on real files built through the
 * AccessTest fixture. Several tests remove or overwrite files between opens to provoke a
 * particular error, so they depend on the order of their steps. The last two run opens in threads,
 * one against failing opens of the same name and one against a held index lock.
 */
#include "isam/isopen.h"

#include <atomic>
#include <cerrno>
#include <thread>

#include "isam/access_fixture.h"
#include "isam/isbytes.h"
#include "isam/isdict.h"

namespace isam::testing {
namespace {

class OpenTest : public AccessTest {
protected:
    // The first key covers bytes 0 to 3 and the second, with duplicates, bytes 4 to 7, so a record
    // such as "aaaa0001" fills both.
    void create_keyed(std::uint16_t flags = 0, bool zero_part = false) {
        BuildSpec spec;
        spec.record_length = 12;
        spec.file_flags = flags;
        spec.zero_part_first = zero_part;
        spec.keys = {char_key(0, 4, 0), char_key(KF_DUPLICATES, 4, 4)};
        create(spec);
    }
};

TEST_F(OpenTest, HandlesOnOneNameShareFilesUntilTheLastClose) {
    create_keyed();
    int first = open();
    int second = open();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(look_up(first)->shared, look_up(second)->shared);
    EXPECT_EQ(look_up(first)->index_fd, look_up(second)->index_fd);
    ASSERT_EQ(write(first, "aaaa0001"), 0);
    EXPECT_EQ(*isam_recnum_of(first), 1);
    // The current record number belongs to the handle, although the files are shared.
    EXPECT_NE(isam_recnum_of(first), isam_recnum_of(second));
    // The write and reads through the second handle show that this close left the shared
    // descriptors open.
    close(first);
    ASSERT_EQ(write(second, "bbbb0002"), 0);
    EXPECT_EQ(read(second, ISAM_FIRST, 8), "aaaa0001");
    EXPECT_EQ(read(second, ISAM_NEXT, 8), "bbbb0002");
    // Another form of the same name gets its own descriptors.
    base = dir + "//f";
    int other = open();
    ASSERT_GE(other, 0);
    EXPECT_NE(look_up(other)->shared, look_up(second)->shared);
    EXPECT_EQ(read(other, ISAM_LAST, 8), "bbbb0002");
}

TEST_F(OpenTest, TableGrowsByTenAndReusesTheLowestSlot) {
    create_keyed();
    std::vector<int> fds;
    // Ten handles fill slots 0 to 9; the eleventh makes the table grow and gets 10.
    for (int i = 0; i < 11; ++i) fds.push_back(open());
    EXPECT_EQ(fds.front(), 0);
    EXPECT_EQ(fds.back(), 10);
    EXPECT_EQ(open_file_table().slots.size() % 10, 0u);
    // A lower bound, because the table belongs to the process and may have grown in an earlier
    // test.
    EXPECT_GE(open_file_table().slots.size(), 20u);
    close(3);
    EXPECT_EQ(open(), 3);
}

TEST_F(OpenTest, KeyInfoWithAZeroPartDescription) {
    create_keyed(0, true);
    int fd = open();
    ASSERT_GE(fd, 0);
    for (const char* r : {"cccc", "aaaa", "bbbb"}) ASSERT_EQ(write(fd, r), 0);
    DictionaryInfo info{};
    ASSERT_EQ(isam_keyinfo(fd, &info, 0), 0);
    EXPECT_EQ(info.key_count, 3);
    EXPECT_EQ(info.record_length, 12);
    EXPECT_EQ(info.node_size, 1024);
    EXPECT_EQ(info.record_count, 3);
    KeyDescriptor key{};
    // Preset to a value other than 0, so the check below shows that the query wrote the field.
    key.part_count = 9;
    ASSERT_EQ(isam_keyinfo(fd, &key, 1), 0);
    EXPECT_EQ(key.part_count, 0);
    ASSERT_EQ(isam_keyinfo(fd, &key, 3), 0);
    EXPECT_EQ(key.parts[0].start, 4);
    EXPECT_EQ(key.flags & KF_DUPLICATES, KF_DUPLICATES);
    KeyDescriptor untouched{};
    untouched.part_count = 7;
    EXPECT_EQ(isam_keyinfo(fd, &untouched, 4), -1);
    EXPECT_EQ(isam_last_error, ISAM_EBADARG);
    EXPECT_EQ(untouched.part_count, 7);
    // Record-number order is the natural order of such a file.
    close(fd);
    fd = open();
    // The records come back as written, cccc before aaaa, and the first read next returns record 1
    // itself.
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "cccc");
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "aaaa");
}

TEST_F(OpenTest, VariableLengthFilesNeedTheRequestUnlessCompressed) {
    BuildSpec spec;
    spec.record_length = 8;
    spec.max_length = 100;
    spec.keys = {char_key(0, 4, 0)};
    create(spec);
    EXPECT_EQ(open(ISAM_INPUT), -1);
    EXPECT_EQ(isam_last_error, ISAM_EBADARG);
    EXPECT_EQ(errno, ISAM_EBADARG);
    // Both modes carry the variable-length request, so the maximum length of 100 is accepted.
    for (std::int32_t mode : {0x8001, 0x8002}) {
        int fd = open(mode);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(look_up(fd)->mode & kVariableLength);
        close(fd);
    }
    // Starts again with a fresh fixture, as the second file is created under the same base.
    TearDown();
    SetUp();
    // The flag stored in the file brings in variable mode, so a plain input open succeeds here.
    spec.file_flags = kFileCompress;
    create(spec);
    int fd = open(ISAM_INPUT);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(look_up(fd)->mode & kCompressedMode, kCompressedMode);
    close(fd);
    // A maximum length of 32512 or more is a bad file.
    std::vector<std::uint8_t> bytes = file_bytes(base + ".idx");
    store2(bytes.data() + kDictMaxLength, 32512);
    write_bytes(base + ".idx", bytes);
    EXPECT_EQ(open(0x8002), -1);
    EXPECT_EQ(isam_last_error, ISAM_EBADFILE);
}

TEST_F(OpenTest, MissingFilesAndRedirection) {
    EXPECT_EQ(open(), -1);
    EXPECT_EQ(isam_last_error, ENOENT);
    create_keyed();
    // The index still opens, so this open fails halfway and has to be undone.
    std::remove((base + ".dat").c_str());
    EXPECT_EQ(open(), -1);
    EXPECT_EQ(isam_last_error, ENOENT);
    TearDown();
    SetUp();
    BuildSpec index_only;
    index_only.keys = {char_key(0, 6, 0)};
    create(index_only);
    std::string target = base;
    base = dir + "/alias";
    std::vector<std::uint8_t> line(target.begin(), target.end());
    // The line end must not become part of the redirected base.
    line.push_back('\r');
    line.push_back('\n');
    write_bytes(base + ".lnk", line);
    int fd = open();
    ASSERT_GE(fd, 0) << isam_last_error;
    EXPECT_EQ(look_up(fd)->data_fd, platform::kNoFile);
    close(fd);
    std::remove((base + ".lnk").c_str());
    std::remove((base + ".lck").c_str());
    base = target;
}

TEST_F(OpenTest, OpensRacingAFailedOpenFailToo) {
    create_keyed();
    std::remove((base + ".dat").c_str());
    // An open that fails must not hand its half-opened descriptors to an
    // open of the same name that runs meanwhile.
    std::atomic<int> other_results{0};
    auto opens = [&] {
        for (int i = 0; i < 200; ++i) {
            int fd = isam_open(base.c_str(), ISAM_INOUT);
            if (fd >= 0) isam_close(fd);
            // Counts a success as well as an error other than the missing file; using another
            // open's closed descriptor could show up as either. errno is kept per thread, so the
            // two loops do not disturb each other.
            if (fd >= 0 || errno != ENOENT) ++other_results;
        }
    };
    std::thread a(opens);
    std::thread b(opens);
    a.join();
    b.join();
    EXPECT_EQ(other_results.load(), 0);
}

// While another process holds the exclusive index lock its dictionary write
// may be half done; an open waits for the lock before it reads the dictionary.
TEST_F(OpenTest, OpenReadsTheDictionaryUnderTheIndexLock) {
    create_keyed();
    platform::File writer = platform::kNoFile;
    ASSERT_EQ(platform::open_file(base + ".lck", platform::OpenMode::kCreateReadWrite, &writer), 0);
    ASSERT_EQ(platform::try_lock(writer, 0x20000000, 0x20000000), 0);
    std::vector<std::uint8_t> sound = file_bytes(base + ".idx");
    std::vector<std::uint8_t> torn = sound;
    // A stored 0 decodes to a node size of 1, which read_header rejects, so an open that did not
    // wait for the lock would fail.
    store2(torn.data() + kDictNodeSizeLess1, 0);
    write_bytes(base + ".idx", torn);
    int fd = -1;
    std::thread opener([&] { fd = isam_open(base.c_str(), ISAM_INOUT); });
    // Gives the opener time to reach the lock. If it starts later it finds the sound bytes, so
    // slowness cannot fail the test.
    platform::sleep_milliseconds(200);
    write_bytes(base + ".idx", sound);
    // Unlocked after the sound bytes are back, the order a real writer has to keep.
    ASSERT_EQ(platform::unlock(writer, 0x20000000, 0x20000000), 0);
    opener.join();
    EXPECT_GE(fd, 0) << isam_last_error;
    // Handed to the fixture's list, since this open bypassed its helper.
    if (fd >= 0) opened.push_back(fd);
    platform::close_file(writer);
}

}  // namespace
}  // namespace isam::testing
