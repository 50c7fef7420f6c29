/*
 * Runs the subcommands in-process through their run_ functions and checks exit statuses, printed
 * text and the files they leave. One test creates a file set and decodes its index, one takes a
 * small customer file from creation through dump and rebuild, and one formats single keys from a
 * table. The file tests each work in a temporary folder of their own, so neither needs the other
 * to have run.
 */
#include "tools/orvoisam.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "isam/isam.h"
#include "isam/isbytes.h"
#include "isam/isdict.h"
#include "platform/platform.h"
#include "tests/fixture/files.h"
#include "tools/keyspec.h"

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
    // The index bytes are decoded directly, since run_info's text is not compared here. The node
    // size comes first because decode_dictionary needs it.
    ASSERT_EQ(platform::read_text_file(base + ".idx", &text), 0);
    const auto* d = reinterpret_cast<const std::uint8_t*>(text.data());
    isam::DictionaryFields f = isam::decode_dictionary(d, isam::dictionary_node_size(d));
    EXPECT_EQ(f.record_length, 40);
    // Two --key options and the description that stands for --no-primary make three.
    EXPECT_EQ(f.key_count, 3);
    EXPECT_EQ(f.file_flags, isam::kFileNoReuse);

    EXPECT_EQ(run_create({base + "x", "--record-length", "40"}), 2);  // no key
    // A malformed number, like the key that overruns its record below, gives 1; a missing option
    // gives 2.
    EXPECT_EQ(run_create({base + "x", "--record-length", "4x", "--key", "/0.1.char"}), 1);
    EXPECT_EQ(run_create({base + "x", "--record-length", "4", "--key", "/0.8.char"}), 1);
    // Also shows that the refused creations left no readable index behind.
    EXPECT_EQ(run_info({base + "x"}), 1);
    for (const char* suffix : {".idx", ".dat"}) std::remove((base + suffix).c_str());
    std::remove(base.substr(0, base.size() - 2).c_str());
}

// Runs a subcommand and returns what it printed on stdout.
std::string printed(int (*run)(const Arguments&), const Arguments& args, int* status) {
    ::testing::internal::CaptureStdout();
    *status = run(args);
    // Only stdout is captured, so error text still reaches stderr. Google Test allows one stdout
    // capture at a time, so calls must not be nested.
    return ::testing::internal::GetCapturedStdout();
}

TEST(Orvoisam, CheckDumpAndRebuildAsPeopleCallThem) {
    const fixture::TempDir folder;
    const std::string base = folder.file("_CUSTOMER");
    ASSERT_EQ(run_create({base, "--record-length", "12", "--key", "/0.4.char", "--key",
                          "dups/4.4.char+8.4.int32"}),
              0);
    isam_init();
    int fd = isam_open(base.c_str(), ISAM_INOUT);
    for (const char* text : {"0001LEEDab\x01\x02", "0002BATH\0\0\0\x05", "0003LEEDzz\xff\xff"}) {
        // Copied by count, not as a C string, because the second record contains zero bytes.
        std::vector<std::uint8_t> record(text, text + 12);
        ASSERT_EQ(isam_write(fd, record.data()), 0);
    }
    isam_close(fd);
    std::ofstream(base + ".dfn") << "CUSTOMER record layout\n12\nfields\nCUSTNO 0 N 4 0\n"
                                 << "CITY 4 A 4 0\nCODE 8 A 4 0\n";

    int status = -1;
    for (const std::string& name : {base, base + ".idx", base + ".dat"}) {
        EXPECT_EQ(printed(run_check, {name}, &status), "sound: 2 indexes, 3 records\n");
        EXPECT_EQ(status, 0);
    }
    printed(run_info, {base + ".idx"}, &status);
    EXPECT_EQ(status, 0);
    // Key 1 sorts by city, then by the number in bytes 8 to 11, so record 2 (BATH) leads. The LEED
    // records follow by number: "ab" 01 02 is 0x61620102, or 1633812738, below 0x7a7affff, or
    // 2054881279.
    EXPECT_EQ(printed(run_dump, {base + ".dat", "--key", "1", "--def", base + ".dfn"}, &status),
              "2\t\"BATH\"|5\tCUSTNO=0002\tCITY=BATH\tCODE=\\x00\\x00\\x00\\x05\n"
              "1\t\"LEED\"|1633812738\tCUSTNO=0001\tCITY=LEED\tCODE=ab\\x01\\x02\n"
              "3\t\"LEED\"|2054881279\tCUSTNO=0003\tCITY=LEED\tCODE=zz\\xff\\xff\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(
        printed(run_rebuild, {base + ".idx"}, &status),
        "rebuilt: 2 indexes, 3 records, 0 free record numbers\nsound: 2 indexes, 3 records\n");
    EXPECT_EQ(status, 0);
    ::testing::internal::CaptureStderr();
    // The progress goes to stderr, which has its own capture, so it can run around the stdout
    // capture in printed.
    printed(run_check, {base, "--progress"}, &status);
    std::string progress = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(progress.find("\rrecords  100%"), std::string::npos) << progress;
    EXPECT_NE(progress.find("\rindexes  100%\n"), std::string::npos) << progress;
    EXPECT_EQ(run_check({base, "--bogus"}), 2);
}

TEST(Orvoisam, KeysInReadableForm) {
    struct Case {
        const char* spec;
        std::vector<std::uint8_t> key;
        const char* text;
    };
    // int16 and int32 read the high byte first (FF 00 is -256), nint32 here the low byte first (1
    // + 256 = 257). An int16 part of 4 bytes doesn't fit its type and comes out as hex.
    const Case cases[] = {
        {"/0.4.char", {'A', 'B', ' ', ' '}, "\"AB\""},
        {"/0.4.string", {'A', 0, 0, 0}, "\"A\""},
        {"/0.2.int16+2.4.int32", {0xFF, 0x00, 0, 0, 1, 0}, "-256|256"},
        {"/0.4.nint32", {1, 1, 0, 0}, "257"},
        {"/0.4.int16", {0, 1, 0, 2}, "0x00010002"},
        {"/0.3.numtext", {'-', '5', ' '}, "\"-5\""},
    };
    for (const Case& c : cases) {
        KeyDescriptor key;
        std::string error;
        // A bad spec ends the test with the parser's message, while a wrong text below lets the
        // remaining cases run.
        ASSERT_TRUE(parse_key_spec(c.spec, &key, &error)) << error;
        EXPECT_EQ(format_key(key, c.key.data()), c.text) << c.spec;
    }
}

}  // namespace
}  // namespace tools
