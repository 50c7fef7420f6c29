/*
 * Checks the builder from both sides: a file set written to disk is decoded again and its node
 * numbers and fields compared, and a table of specs is tested for the error each one earns without
 * writing anything.
 */
#include "isam/isbuild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "isam/isbytes.h"
#include "isam/isdict.h"
#include "isam/storage_fixture.h"

namespace isam {
namespace {

// Describes a key of one part; value initialization leaves the root number and length at zero for
// the builder to fill in.
KeyDescriptor key_of(std::uint16_t flags, int start, int length, int type = KT_CHAR) {
    KeyDescriptor key{};
    key.flags = flags;
    key.part_count = 1;
    key.parts[0] = {static_cast<std::int16_t>(start), static_cast<std::int16_t>(length),
                    static_cast<std::uint16_t>(type)};
    return key;
}

TEST(Build, NewFileSetReadsBack) {
    std::string dir = testing::make_temp_dir();
    std::string base = dir + "/t";
    BuildSpec spec;
    spec.record_length = 40;
    spec.serial_width = 2;
    spec.zero_part_first = true;
    spec.keys = {key_of(0, 0, 8), key_of(KF_DUPLICATES | KF_LEAD_COMPRESS, 8, 4, KT_INT32)};
    ASSERT_EQ(build_file_set(base, spec), 0);
    EXPECT_EQ(build_file_set(base, spec), EEXIST);  // never over an existing set

    auto image = testing::file_bytes(base + ".idx");
    // The first key's root is therefore node 3 and the second's node 4, which the decoded
    // descriptions must repeat.
    ASSERT_EQ(image.size(), 4u * 1024);  // dictionary, one key node, two roots
    EXPECT_TRUE(platform::file_exists(base + ".dat"));
    DictionaryFields f = decode_dictionary(image.data(), dictionary_node_size(image.data()));
    EXPECT_EQ(f.node_size, 1024u);
    // The zero-part description counts as a key here, although it has no root of its own.
    EXPECT_EQ(f.key_count, 3);
    EXPECT_EQ(f.serial_width, 2);
    EXPECT_EQ(f.record_length, 40);
    EXPECT_EQ(f.key_node, 2u);
    EXPECT_EQ(load4(image.data() + kDictHighestNode), 4u);

    std::vector<KeyDescriptor> keys;
    std::uint32_t next;
    ASSERT_TRUE(decode_key_node(image.data() + 1024, 1024, 3, &keys, &next));
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(next, 0u);
    EXPECT_EQ(keys[0].part_count, 0);
    EXPECT_EQ(keys[1].root_node, 3u);
    EXPECT_EQ(keys[2].root_node, 4u);
    EXPECT_EQ(keys[2].flags, KF_DUPLICATES | KF_LEAD_COMPRESS);
    for (std::uint32_t root : {3u, 4u}) {
        const std::uint8_t* node = image.data() + (root - 1) * 1024;
        EXPECT_EQ(load2u(node), 2);
        EXPECT_EQ(node[1022], 0);  // level 0
    }
    // The directory can be removed only once both files are gone.
    std::remove((base + ".idx").c_str());
    std::remove((base + ".dat").c_str());
    std::remove(dir.c_str());
}

TEST(Build, RefusesWhatTheEngineCouldNotUse) {
    // Each refused spec breaks one rule. A part at 4 of length 8 ends at 12, past a 10-byte
    // record; 32512 is the first maximum length refused; a lead-compressed key may have 127 bytes,
    // so 128 fails. The last spec shows that with record length 0 a key is not measured against
    // the record.
    struct Case {
        const char* what;
        BuildSpec spec;
        int error;
    } cases[] = {
        {"node too small", {10, 128, 4, 0, 0, false, {key_of(0, 0, 4)}}, 102},
        {"compression without variable length", {10, 1024, 4, 0, kFileCompress, false, {}}, 102},
        {"maximum length too large", {10, 1024, 4, 32512, 0, false, {}}, 102},
        {"part past the record", {10, 1024, 4, 0, 0, false, {key_of(0, 4, 8)}}, 103},
        {"serial too wide", {10, 1024, 5, 0, 0, false, {key_of(KF_DUPLICATES, 0, 4)}}, 102},
        {"lead count beyond a byte",
         {200, 1024, 4, 0, 0, false, {key_of(KF_LEAD_COMPRESS, 0, 128)}},
         103},
        {"too few entries per node",
         {0, 1024, 4, 0, 0, false, {key_of(KF_TRAIL_COMPRESS, 0, 200)}},
         103},
        {"index-only and a good key", {0, 1024, 4, 0, 0, false, {key_of(0, 0, 100)}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(check_build_spec(c.spec), c.error) << c.what;
}

}  // namespace
}  // namespace isam
