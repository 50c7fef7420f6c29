// The Windows back end under Wine: UTF-8 paths with spaces and non-ASCII
// letters, locks held per open handle (also against another process),
// read-only and deleted files, the fault seam, the mutex and DLLs.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// "Données ünd Ärger" in UTF-8, with spaces.
constexpr const char* kFolderName =
    "Donn\xc3\xa9"
    "es \xc3\xbcnd \xc3\x84rger";

// Gives each test its own folder, whose name has spaces and non-ASCII letters, and clears the
// faults before and after, so that a fault left by a failed test cannot fire in the next one.
class Win32Test : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs apart. The child process of the lock test goes through SetUp
        // and TearDown too, and so makes and removes a folder of its own, not its parent's.
        const fs::path base =
            fs::temp_directory_path() / ("orvo-win32-" + std::to_string(::GetCurrentProcessId()));
        dir_ = (base.string() + "\\") + kFolderName;
        fs::create_directories(fs::u8path(dir_));
        clear_faults();
    }
    void TearDown() override {
        clear_faults();
        std::error_code ignored;
        // dir_ is the inner folder, so its parent is removed to take both levels away. With the
        // error_code overload a failed removal does not throw.
        fs::remove_all(fs::u8path(dir_).parent_path(), ignored);
    }
    std::string path(const char* name) const { return dir_ + "\\" + name; }
    // A failed open is recorded but does not stop the test, which then goes on with kNoFile. The
    // caller closes the file.
    File open(const char* name, OpenMode mode) {
        File file = kNoFile;
        EXPECT_EQ(open_file(path(name), mode, &file), 0) << name;
        return file;
    }

    std::string dir_;
};

TEST_F(Win32Test, FilesByOffsetUnderANonAsciiFolderWithSpaces) {
    const File file = open("f\xc3\xbcr alle.dat", OpenMode::kCreateReadWrite);
    ASSERT_EQ(write_at(file, 0, "head", 4), 0);
    // Bytes 4 to 9 are never written and must read back as six zeros, so the size is 10 + 4 = 14.
    ASSERT_EQ(write_at(file, 10, "tail", 4), 0);
    std::uint64_t size = 0;
    ASSERT_EQ(file_size(file, &size), 0);
    EXPECT_EQ(size, 14u);
    char buffer[32] = {};
    std::size_t done = 0;
    ASSERT_EQ(read_at(file, 0, buffer, sizeof buffer, &done), 0);
    // The explicit length 14 is needed because the literal holds NULs; without it the string would
    // end after "head".
    EXPECT_EQ(std::string(buffer, done), std::string("head\0\0\0\0\0\0tail", 14));
    // Reading past the end is no error: read_at turns ERROR_HANDLE_EOF into success with zero
    // bytes.
    ASSERT_EQ(read_at(file, 100, buffer, sizeof buffer, &done), 0);
    EXPECT_EQ(done, 0u);
    // No mappings here: the engine reads with ReadFile.
    Mapping mapping;
    EXPECT_EQ(map_file(file, &mapping), ENOSYS);
    EXPECT_EQ(mapping.base, nullptr);
    ASSERT_EQ(close_file(file), 0);

    // The same file by its UTF-8 name through the system's own wide-character calls.
    EXPECT_TRUE(fs::exists(fs::u8path(path("f\xc3\xbcr alle.dat"))));
    std::int64_t seconds = 0;
    ASSERT_EQ(modification_time(path("f\xc3\xbcr alle.dat"), &seconds), 0);
    EXPECT_LE(std::abs(seconds - now_seconds()), 5);
    std::string text;
    ASSERT_EQ(read_text_file(path("f\xc3\xbcr alle.dat"), &text), 0);
    EXPECT_EQ(text.size(), 14u);
    EXPECT_EQ(remove_file(path("f\xc3\xbcr alle.dat")), 0);
    EXPECT_FALSE(file_exists(path("f\xc3\xbcr alle.dat")));
}

