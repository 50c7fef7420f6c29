/*
 * Checks configuration lookups from a file on disk to the text and result code a caller gets. The
 * fixture writes one INI text to a directory for the running test and names it in ORVO_CONFIG.
 * check then opens a registry, reads one value through it and compares the outcome with an
 * expected row. The environment variable belongs to the whole process, so it has to be set before
 * check runs, and the tests rely on running one after another.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "support/support.h"

namespace {

constexpr const char* kKeyPath = "SOFTWARE\\Norvale Orvo III\\Configuration";

// The text surrounds the right answer with decoys. For logging, 5 stands before any section, 9 is
// commented out, 4 repeats a name already set to 3, and 8 sits in a section without the key path,
// so a broken rule shows in the number read.
const char* const kIni =
    "; values before any section belong to none\n"
    "logging=5\n"
    "[SOFTWARE/Norvale Orvo III/Configuration/Orvo SQI]\r\n"
    "  logging =  3  \r\n"
    "; logging=9\n"
    "# logfile=/nowhere\n"
    "logfile=c:\\orvosqi.log\n"
    "logging=4\n"
    "not a value line\n"
    "empty=\n"
    "[software/norvale orvo iii/configuration]\n"
    "help_dir = /usr/share/orvo\n"
    "[Orvo SQI]\n"
    "logging=8\n";

struct SupportConfig : testing::Test {
    std::filesystem::path dir;

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("nvsupp_config_" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) +
               "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is read. Binary mode keeps the mix of CRLF and LF line ends as written.
        std::ofstream(dir / "orvo.ini", std::ios::binary) << kIni;
        use_file(dir / "orvo.ini");
    }
    void TearDown() override {
        platform::set_environment("ORVO_CONFIG", nullptr);
        std::filesystem::remove_all(dir);
    }
    static void use_file(const std::filesystem::path& path) {
        platform::set_environment("ORVO_CONFIG", path.string().c_str());
    }
};

struct Lookup {
    const char* key_path;  // null: set_config is not called
    const char* section;
    const char* name;
    // Handed to the call as the buffer size, so it must not exceed the 512 bytes that check really
    // has.
    int size;
    const char* expected;
    int result;
};

void check(const Lookup& c) {
    NvRegistry* reg = open_registry();
    ASSERT_NE(reg, nullptr);
    if (c.key_path != nullptr) {
        ASSERT_EQ(set_config(reg, c.key_path), 0);
    }
    char out[512];
    // With no zero in the buffer beforehand, a terminator found later must have been written by
    // the call.
    std::fill(std::begin(out), std::end(out), '#');
    EXPECT_EQ(get_profile_string(reg, 1, c.section, c.name, "fallback", out, c.size), c.result)
        << c.section << " " << c.name;
    EXPECT_STREQ(out, c.expected) << c.section << " " << c.name;
    close_registry(reg);
}

TEST_F(SupportConfig, ReadsValuesThroughTheKeyPathAndSection) {
    // The small sizes count the closing zero: size 4 leaves three characters of the path and size
    // 1 leaves none, yet a cut value still counts as found (0).
    const Lookup cases[] = {
        {kKeyPath, "Orvo SQI", "logging", 512, "3", 0},
        {kKeyPath, "orvo sqi", "LOGGING", 512, "3", 0},
        {kKeyPath, "Orvo SQI", "logfile", 512, "c:\\orvosqi.log", 0},
        {kKeyPath, "Orvo SQI", "empty", 512, "", 0},
        {kKeyPath, "Orvo SQI", "absent", 512, "fallback", 1},
        {kKeyPath, "", "help_dir", 512, "/usr/share/orvo", 0},
        {kKeyPath, "", "logging", 512, "fallback", 1},
        {kKeyPath, "Other", "logging", 512, "fallback", 1},
        {"SOFTWARE/Norvale Orvo III/Configuration", "Orvo SQI", "logging", 512, "3", 0},
        {nullptr, "Orvo SQI", "logging", 512, "8", 0},
        {kKeyPath, "Orvo SQI", "logfile", 4, "c:\\", 0},
        {kKeyPath, "Orvo SQI", "absent", 3, "fa", 1},
        {kKeyPath, "Orvo SQI", "logging", 1, "", 0},
    };
    for (const auto& c : cases) check(c);
}

TEST_F(SupportConfig, MissingOrUnreadableFileGivesDefaults) {
    use_file(dir / "absent.ini");
    check({kKeyPath, "Orvo SQI", "logging", 512, "fallback", 1});
    check({kKeyPath, "Orvo SQI", "logging", 5, "fall", 1});
    // Here the path exists but is a directory, which must end in the fallback too.
    use_file(dir);
    check({kKeyPath, "Orvo SQI", "logging", 512, "fallback", 1});
}

TEST_F(SupportConfig, NullArgumentsFailWithoutHarm) {
    char out[16] = "untouched";
    NvRegistry* reg = open_registry();
    EXPECT_NE(set_config(nullptr, kKeyPath), 0);
    EXPECT_NE(set_config(reg, nullptr), 0);
    // Even without a registry the default is expected in out; further down, a null default has to
    // leave an empty text instead.
    EXPECT_NE(get_profile_string(nullptr, 1, "Orvo SQI", "logging", "0", out, sizeof out), 0);
    EXPECT_STREQ(out, "0");
    EXPECT_NE(get_profile_string(reg, 1, nullptr, "logging", "0", out, sizeof out), 0);
    EXPECT_NE(get_profile_string(reg, 1, "Orvo SQI", nullptr, "0", out, sizeof out), 0);
    EXPECT_NE(get_profile_string(reg, 1, "Orvo SQI", "logging", nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_NE(get_profile_string(reg, 1, "Orvo SQI", "logging", "0", nullptr, 16), 0);
    EXPECT_NE(get_profile_string(reg, 1, "Orvo SQI", "logging", "0", out, 0), 0);
    close_registry(reg);
    close_registry(nullptr);
}

}  // namespace
