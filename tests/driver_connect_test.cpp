// Connections, transactions and the trace file, driven through the test host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/fixture/files.h"
#include "tests/host.h"

namespace {

using host::driver;

// The two texts differ only in their opening, and one connect can report both, so the tests
// compare whole lists of messages.
constexpr char kMissingDate[] = "Invalid or missing date format (0-2) using default (2)";
constexpr char kBadDate[] = "Invalid date format (0-2) using default (2)";

// Binary mode keeps line ends as written. A file that cannot be opened reads as an empty text,
// which the searches on it then report.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const host::Diagnostic& d : host::diagnostics()) out.push_back(d.message);
    return out;
}

// Each test gets a temporary folder with an empty lincdb.ini, enough for a connect to succeed.
// Diagnostics are gathered by the host for the whole process, so they are cleared before each test
// and between the cases of a loop.
class Connect : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(driver().library, nullptr);
        host::clear();
        fixture::write_file(folder.path.string() + "/lincdb.ini", "");
    }
    std::string ini() const { return "INI=" + folder.path.string(); }
    // The completed string names the folder by its short path (Windows 8.3 names).
    std::string short_ini() const { return "INI=" + platform::short_path(folder.path.string()); }

    fixture::TempDir folder;
};

TEST_F(Connect, IniAbsentOrEmptyIsRefused) {
    for (const char* attributes : {"", "DATE=1", "INI=;DATE=1"}) {
        host::clear();
        // The handle 5 is just a mark: the driver must hand it back with the diagnostic, and it
        // must not be used as a pointer.
        host::Connection c(reinterpret_cast<SqiHostHandle>(5));
        EXPECT_EQ(c.connect(attributes), SQI_ERROR) << attributes;
        ASSERT_EQ(host::diagnostics().size(), 1u) << attributes;
        EXPECT_EQ(host::diagnostics()[0].message, "INI missing from connection string");
        EXPECT_EQ(host::diagnostics()[0].sqlstate, "HY000");
        EXPECT_EQ(host::diagnostics()[0].handle, reinterpret_cast<SqiHostHandle>(5));
    }
}

TEST_F(Connect, MissingIniFileFailsAndARetrySucceedsOnceItExists) {
    const std::string empty_folder = folder.path.string() + "/later";
    std::filesystem::create_directory(empty_folder);
    // One connection object serves both attempts, so the failed connect must leave the handle fit
    // for another try.
    host::Connection c;
    EXPECT_EQ(c.connect("INI=" + empty_folder + ";DATE=1"), SQI_ERROR);
    EXPECT_EQ(messages(), std::vector<std::string>{"INI file missing or locked"});
    fixture::write_file(empty_folder + "/lincdb.ini", "");
    host::clear();
    EXPECT_EQ(c.connect("INI=" + empty_folder + ";DATE=1"), SQI_SUCCESS);
    EXPECT_TRUE(host::diagnostics().empty());
}

TEST_F(Connect, AnIniFileThatCannotBeReadIsRefused) {
    const std::string other = folder.path.string() + "/folder";
    // Here lincdb.ini is a folder: the name exists, but it cannot be read as a file, and that has
    // to give the same message as a missing one.
    std::filesystem::create_directories(other + "/lincdb.ini");
    host::Connection c;
    EXPECT_EQ(c.connect("INI=" + other + ";DATE=1"), SQI_ERROR);
    EXPECT_EQ(messages(), std::vector<std::string>{"INI file missing or locked"});
}

TEST_F(Connect, AnIniPathLongerThanAShortPathIsRefused) {
    host::Connection c;
    EXPECT_EQ(c.connect("INI=" + folder.path.string() + "/" + std::string(300, 'i') + ";DATE=1"),
              SQI_ERROR);
    EXPECT_EQ(messages(), std::vector<std::string>{"INI file missing or locked"});
}

TEST_F(Connect, IniWithAndWithoutTrailingBackslashFindTheFile) {
    // The backslash at the end is accepted as a separator on every platform.
    for (const std::string& value : {folder.path.string(), folder.path.string() + "\\"}) {
        host::Connection c;
        EXPECT_EQ(c.connect("INI=" + value + ";DATE=1"), SQI_SUCCESS) << value;
    }
}

