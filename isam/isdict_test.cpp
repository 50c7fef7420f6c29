/*
 * Tests the byte layout of the dictionary and the key descriptions, then the way back. Each case
 * encodes into memory, and the first two check chosen offsets against literal values before
 * decoding, so that an error made alike in both directions would still show. The cases go from the
 * dictionary to a single entry and on to a chain of nodes.
 */
#include "isam/isdict.h"

#include <gtest/gtest.h>

#include <cstring>

#include "isam/isbytes.h"

namespace isam {
namespace {

// Parts of 2 bytes start at 0, 3, 6 and so on, so each has its own start, and the key length is
// twice the part count. The type has only its upper half set, which is the null fill byte and
// survives encoding only with KF_NULL_KEY.
KeyDescriptor key_of(std::uint16_t flags, int parts) {
    KeyDescriptor key{};
    key.flags = flags;
    key.part_count = static_cast<std::int16_t>(parts);
    for (int i = 0; i < parts; ++i) {
        key.parts[i] = {static_cast<std::int16_t>(3 * i), 2, static_cast<std::uint16_t>(0x2000)};
        key.key_length = static_cast<std::int16_t>(key.key_length + 2);
    }
    key.root_node = 7;
    return key;
}

TEST(Dictionary, FreshDictionaryCarriesConstantsAndFields) {
    std::vector<std::uint8_t> d(1024, 0);
    // The default node size of 1024 matches the buffer; the flags and the mark are placed by it.
    DictionaryFields f;
    f.key_count = 2;
    f.serial_width = 2;
    f.record_length = 300;
    f.key_node = 2;
    f.max_length = 900;
    f.file_flags = kFileKeyMask | kFileCompress;
    encode_dictionary(f, d.data());
    const std::uint8_t head[] = {0xFE, 0x53, 0x02, 0x02, 0x04, 0x04};
    EXPECT_EQ(std::memcmp(d.data(), head, 6), 0);
    EXPECT_EQ(load2u(d.data() + 6), 1023);
    EXPECT_EQ(d[10], 0x07);
    EXPECT_EQ(d[54], 0x08);
    EXPECT_EQ(std::memcmp(d.data() + 1020, "kjsk", 4), 0);
    // The flags 0x0001 and 0x0004 combined, 6 bytes before the end.
    EXPECT_EQ(load2u(d.data() + 1018), 0x0005);
    EXPECT_EQ(dictionary_node_size(d.data()), 1024u);
    DictionaryFields back = decode_dictionary(d.data(), 1024);
    EXPECT_EQ(back.key_count, 2);
    EXPECT_EQ(back.serial_width, 2);
    EXPECT_EQ(back.record_length, 300);
    EXPECT_EQ(back.key_node, 2u);
    EXPECT_EQ(back.max_length, 900);
    EXPECT_EQ(back.file_flags, f.file_flags);
}

TEST(Dictionary, KeyEntryStoresHalvedFlagsAndDuplicatesInFirstStart) {
    KeyDescriptor key = key_of(KF_NULL_KEY | KF_DUPLICATES | KF_LEAD_COMPRESS, 5);
    // 7 fixed bytes and five parts of 6.
    ASSERT_EQ(key_entry_size(key), 37u);
    std::uint8_t entry[64] = {};
    encode_key_entry(key, entry);
    EXPECT_EQ(load2u(entry), 37);
    EXPECT_EQ(load4(entry + 2), 7u);
    EXPECT_EQ(entry[6], (KF_NULL_KEY | KF_LEAD_COMPRESS) >> 1);
    EXPECT_EQ(entry[7], 0x80);      // start 0 with the duplicates bit
    EXPECT_EQ(entry[7 + 5], 0x20);  // null fill byte of the first part

    KeyDescriptor back;
    // The end given is that of the 64-byte buffer, so the 37 must come from the entry's own
    // length.
    ASSERT_EQ(decode_key_entry(entry, entry + sizeof entry, &back), 37u);
    EXPECT_EQ(back.flags, key.flags);
    EXPECT_EQ(back.part_count, 5);
    EXPECT_EQ(back.key_length, 10);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(back.parts[i].start, key.parts[i].start);
        EXPECT_EQ(back.parts[i].type, key.parts[i].type);
    }
    // Cut short or claiming more than the buffer holds: refused.
    EXPECT_EQ(decode_key_entry(entry, entry + 36, &back), 0u);
    // A length of 3 is less than the 7 bytes of an entry without parts.
    store2(entry, 3);
    EXPECT_EQ(decode_key_entry(entry, entry + sizeof entry, &back), 0u);
}

TEST(Dictionary, KeyChainSpillsIntoFurtherNodesAndReadsBack) {
    std::vector<KeyDescriptor> keys{key_of(0, 0)};
    for (int i = 0; i < 6; ++i) keys.push_back(key_of(KF_DUPLICATES, 20));  // 107 bytes each
    auto nodes = encode_key_nodes(keys, 256, 2);
    // Entries may reach byte 253. The first node holds 6 + 7 + 2 * 107 = 227 bytes, and a third
    // long entry would make 334. The other nodes take two each, ending at 220, so six long entries
    // need three nodes.
    ASSERT_EQ(nodes.size(), 3u);
    for (auto& node : nodes) {
        EXPECT_EQ(node[253], 0xFF);
        EXPECT_EQ(node[254], 0xFE);
    }
    std::vector<KeyDescriptor> back;
    std::uint32_t next = 2;
    for (auto& node : nodes) {
        // The wanted count is the total for the chain, as back keeps growing from node to node.
        ASSERT_TRUE(decode_key_node(node.data(), 256, keys.size(), &back, &next));
    }
    // The starting value was overwritten by each node in turn; the last one has no successor.
    EXPECT_EQ(next, 0u);
    ASSERT_EQ(back.size(), keys.size());
    EXPECT_EQ(back[0].part_count, 0);
    // The last description, read from the third node, shows that the order held across the node
    // changes.
    EXPECT_EQ(back[6].flags, KF_DUPLICATES);
    EXPECT_EQ(back[6].part_count, 20);
}

}  // namespace
}  // namespace isam
