#include "tools/orvoisam.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "isam/isbytes.h"
#include "isam/isdict.h"
#include "platform/platform.h"
#include "tests/fixture/files.h"

namespace tools {
namespace {

TEST(Orvoisam, CreateMakesWhatInfoReadsBack) {
    const fixture::TempDir folder;
    const std::string base = folder.file("t");
    Arguments create = {base,      "--record-length", "40",    "--file-flags",
                        "noreuse", "--no-primary",    "--key", "dups,lead/0.1.char+10.8.numtext-",
                        "--key",   "/20.4.int32"};
    ASSERT_EQ(run_create(create), 0);
    EXPECT_EQ(run_create(create), 1);  // the file set exists
    EXPECT_EQ(run_info({base}), 0);

    std::string text;
    ASSERT_EQ(platform::read_text_file(base + ".idx", &text), 0);
    const auto* d = reinterpret_cast<const std::uint8_t*>(text.data());
    isam::DictionaryFields f = isam::decode_dictionary(d, isam::dictionary_node_size(d));
    EXPECT_EQ(f.record_length, 40);
    EXPECT_EQ(f.key_count, 3);
    EXPECT_EQ(f.file_flags, isam::kFileNoReuse);

    EXPECT_EQ(run_create({base + "x", "--record-length", "40"}), 2);  // no key
    EXPECT_EQ(run_create({base + "x", "--record-length", "4x", "--key", "/0.1.char"}), 1);
    EXPECT_EQ(run_create({base + "x", "--record-length", "4", "--key", "/0.8.char"}), 1);
    EXPECT_EQ(run_info({base + "x"}), 1);
    for (const char* suffix : {".idx", ".dat"}) std::remove((base + suffix).c_str());
    std::remove(base.substr(0, base.size() - 2).c_str());
}

}  // namespace
}  // namespace tools