TEST_F(Connect, DateIsValidatedWithWarnings) {
    const struct {
        const char* date;
        int result;
        std::vector<std::string> warnings;
        const char* completed_date;
    } cases[] = {
        {"", SQI_SUCCESS_WITH_INFO, {kMissingDate}, "DATE=2"},
        {";DATE=", SQI_SUCCESS_WITH_INFO, {kMissingDate}, "DATE=2"},
        {";DATE=5", SQI_SUCCESS_WITH_INFO, {kBadDate}, "DATE=2"},
        {";DATE=12", SQI_SUCCESS_WITH_INFO, {kMissingDate, kBadDate}, "DATE=2"},
        {";DATE=01", SQI_SUCCESS_WITH_INFO, {kMissingDate}, "DATE=2"},
        {";DATE=x", SQI_SUCCESS, {}, "DATE=0"},
        {";DATE=0", SQI_SUCCESS, {}, "DATE=0"},
        {";DATE=1", SQI_SUCCESS, {}, "DATE=1"},
    };
    for (const auto& test : cases) {
        host::clear();
        host::Connection c;
        char out[1024];
        EXPECT_EQ(c.connect(ini() + test.date, out, sizeof out), test.result) << test.date;
        EXPECT_EQ(messages(), test.warnings) << test.date;
        for (const host::Diagnostic& d : host::diagnostics()) {
            EXPECT_EQ(d.sqlstate, "01000");
            EXPECT_EQ(d.origin, "Orvo III");
        }
        EXPECT_NE(std::string(out).find(test.completed_date), std::string::npos) << out;
    }
}

TEST_F(Connect, CompletedStringCarriesEverySetting) {
    const struct {
        std::string attributes;
        std::string completed;
    } cases[] = {
        {ini() + ";DATE=0",
         short_ini() + ";OVERRIDE=;PROFILEVIS=3;FLAGS=0;DATE=0;DBNAME=;MAXIDX=-1"},
        {ini() + ";DATE=1;FLAGS=24;PROFILEVIS=1;OVERRIDE=/defs;DBNAME=sales;MAXIDX=5",
         short_ini() + ";OVERRIDE=/defs;PROFILEVIS=1;FLAGS=24;DATE=1;DBNAME=sales;MAXIDX=5"},
        {ini() + ";DATE=2;FLAGS=abc;PROFILEVIS=7x;MAXIDX=",
         short_ini() + ";OVERRIDE=;PROFILEVIS=7;FLAGS=0;DATE=2;DBNAME=;MAXIDX=-1"},
        {ini() + ";DATE=2;OVERRIDE=/" + std::string(300, 'o'),
         short_ini() + ";OVERRIDE=;PROFILEVIS=3;FLAGS=0;DATE=2;DBNAME=;MAXIDX=-1"},
        {ini() + ";DATE=2;DBNAME=" + std::string(60, 'D'),
         short_ini() + ";OVERRIDE=;PROFILEVIS=3;FLAGS=0;DATE=2;DBNAME=" + std::string(46, 'D') +
             ";MAXIDX=-1"},
        // Values that would read back as more attributes, or lose blanks, go in braces.
        {ini() + ";DATE=2;OVERRIDE={/a;FLAGS=16};DBNAME={ x }",
         short_ini() + ";OVERRIDE={/a;FLAGS=16};PROFILEVIS=3;FLAGS=0;DATE=2;DBNAME={ x };MAXIDX=-1"},
        {ini() + ";DATE=2;DBNAME={{x}",
         short_ini() + ";OVERRIDE=;PROFILEVIS=3;FLAGS=0;DATE=2;DBNAME={{x};MAXIDX=-1"},
    };
    for (const auto& test : cases) {
        host::Connection c;
        char out[1024];
        EXPECT_EQ(c.connect(test.attributes, out, sizeof out), SQI_SUCCESS);
        EXPECT_EQ(std::string(out), test.completed);
    }
}

TEST_F(Connect, CompletedStringIsCutToMaxLenAndTerminated) {
    host::Connection c;
    char out[16];
    // The marks show how far the driver writes. A length of 10 allows 9 characters and the zero
    // byte, so out[10] must still be '#'.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(c.connect(ini() + ";DATE=0", out, 10), SQI_SUCCESS);
    EXPECT_EQ(std::string(out), ("INI=" + folder.path.string()).substr(0, 9));
    EXPECT_EQ(out[10], '#');
}

TEST_F(Connect, ASecondThreadWaitsForTheFirstConnectionToEnd) {
    host::Connection c;
    ASSERT_EQ(c.connect(ini() + ";DATE=0"), SQI_SUCCESS);
    // Waiting goes by thread: the thread that is connected may connect again on the same handle,
    // and each connect then needs its own disconnect.
    EXPECT_EQ(c.connect(ini() + ";DATE=0"), SQI_SUCCESS) << "the connected thread must not wait";
    std::atomic<bool> done{false};
    std::thread other([&] {
        // The attribute list is built inside the thread, so it lives as long as the call that
        // waits with it.
        const host::Attributes list(ini() + ";DATE=0");
        driver().connect(c.dh, list.list, nullptr, nullptr, 0);
        done = true;
    });
    // The pause gives the other thread time to reach the wait; a connect that did not wait would
    // have set the flag by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());
    driver().disconnect(c.dh);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load()) << "two connects take two disconnects";
    driver().disconnect(c.dh);
    // Returns only when the waiting connect has come back, so the last check needs no pause.
    other.join();
    EXPECT_TRUE(done.load());
}