TEST_F(Win32Test, OpenModesAndErrors) {
    // Any value but kNoFile will do here: it shows that a failed open resets the output.
    File file = 123;
    EXPECT_EQ(open_file(path("missing"), OpenMode::kReadOnly, &file), ENOENT);
    EXPECT_EQ(file, kNoFile);
    // OPEN_ALWAYS creates a missing file but not a missing folder, and ERROR_PATH_NOT_FOUND maps
    // to ENOENT as well.
    EXPECT_EQ(open_file(path("no folder\\x"), OpenMode::kCreateReadWrite, &file), ENOENT);
    // The length 3 carries the NUL into the path, which system_path refuses before Windows could
    // open plain "a".
    EXPECT_EQ(open_file(std::string("a\0b", 3), OpenMode::kReadOnly, &file), EINVAL);

    // Append mode writes at the end whatever the offset.
    file = open("log", OpenMode::kAppend);
    ASSERT_EQ(write_at(file, 0, "one ", 4), 0);
    // Offset 0 again: on an ordinary handle this would overwrite the first three bytes and leave
    // "two ".
    ASSERT_EQ(write_at(file, 0, "two", 3), 0);
    ASSERT_EQ(close_file(file), 0);
    std::string text;
    ASSERT_EQ(read_text_file(path("log"), &text), 0);
    EXPECT_EQ(text, "one two");

    // A file opened read-only refuses writes. (The read-only attribute itself
    // cannot be tried here: Wine maps it to permission bits, which root passes.)
    file = open("log", OpenMode::kReadOnly);
    EXPECT_EQ(write_at(file, 0, "x", 1), EACCES);
    EXPECT_EQ(close_file(file), 0);
}

TEST_F(Win32Test, AFileDeletedWhileOpenStaysReadableThroughItsHandle) {
    const File file = open("gone", OpenMode::kCreateReadWrite);
    ASSERT_EQ(write_at(file, 0, "still here", 10), 0);
    // This succeeds with the handle still open because open_file shares delete access. The name is
    // checked only after close_file, since Windows may keep it until the last handle closes.
    EXPECT_EQ(remove_file(path("gone")), 0);
    char buffer[16] = {};
    std::size_t done = 0;
    ASSERT_EQ(read_at(file, 0, buffer, sizeof buffer, &done), 0);
    EXPECT_EQ(std::string(buffer, done), "still here");
    EXPECT_EQ(close_file(file), 0);
    EXPECT_FALSE(file_exists(path("gone")));
}

TEST_F(Win32Test, PathText) {
    EXPECT_EQ(native_path("C:/data/linc/x.idx"), "C:\\data\\linc\\x.idx");
    EXPECT_EQ(native_path("\\\\server\\share/db"), "\\\\server\\share\\db");
    // A long name has a short form without spaces that names the same folder.
    const std::string shorter = short_path(dir_);
    EXPECT_EQ(shorter.find(' '), std::string::npos) << shorter;
    EXPECT_TRUE(file_exists(shorter));
    EXPECT_EQ(short_path(path("missing")), path("missing"));
    // Drive-letter paths with forward slashes open too.
    const File file = open("slashes", OpenMode::kCreateReadWrite);
    ASSERT_EQ(close_file(file), 0);
    std::string forward = path("slashes");
    for (char& c : forward) {
        if (c == '\\') c = '/';
    }
    // file_exists turns the slashes back through system_path before it asks Windows.
    EXPECT_TRUE(file_exists(forward));
    ASSERT_EQ(forward[1], ':');
}

