// Configuration values from the Windows registry, with keys written by Wine's
// reg.exe: the current user's value before the machine-wide one, numbers as
// decimal text, and the INI file only for what the registry lacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "support/support.h"

namespace {

// A key of this run's own, so tests running at once never meet in the registry.
std::string test_key() {
    return "SOFTWARE\\Norvale Orvo III\\Test " +
           std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
           std::to_string(std::rand());
}

int reg(const std::string& arguments) {
    const std::string command = "reg " + arguments + " > NUL 2>&1";
    return std::system(command.c_str());
}

std::string lookup(const std::string& key, const char* section, const char* name) {
    NvRegistry* registry = open_registry();
    char out[512] = {};
    set_config(registry, key.c_str());
    get_profile_string(registry, 1, section, name, "default", out, sizeof out);
    close_registry(registry);
    return out;
}

TEST(SupportRegistry, UserBeforeMachineNumbersAsTextIniForTheRest) {
    const std::string key = test_key();
    const std::filesystem::path ini =
        std::filesystem::temp_directory_path() / ("orvo-registry-" + std::to_string(std::rand()));
    // The INI file's section is named with '/' for '\'.
    std::string section_text = key;
    for (char& c : section_text) {
        if (c == '\\') c = '/';
    }
    std::ofstream(ini) << "[" << section_text << "/Orvo SQI]\nfrom_ini=yes\nlogging=99\n";
    ASSERT_EQ(platform::set_environment("ORVO_CONFIG", ini.string().c_str()), 0);

    const std::string sqi = key + "\\Orvo SQI";
    ASSERT_EQ(reg("add \"HKLM\\" + sqi + "\" /v logging /t REG_DWORD /d 12 /f"), 0);
    ASSERT_EQ(reg("add \"HKLM\\" + sqi + "\" /v logfile /d \"C:\\logs\\machine.log\" /f"), 0);
    ASSERT_EQ(reg("add \"HKCU\\" + sqi + "\" /v logfile /d \"C:\\logs\\user.log\" /f"), 0);
    ASSERT_EQ(reg("add \"HKLM\\" + key + "\" /v help_dir /d \"C:\\Program Files\\Orvo\\help\" /f"),
              0);

    EXPECT_EQ(lookup(key, "Orvo SQI", "logging"), "12");
    EXPECT_EQ(lookup(key, "Orvo SQI", "logfile"), "C:\\logs\\user.log");
    EXPECT_EQ(lookup(key, "", "help_dir"), "C:\\Program Files\\Orvo\\help");
    EXPECT_EQ(lookup(key, "Orvo SQI", "from_ini"), "yes");
    EXPECT_EQ(lookup(key, "Orvo SQI", "missing"), "default");

    reg("delete \"HKLM\\" + key + "\" /f");
    reg("delete \"HKCU\\" + key + "\" /f");
    EXPECT_EQ(lookup(key, "Orvo SQI", "logging"), "99");  // the INI file's, once the key is gone
    platform::set_environment("ORVO_CONFIG", nullptr);
    std::filesystem::remove(ini);
}

}  // namespace