TEST_F(Connect, TransactionsAlwaysSucceed) {
    host::Connection c;
    ASSERT_EQ(c.connect(ini() + ";DATE=0;FLAGS=4"), SQI_SUCCESS);
    // Ending a transaction that was never started succeeds too, and so do both values of the last
    // argument.
    EXPECT_EQ(driver().end_transaction(nullptr, c.dh, 0), SQI_SUCCESS);
    EXPECT_EQ(driver().start_transaction(nullptr, c.dh), SQI_SUCCESS);
    EXPECT_EQ(driver().end_transaction(nullptr, c.dh, 1), SQI_SUCCESS);
    EXPECT_EQ(driver().end_transaction(nullptr, c.dh, 0), SQI_SUCCESS);
    EXPECT_TRUE(host::diagnostics().empty());
}

// The trace follows the "logging" bits of the configuration.
class Trace : public Connect {
protected:
    // Has to run before the Connection is made: the driver picks the configuration up when it
    // opens, as the last test of this class shows.
    void configure(int logging) {
        const std::string config = folder.path.string() + "/orvo.ini";
        fixture::write_file(config, "[SOFTWARE/Norvale Orvo III/Configuration/Orvo SQI]\nlogging=" +
                                        std::to_string(logging) + "\nlogfile=" + log + "\n");
        platform::set_environment("ORVO_CONFIG", config.c_str());
    }
    // The variable belongs to the process and would switch the trace on for later tests.
    void TearDown() override { platform::set_environment("ORVO_CONFIG", nullptr); }

    // The base class is built first, so its folder exists when this path is formed. A test may
    // change it before calling configure().
    std::string log = folder.path.string() + "/orvosqi.log";
};

TEST_F(Trace, LoggingBitsSelectTheLinesAndTheFileIsPrivate) {
    configure(1 | 2 | 8);
    {
        // The inner block ends the connection before the log is read.
        host::Connection c;
        EXPECT_EQ(c.connect(ini()), SQI_SUCCESS_WITH_INFO);
    }
    const std::string text = read_file(log);
    EXPECT_NE(text.find("[SQIConnect] Entry\n"), std::string::npos) << text;
    // The 1 is SQI_SUCCESS_WITH_INFO: ini() has no DATE, so each of these connects gives the
    // missing date warning that the trace records.
    EXPECT_NE(text.find("[SQIConnect] Exit with retcode 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("[CBERROR] Orvo III/0/01000/") + kMissingDate + "\n"),
              std::string::npos)
        << text;
    const auto permissions = std::filesystem::status(log).permissions();
    EXPECT_EQ(
        permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
        std::filesystem::perms::none);

    configure(2);
    // The first log is removed so that its entry and error lines cannot be mistaken for output of
    // the second run, where only the exit bit is set.
    std::filesystem::remove(log);
    {
        host::Connection c;
        c.connect(ini());
    }
    const std::string exits = read_file(log);
    EXPECT_EQ(exits.find("Entry"), std::string::npos) << exits;
    EXPECT_EQ(exits.find("[CBERROR]"), std::string::npos) << exits;
    EXPECT_NE(exits.find("Exit with retcode 1"), std::string::npos) << exits;
}

TEST_F(Trace, LoggingZeroWritesNothing) {
    configure(0);
    {
        host::Connection c;
        // The host still gets its warning; the logging bits govern the file alone.
        EXPECT_EQ(c.connect(ini()), SQI_SUCCESS_WITH_INFO);
    }
    EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(Trace, AnUnopenableLogFileDisablesTheTraceWithAWarning) {
    log = folder.path.string() + "/no/such/folder/orvosqi.log";
    configure(3);
    host::Connection c;
    // The open itself succeeds. A log that cannot be written costs one warning and not the
    // connection.
    ASSERT_EQ(c.open_result, SQI_SUCCESS);
    EXPECT_EQ(messages(), std::vector<std::string>{"Error opening file for logging, log disabled"});
    EXPECT_EQ(host::diagnostics()[0].sqlstate, "01000");
}

}  // namespace