TEST_F(Win32Test, LocksBelongToOneHandleAndBehaveAsOnPosix) {
    const File one = open("f.lck", OpenMode::kCreateReadWrite);
    // A second handle in the same process conflicts like another program's would, because Windows
    // ties byte-range locks to the handle.
    const File two = open("f.lck", OpenMode::kReadWrite);
    EXPECT_EQ(try_lock(one, 0x7FFFFFFF, 1), 0);
    EXPECT_EQ(try_lock(two, 0x7FFFFFFF, 1), EAGAIN);
    EXPECT_EQ(try_lock(one, 0x7FFFFFFF, 1), 0);   // held already: no stacking
    // The range ends at 0x80000000 and its last byte is already held, so lock_gaps locks only the
    // 15 bytes from 0x7FFFFFF0. Asking Windows for all 16 would conflict with the handle's own
    // lock.
    EXPECT_EQ(try_lock(one, 0x7FFFFFF0, 16), 0);  // overlapping its own: only the gap
    EXPECT_EQ(try_lock(two, 0x7FFFFFF5, 1), EAGAIN);
    // The 16 bytes are two OS locks by now, of 15 bytes and 1, and unlock_range frees each exactly
    // as it was taken.
    EXPECT_EQ(unlock(one, 0x7FFFFFF0, 16), 0);  // one unlock frees all of it
    EXPECT_EQ(try_lock(two, 0x7FFFFFF0, 16), 0);
    EXPECT_EQ(try_lock(one, 100, 0), EINVAL);
    EXPECT_EQ(unlock(one, 200, 1), 0);  // never held

    // Part of a range freed leaves the rest held.
    EXPECT_EQ(try_lock(one, 1000, 10), 0);
    // The OS lock on 1000 to 1009 is freed whole, then 1000 to 1003 and 1006 to 1009 are locked
    // again. The checks below probe the freed middle and both outer parts.
    EXPECT_EQ(unlock(one, 1004, 2), 0);
    EXPECT_EQ(try_lock(two, 1004, 2), 0);
    EXPECT_EQ(try_lock(two, 1000, 1), EAGAIN);
    EXPECT_EQ(try_lock(two, 1009, 1), EAGAIN);

    // Closing one handle frees its locks and leaves the other's.
    EXPECT_EQ(close_file(one), 0);
    // Windows may reuse the closed handle's value here. close_file has dropped the old ranges, or
    // try_lock would take them for held and succeed without an OS lock.
    const File three = open("f.lck", OpenMode::kReadWrite);
    EXPECT_EQ(try_lock(three, 1000, 1), 0);
    EXPECT_EQ(try_lock(three, 0x7FFFFFF0, 1), EAGAIN);
    EXPECT_EQ(close_file(two), 0);
    EXPECT_EQ(close_file(three), 0);
}

// The child half of the next test: holds a lock until told to let go.
TEST_F(Win32Test, ChildHoldsALock) {
    const std::string lock_path = environment("ORVO_WIN32_CHILD_LOCK");
    if (lock_path.empty()) GTEST_SKIP() << "run by ALockHeldInAnotherProcessBlocks";
    File file = kNoFile;
    ASSERT_EQ(open_file(lock_path, OpenMode::kReadWrite, &file), 0);
    // The lock must come before the marker file, which the parent takes as proof that the lock is
    // held.
    ASSERT_EQ(try_lock(file, 0x40000000, 1), 0);
    File marker = kNoFile;
    ASSERT_EQ(open_file(lock_path + ".held", OpenMode::kCreateReadWrite, &marker), 0);
    close_file(marker);
    // Waits about ten seconds at most, so the child ends even if the parent never answers.
    for (int i = 0; i < 1000 && !file_exists(lock_path + ".done"); ++i) sleep_milliseconds(10);
    close_file(file);
}

TEST_F(Win32Test, ALockHeldInAnotherProcessBlocks) {
    const File file = open("p.lck", OpenMode::kCreateReadWrite);
    // Set before the child starts, because a process gets its environment when it is created.
    ASSERT_EQ(set_environment("ORVO_WIN32_CHILD_LOCK", path("p.lck").c_str()), 0);
    // short_path is linked into this program, so its address yields the test program's own path.
    const std::string self = module_path(reinterpret_cast<const void*>(&short_path));
    // The outer pair of quotes is for the command interpreter, which strips it and leaves the
    // quoted program path intact.
    const std::string command =
        "\"\"" + self + "\" --gtest_filter=Win32Test.ChildHoldsALock > NUL\"";
    // std::system returns only when the child ends, so it needs a thread of its own while this one
    // tests the lock.
    std::thread child([&] { EXPECT_EQ(std::system(command.c_str()), 0) << command; });
    for (int i = 0; i < 1000 && !file_exists(path("p.lck.held")); ++i) sleep_milliseconds(10);
    // Not an ASSERT: returning here would destroy a joinable thread, which terminates the program.
    EXPECT_TRUE(file_exists(path("p.lck.held")));
    EXPECT_EQ(try_lock(file, 0x40000000, 1), EAGAIN);
    close_file(open("p.lck.done", OpenMode::kCreateReadWrite));
    // Once joined, the child has exited and its lock is gone, so the last try_lock must succeed.
    child.join();
    set_environment("ORVO_WIN32_CHILD_LOCK", nullptr);
    EXPECT_EQ(try_lock(file, 0x40000000, 1), 0);
    EXPECT_EQ(close_file(file), 0);
}

