/*
 * Runs the platform layer against the real system: files in a temporary directory, locks between
 * opens and processes, threads and a shared library. The file tests share a fixture that creates
 * the directory and disarms injected faults around the test body. Fault tests arm the seam with
 * fail_call, make calls through the public functions, then compare the returned error and the
 * number of attempts. The two sync tests and the library test touch no files and so run without
 * the fixture.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace platform {
namespace {

namespace fs = std::filesystem;

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orvo-platform-XXXXXX").string();
        // mkdtemp replaces the X's inside the string itself, so the buffer must be writable and
        // dir_ is assigned after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        clear_faults();
    }
    void TearDown() override {
        // TearDown also runs when an ASSERT ended the body early, so a fault left armed there does
        // not reach the next test.
        clear_faults();
        fs::remove_all(dir_);
    }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    // The caller owns the descriptor and must close it. ASSERT cannot be used in a function that
    // returns a value, so a failed open is recorded and kNoFile goes back to the test.
    File open(const char* name, OpenMode mode) {
        File file = kNoFile;
        EXPECT_EQ(open_file(path(name), mode, &file), 0) << name;
        return file;
    }

    // The open mode does not truncate: writing "ab" over "wxyz" would leave "abyz". Use a fresh
    // name, or text at least as long as the old. A failing ASSERT leaves this helper, not the
    // calling test.
    void write_text(const char* name, const std::string& text) {
        const File file = open(name, OpenMode::kCreateReadWrite);
        ASSERT_EQ(write_at(file, 0, text.data(), text.size()), 0);
        ASSERT_EQ(close_file(file), 0);
    }

    std::string read_text(const char* name) {
        std::string text;
        EXPECT_EQ(read_text_file(path(name), &text), 0);
        return text;
    }

    fs::path dir_;
};

TEST_F(PlatformTest, ReadWriteAtOffsetsAndShortReadAtEnd) {
    const File file = open("data", OpenMode::kCreateReadWrite);
    ASSERT_EQ(write_at(file, 0, "head", 4), 0);
    // Leaves a gap at bytes 4 to 9, which the system reads back as zeros; the size becomes 10 + 4
    // = 14.
    ASSERT_EQ(write_at(file, 10, "tail", 4), 0);
    std::uint64_t size = 0;
    ASSERT_EQ(file_size(file, &size), 0);
    EXPECT_EQ(size, 14u);

    char buffer[32] = {};
    std::size_t done = 0;
    ASSERT_EQ(read_at(file, 0, buffer, 14, &done), 0);
    EXPECT_EQ(done, 14u);
    // The explicit length is needed because a string built from the bare literal would stop at the
    // first NUL, after "head".
    EXPECT_EQ(std::string(buffer, 14), std::string("head\0\0\0\0\0\0tail", 14));

    // Asks for 32 bytes where 2 remain: the first pass gets 2, the next gets 0 and ends the loop,
    // so a short read is success with a smaller count.
    ASSERT_EQ(read_at(file, 12, buffer, sizeof buffer, &done), 0);
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(std::string(buffer, 2), "il");
    ASSERT_EQ(read_at(file, 100, buffer, sizeof buffer, &done), 0);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(close_file(file), 0);
}

TEST_F(PlatformTest, OpenModesOnMissingAndExistingFiles) {
    // Any value other than kNoFile will do; it shows that a failed open overwrites the output.
    File file = 123;
    EXPECT_EQ(open_file(path("missing"), OpenMode::kReadOnly, &file), ENOENT);
    EXPECT_EQ(file, kNoFile);
    EXPECT_EQ(open_file(path("missing"), OpenMode::kReadWrite, &file), ENOENT);
    EXPECT_FALSE(file_exists(path("missing")));

    write_text("present", "abc");
    const File reader = open("present", OpenMode::kReadOnly);
    EXPECT_EQ(write_at(reader, 0, "x", 1), EBADF);
    EXPECT_EQ(close_file(reader), 0);
    EXPECT_EQ(read_text("present"), "abc");

    // A NUL would otherwise cut the path short and open another file.
    EXPECT_EQ(open_file(path("present") + std::string(1, '\0') + "x", OpenMode::kReadOnly, &file),
              EINVAL);
}

TEST_F(PlatformTest, AppendWritesAtTheEndWhateverTheOffset) {
    const File file = open("log", OpenMode::kAppend);
    ASSERT_EQ(write_at(file, 0, "one ", 4), 0);
    ASSERT_EQ(write_at(file, 0, "two", 3), 0);
    ASSERT_EQ(close_file(file), 0);
    // A second open starts with its own file position, so this shows that appending follows the
    // file's end and not the descriptor's history.
    const File again = open("log", OpenMode::kAppend);
    ASSERT_EQ(write_at(again, 0, " three", 6), 0);
    ASSERT_EQ(close_file(again), 0);
    EXPECT_EQ(read_text("log"), "one two three");
}

TEST_F(PlatformTest, PrivateAppendCreatesOwnerOnlyFile) {
    ASSERT_EQ(close_file(open("secret", OpenMode::kAppendPrivate)), 0);
    const fs::perms perms = fs::status(path("secret")).permissions();
    // The umask can only take permission bits away from the requested 0600, so group and others
    // get none whatever it is.
    EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PlatformTest, RenameReplacesAFileThatStaysOpen) {
    write_text("old", "old text");
    write_text("new", "new text");
    const File held = open("old", OpenMode::kReadOnly);
    EXPECT_TRUE(same_file(held, path("old")));
    ASSERT_EQ(rename_file(path("new"), path("old")), 0);
    // same_file compares device and inode: the descriptor keeps the old inode while the name now
    // leads to the one that was "new".
    EXPECT_FALSE(same_file(held, path("old")));  // still the replaced file
    char text[8] = {};
    std::size_t done = 0;
    ASSERT_EQ(read_at(held, 0, text, 3, &done), 0);
    EXPECT_EQ(std::string(text, done), "old");
    EXPECT_EQ(read_text("old"), "new text");
    EXPECT_FALSE(file_exists(path("new")));
    EXPECT_FALSE(same_file(held, path("absent")));
    EXPECT_EQ(rename_file(path("absent"), path("old")), ENOENT);
    EXPECT_EQ(close_file(held), 0);
}

TEST_F(PlatformTest, TextFileTimeExistenceAndRemoval) {
    std::string big;
    // Numbered lines make every part of the text different, so a lost, repeated or misplaced block
    // would show in the comparison.
    for (int i = 0; big.size() < 40000; ++i) big += "line " + std::to_string(i) + "\n";
    const std::int64_t before = now_seconds();
    write_text("big.ini", big);
    EXPECT_EQ(read_text("big.ini"), big);

    std::int64_t seconds = 0;
    ASSERT_EQ(modification_time(path("big.ini"), &seconds), 0);
    EXPECT_GE(seconds, before - 1);  // the file clock may trail by a tick
    EXPECT_LE(seconds, now_seconds());

    // The old content must be gone after a failed read, so that a caller cannot mistake it for the
    // file's text.
    std::string text = "stale";
    EXPECT_EQ(read_text_file(path("absent"), &text), ENOENT);
    EXPECT_EQ(text, "");
    EXPECT_EQ(modification_time(path("absent"), &seconds), ENOENT);
    EXPECT_TRUE(file_exists(path("big.ini")));
    EXPECT_EQ(remove_file(path("big.ini")), 0);
    EXPECT_FALSE(file_exists(path("big.ini")));
    EXPECT_EQ(remove_file(path("big.ini")), ENOENT);
}

TEST_F(PlatformTest, PathText) {
    // Only backslashes change; drive letters, doubled separators and trailing ones stay.
    // short_path returns its input as given, backslashes included.
    const struct {
        const char* given;
        const char* native;
    } cases[] = {
        {"", ""},
        {"plain.dat", "plain.dat"},
        {"db\\cust_c.dfn", "db/cust_c.dfn"},
        {"C:\\linc\\lincdb.ini", "C:/linc/lincdb.ini"},
        {"\\\\server\\share", "//server/share"},
        {"/already/native", "/already/native"},
        {"mixed/sep\\here\\", "mixed/sep/here/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(native_path(c.given), c.native) << c.given;
        EXPECT_EQ(short_path(c.given), c.given);
    }

    fs::create_directory(dir_ / "sub");
    write_text("sub/file", "x");
    // Mixes both separators in one path to show that the file functions translate it themselves,
    // without the caller using native_path.
    const std::string windows_style = dir_.string() + "\\sub\\file";
    EXPECT_TRUE(file_exists(windows_style));
    File file = kNoFile;
    ASSERT_EQ(open_file(windows_style, OpenMode::kReadOnly, &file), 0);
    EXPECT_EQ(close_file(file), 0);
}

TEST_F(PlatformTest, LocksBelongToOneOpenNotToTheProcess) {
    write_text("lock", "");
    const File first = open("lock", OpenMode::kReadWrite);
    const File second = open("lock", OpenMode::kReadWrite);

    // Covers bytes 100 to 109 of an empty file; a lock range may lie beyond the end of the file.
    ASSERT_EQ(try_lock(first, 100, 10), 0);
    EXPECT_EQ(try_lock(second, 105, 1), EAGAIN);
    // Bytes 90 to 109 are only partly taken, yet the whole request is refused.
    EXPECT_EQ(try_lock(second, 90, 20), EAGAIN);
    EXPECT_EQ(try_lock(second, 110, 5), 0);  // adjacent, not overlapping
    EXPECT_EQ(try_lock(first, 100, 10), 0);  // the holder itself is never refused

    // Closing a third open of the file must not drop the first one's lock.
    ASSERT_EQ(close_file(open("lock", OpenMode::kReadOnly)), 0);
    EXPECT_EQ(try_lock(second, 100, 1), EAGAIN);

    ASSERT_EQ(unlock(first, 100, 10), 0);
    EXPECT_EQ(try_lock(second, 100, 10), 0);

    // Checks the top of the 31-bit range: neighbouring bytes must stay distinct there, with the
    // offset neither cut nor turned negative.
    ASSERT_EQ(try_lock(first, 0x7FFFFFFE, 1), 0);
    EXPECT_EQ(try_lock(second, 0x7FFFFFFE, 1), EAGAIN);
    EXPECT_EQ(try_lock(second, 0x7FFFFFFF, 1), 0);
    EXPECT_EQ(try_lock(first, 0, 0), EINVAL);

    ASSERT_EQ(close_file(second), 0);
    EXPECT_EQ(try_lock(first, 100, 10), 0);  // second's locks went with it
    EXPECT_EQ(close_file(first), 0);
}

// Forks a child that opens the file itself and tries the range; true when the
// child saw the expected result.
bool child_sees(const std::string& file_path, std::uint32_t offset, int expected) {
    // The child must open the file anew. The descriptor inherited through fork shares the parent's
    // open file description, so a lock tried through it would not conflict with the parent's. The
    // child leaves by _exit, which skips the exit handlers and buffered output copied from the
    // parent.
    const pid_t child = ::fork();
    if (child == 0) {
        File file = kNoFile;
        int result = open_file(file_path, OpenMode::kReadWrite, &file);
        if (result == 0) result = try_lock(file, offset, 1);
        ::_exit(result == expected ? 0 : 1);
    }
    int status = 0;
    // The test for child > 0 comes first because fork gives -1 on failure, and waitpid would take
    // -1 as any child.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

TEST_F(PlatformTest, LockHeldByOneProcessBlocksAnother) {
    write_text("shared.lck", "");
    const File file = open("shared.lck", OpenMode::kReadWrite);
    ASSERT_EQ(try_lock(file, 0x40000001, 1), 0);
    EXPECT_TRUE(child_sees(path("shared.lck"), 0x40000001, EAGAIN));
    EXPECT_TRUE(child_sees(path("shared.lck"), 0x40000002, 0));
    // Both earlier children have been waited for, so no inherited copy of the descriptor keeps the
    // lock alive after this close.
    ASSERT_EQ(close_file(file), 0);
    EXPECT_TRUE(child_sees(path("shared.lck"), 0x40000001, 0));
}

TEST_F(PlatformTest, SeamFailsTheChosenReadOnceOrFromThenOn) {
    write_text("data", "0123456789");
    const File file = open("data", OpenMode::kReadOnly);
    char buffer[4];
    std::size_t done = 0;

    // The position counts from this call: the first read passes, the second fails, the third
    // passes again. A 4-byte read here is filled by one attempt, so reads and attempts match.
    fail_call(CallKind::kRead, 2, EIO);
    EXPECT_EQ(read_at(file, 0, buffer, 4, &done), 0);
    EXPECT_EQ(read_at(file, 0, buffer, 4, &done), EIO);
    EXPECT_EQ(read_at(file, 4, buffer, 4, &done), 0);
    EXPECT_EQ(std::string(buffer, done), "4567");
    EXPECT_EQ(calls_made(CallKind::kRead), 3);

    // The last argument makes the fault persist, so the second read fails as well.
    fail_call(CallKind::kRead, 1, ENOSPC, true);
    EXPECT_EQ(read_at(file, 0, buffer, 4, &done), ENOSPC);
    EXPECT_EQ(read_at(file, 0, buffer, 4, &done), ENOSPC);
    clear_faults();
    EXPECT_EQ(read_at(file, 0, buffer, 4, &done), 0);
    // clear_faults also resets the count, leaving just the read made after it.
    EXPECT_EQ(calls_made(CallKind::kRead), 1);
    EXPECT_EQ(close_file(file), 0);
}

TEST_F(PlatformTest, SeamFailsOpenWriteAndLock) {
    write_text("data", "abc");
    File file = 7;
    fail_call(CallKind::kOpen, 1, EMFILE);
    EXPECT_EQ(open_file(path("data"), OpenMode::kReadWrite, &file), EMFILE);
    EXPECT_EQ(file, kNoFile);

    file = open("data", OpenMode::kReadWrite);
    fail_call(CallKind::kWrite, 1, ENOSPC);
    EXPECT_EQ(write_at(file, 0, "xyz", 3), ENOSPC);
    // The injected error is returned before pwrite is reached, so the file must be unchanged.
    EXPECT_EQ(read_text("data"), "abc");
    EXPECT_EQ(write_at(file, 0, "xyz", 3), 0);

    fail_call(CallKind::kLock, 1, ENOLCK);
    EXPECT_EQ(try_lock(file, 0, 4), ENOLCK);
    EXPECT_EQ(try_lock(file, 0, 4), 0);
    EXPECT_EQ(unlock(file, 0, 4), 0);
    EXPECT_EQ(calls_made(CallKind::kLock), 2);  // unlock is not counted
    EXPECT_EQ(close_file(file), 0);
}

TEST_F(PlatformTest, InterruptedCallsAreRetried) {
    write_text("data", "abcdef");
    const File file = open("data", OpenMode::kReadWrite);
    char buffer[6];
    std::size_t done = 0;

    // The lambdas capture nothing and so convert to plain function pointers; the file is passed in
    // as an argument.
    const struct {
        CallKind kind;
        int (*call)(File);
    } cases[] = {
        {CallKind::kRead,
         [](File f) {
             char b[6];
             std::size_t n;
             return read_at(f, 0, b, 6, &n);
         }},
        {CallKind::kWrite, [](File f) { return write_at(f, 0, "ABCDEF", 6); }},
        {CallKind::kLock, [](File f) { return try_lock(f, 8, 1); }},
    };
    for (const auto& c : cases) {
        clear_faults();
        fail_call(c.kind, 1, EINTR);
        EXPECT_EQ(c.call(file), 0);
        EXPECT_EQ(calls_made(c.kind), 2);  // the interrupted attempt, then the real one
    }
    clear_faults();
    fail_call(CallKind::kOpen, 1, EINTR);
    File other = kNoFile;
    EXPECT_EQ(open_file(path("data"), OpenMode::kReadOnly, &other), 0);
    EXPECT_EQ(calls_made(CallKind::kOpen), 2);
    ASSERT_EQ(read_at(other, 0, buffer, 6, &done), 0);
    // The capitals come from the write case above, proving that its retry reached the file.
    EXPECT_EQ(std::string(buffer, done), "ABCDEF");
    EXPECT_EQ(close_file(other), 0);
    EXPECT_EQ(close_file(file), 0);
}

TEST(PlatformSync, MutexReleasedFromAnotherThread) {
    auto mutex = make_mutex();
    wait(*mutex);
    std::atomic<bool> waiter_in{false};
    std::thread waiter([&] {
        wait(*mutex);
        waiter_in = true;
    });
    // Gives the waiter time to get past the mutex if it wrongly could. A waiter that starts late
    // passes too, so a slow machine cannot cause a false failure.
    sleep_milliseconds(50);
    // EXPECT, not ASSERT: returning here would destroy a joinable std::thread, which terminates
    // the program.
    EXPECT_FALSE(waiter_in);
    // The mutex was taken on the main thread and is released on another, so it must not be tied to
    // an owner, as std::mutex is.
    std::thread([&] { release(*mutex); }).join();
    waiter.join();
    EXPECT_TRUE(waiter_in);
    release(*mutex);
}

TEST(PlatformSync, CriticalSectionReentersOnOneThread) {
    auto section = make_critical_section();
    enter(*section);
    enter(*section);
    std::atomic<bool> other_in{false};
    std::thread other([&] {
        enter(*section);
        other_in = true;
        leave(*section);
    });
    // Two enters need two leaves; after this one the count is still one and the other thread must
    // keep waiting.
    leave(*section);
    sleep_milliseconds(50);
    EXPECT_FALSE(other_in);  // still held once
    leave(*section);
    other.join();
    EXPECT_TRUE(other_in);
}

TEST(PlatformLibrary, LoadsAndFindsSymbols) {
    EXPECT_EQ(load_library("liborvo-no-such-library.so"), nullptr);
    void* library = load_library("libm.so.6");
    // Must stop the test on failure, since find_symbol answers null for a null library and the
    // later checks would mean nothing.
    ASSERT_NE(library, nullptr);
    EXPECT_NE(find_symbol(library, "cos"), nullptr);
    EXPECT_EQ(find_symbol(library, "orvo_no_such_symbol"), nullptr);
    unload_library(library);
}

}  // namespace
}  // namespace platform
