// liborvosqi.so shows the host its 38 SQI calls and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixture/files.h"
#include "tests/host.h"

namespace {

// Runs nm on the built library and compares the names it defines with the host's own list, then
// checks that the host resolved as many calls as that list holds.
TEST(Exports, TheLibraryDefinesExactlyTheSqiCalls) {
    const fixture::TempDir folder;
    const std::string listing = folder.file("symbols.txt");
    const std::string command =
        std::string("nm -D --defined-only ") + ORVO_SQI_LIBRARY + " > " + listing;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::vector<std::string> defined;
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string address, kind, name;
        // A line with fewer than three fields leaves name empty and is skipped.
        fields >> address >> kind >> name;
        if (!name.empty()) defined.push_back(name);
    }
    std::vector<std::string> expected(host::kExportNames.begin(), host::kExportNames.end());
    // Both lists are sorted because nm's order need not match the host's; an extra, missing or
    // repeated name still shows.
    std::sort(defined.begin(), defined.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(defined, expected);
}

TEST(Exports, TheHostResolvesEveryCallByName) {
    ASSERT_NE(host::driver().library, nullptr);
    EXPECT_EQ(host::driver().resolved, static_cast<int>(host::kExportNames.size()));
}

}  // namespace