TEST_F(Win32Test, SeamFailsOpenReadWriteAndLockAndRetriesInterrupts) {
    const File file = open("s", OpenMode::kCreateReadWrite);
    fail_call(CallKind::kWrite, 1, ENOSPC);
    // The injected error is returned before WriteFile is called, and only once, so the same write
    // then succeeds.
    EXPECT_EQ(write_at(file, 0, "abc", 3), ENOSPC);
    EXPECT_EQ(write_at(file, 0, "abc", 3), 0);
    fail_call(CallKind::kRead, 1, EINTR);
    char buffer[4] = {};
    std::size_t done = 0;
    // robust swallows the EINTR and goes round again, so the caller sees a complete read. Each
    // round asks the seam, which is why more than one read is counted below.
    EXPECT_EQ(read_at(file, 0, buffer, 3, &done), 0);
    EXPECT_EQ(done, 3u);
    fail_call(CallKind::kLock, 1, EIO);
    EXPECT_EQ(try_lock(file, 5, 1), EIO);
    EXPECT_EQ(try_lock(file, 5, 1), 0);
    fail_call(CallKind::kOpen, 1, EMFILE);
    File other = kNoFile;
    EXPECT_EQ(open_file(path("s"), OpenMode::kReadOnly, &other), EMFILE);
    EXPECT_GT(calls_made(CallKind::kRead), 1);
    EXPECT_EQ(close_file(file), 0);
}

TEST(Win32Sync, MutexReleasedFromAnotherThreadAndSectionReenters) {
    auto mutex = make_mutex();
    wait(*mutex);
    std::atomic<bool> taken{false};
    std::thread releaser([&] { release(*mutex); });
    // Joined before the taker starts, so the taker can only get in through a release made by
    // another thread.
    releaser.join();
    std::thread taker([&] {
        wait(*mutex);
        taken = true;
        release(*mutex);
    });
    taker.join();
    EXPECT_TRUE(taken);

    auto section = make_critical_section();
    enter(*section);
    // The owning thread may enter again without blocking, but each enter needs its own leave.
    enter(*section);
    leave(*section);
    leave(*section);
}

TEST(Win32Library, LoadsFindsAndNamesModules) {
    void* kernel = load_library("kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    EXPECT_NE(find_symbol(kernel, "GetTickCount"), nullptr);
    EXPECT_EQ(find_symbol(kernel, "NoSuchCall"), nullptr);
    unload_library(kernel);
    EXPECT_EQ(load_library("no-such-library.dll"), nullptr);
    const std::string self = module_path(reinterpret_cast<const void*>(&short_path));
    EXPECT_NE(self.find("platform_win32_test.exe"), std::string::npos) << self;
    EXPECT_LT(peak_resident_bytes(), std::uint64_t{1} << 34);
    EXPECT_GT(peak_resident_bytes(), 0u);
    ASSERT_EQ(set_environment("ORVO_WIN32_VALUE", "\xc3\xa9t\xc3\xa9"), 0);
    EXPECT_EQ(environment("ORVO_WIN32_VALUE"), "\xc3\xa9t\xc3\xa9");
    // Checks the C runtime's copy, while environment above reads the system's block;
    // set_environment has to reach both.
    EXPECT_STREQ(std::getenv("ORVO_WIN32_VALUE") ? "set" : "unset", "set");
    ASSERT_EQ(set_environment("ORVO_WIN32_VALUE", nullptr), 0);
    EXPECT_EQ(environment("ORVO_WIN32_VALUE"), "");
}

}  // namespace
}  // namespace platform
