/*
 * Tests for packing index keys into B-tree node entries and reading them back. Cases that encode
 * build a cursor with cursor_for and a list with list_of, run encode_entries, and compare the
 * bytes with a hand-worked layout or wrap them with as_node and decode them again. Cases about
 * decoding alone write the entry bytes by hand, so that counts the encoder would not produce can
 * be tried. The last case works on key descriptions only and checks how large a key may be for a
 * given node size.
 */
#include "isam/iscomp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "isam/isbytes.h"

namespace isam {
namespace {

// Builds a cursor for a key of one character part at offset 0. Without KF_DUPLICATES the cursor's
// serial width is forced to 0, so entries carry no serial, whatever width the caller passes.
KeyCursor cursor_for(std::uint16_t flags, int key_length, std::uint32_t serial_width) {
    KeyCursor cursor;
    cursor.description.flags = flags;
    cursor.description.part_count = 1;
    cursor.description.parts[0] = {0, static_cast<std::int16_t>(key_length), KT_CHAR};
    cursor.description.key_length = static_cast<std::int16_t>(key_length);
    cursor.key_length = static_cast<std::uint32_t>(key_length);
    cursor.serial_width = (flags & KF_DUPLICATES) ? serial_width : 0;
    cursor.entry_size = max_entry_size(cursor.description, serial_width);
    return cursor;
}

// Pads each key with spaces to the full key length, because insert receives a bare pointer and the
// key length is held by the list. Entry i gets serial i and pointer 100 + i, so a swapped or lost
// entry shows up in the comparisons. The keys must come in the order the index would hold them.
EntryList list_of(const KeyCursor& cursor, const std::vector<std::string>& keys) {
    EntryList list;
    list.key_length = cursor.key_length;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::string key = keys[i];
        key.resize(cursor.key_length, ' ');
        list.insert(i, reinterpret_cast<const std::uint8_t*>(key.data()),
                    static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(100 + i));
    }
    return list;
}

// Puts the used length in front of the entries. It counts its own two bytes, so 26 entry bytes
// give 28, and the first entry starts at offset 2. The rest of the node stays zero.
std::vector<std::uint8_t> as_node(const std::vector<std::uint8_t>& entries, std::uint32_t size) {
    std::vector<std::uint8_t> node(size, 0);
    store2(node.data(), static_cast<std::uint32_t>(entries.size() + 2));
    std::memcpy(node.data() + 2, entries.data(), entries.size());
    return node;
}

TEST(Entries, DuplicateCompressionStoresSerialAndPointerOnly) {
    KeyCursor cursor = cursor_for(KF_DUPLICATES | KF_DUP_COMPRESS, 8, 2);
    EntryList list = list_of(cursor, {"SAME", "SAME", "SAME"});
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> offsets;
    // A full entry is 8 key bytes, 2 of serial and 4 of pointer. The offsets count from the start
    // of the node and so run 2 ahead of the positions in bytes: the second entry is at 16 in the
    // node but at 14 here.
    encode_entries(cursor, list, 0, 3, &bytes, &offsets);
    ASSERT_EQ(bytes.size(), 14u + 6 + 6);  // one full entry, two of d + 4
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{2, 16, 22}));
    EXPECT_EQ(bytes[10] & 0x80, 0x80);  // first pointer flags the second entry
    // The second entry is its serial at 14 and its pointer at 16. The flag sits in the entry
    // before the duplicate, so the third and last entry, with its pointer at 22, has it clear.
    EXPECT_EQ(bytes[16] & 0x80, 0x80);
    EXPECT_EQ(bytes[22] & 0x80, 0x00);

    auto node = as_node(bytes, 256);
    EntryList back;
    ASSERT_EQ(decode_node(cursor, node.data(), 256, load2u(node.data()), &back), DecodeResult::kOk);
    EXPECT_EQ(back.keys, list.keys);
    EXPECT_EQ(back.serials, list.serials);
    // Equal pointers also show that decoding strips the duplicate flag from the top bit.
    EXPECT_EQ(back.pointers, list.pointers);
}

TEST(Entries, LeadAndTrailCountsAroundTheFill) {
    KeyCursor cursor = cursor_for(KF_LEAD_COMPRESS | KF_TRAIL_COMPRESS, 10, 0);
    EntryList list = list_of(cursor, {"ABCD", "ABCE  X", "ABCE"});
    std::vector<std::uint8_t> bytes;
    encode_entries(cursor, list, 0, 3, &bytes, nullptr);
    // "ABCD" + 6 spaces: lead 0, trail 6, 4 bytes; then lead 3 trail 3 "E  X";
    // then lead 6 and trail 4: no key bytes left.
    const std::uint8_t expected[] = {0,   6,   'A', 'B', 'C', 'D', 0,   0, 0, 100, 3, 3, 'E',
                                     ' ', ' ', 'X', 0,   0,   0,   101, 6, 4, 0,   0, 0, 102};
    // The third key ends in six spaces, but its first six bytes already match the key before it.
    // Trail is therefore cut to 4, so that lead and trail together do not exceed the key length of
    // 10.
    ASSERT_EQ(bytes.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof expected), 0);
}

TEST(Entries, RoundTripEveryCompressionOnRandomKeys) {
    // The fixed seed makes every run use the same keys.
    std::mt19937 random(7);
    const std::uint16_t flag_sets[] = {
        0,
        KF_DUPLICATES,
        KF_DUP_COMPRESS | KF_DUPLICATES,
        KF_LEAD_COMPRESS,
        KF_TRAIL_COMPRESS | KF_ZERO_FILL,
        KF_DUPLICATES | KF_DUP_COMPRESS | KF_LEAD_COMPRESS | KF_TRAIL_COMPRESS};
    for (std::uint16_t flags : flag_sets) {
        KeyCursor cursor = cursor_for(flags, 12, 4);
        std::vector<std::string> keys;
        for (int i = 0; i < 40; ++i) {
            std::string key(12, (flags & KF_ZERO_FILL) ? '\0' : ' ');
            int length = static_cast<int>(random() % 13);
            // Three letters and lengths from 0 to 12 give many shared prefixes, trailing fill and
            // some equal keys, which is what the compressions act on.
            for (int k = 0; k < length; ++k) key[k] = "AB "[random() % 3];
            keys.push_back(key);
        }
        // Lead and duplicate compression work against the preceding key, so equal keys have to be
        // neighbours.
        std::sort(keys.begin(), keys.end());
        EntryList list = list_of(cursor, keys);
        std::vector<std::uint8_t> bytes;
        encode_entries(cursor, list, 0, list.size(), &bytes, nullptr);
        // The widest uncompressed entry here is 12 + 4 + 4 = 20 bytes, and two count bytes make it
        // 22. Forty of those take 880 bytes, so each set fits the 1024-byte node.
        auto node = as_node(bytes, 1024);
        EntryList back;
        ASSERT_EQ(decode_node(cursor, node.data(), 1024, load2u(node.data()), &back),
                  DecodeResult::kOk);
        EXPECT_EQ(back.keys, list.keys) << flags;
        // Without duplicates no serial is stored, so there is nothing to compare.
        if (flags & KF_DUPLICATES) {
            EXPECT_EQ(back.serials, list.serials) << flags;
        }
        EXPECT_EQ(back.pointers, list.pointers) << flags;
    }
}

TEST(Entries, CorruptCountsAndShortEntriesAreRefused) {
    // Each entry starts with a lead and a trail count, and the two together may not exceed the key
    // length of 4. In the last case the counts are valid, but 4 key bytes and a pointer are due
    // and only two bytes remain before the used length ends.
    KeyCursor cursor = cursor_for(KF_LEAD_COMPRESS | KF_TRAIL_COMPRESS, 4, 0);
    struct Case {
        std::vector<std::uint8_t> entry;
        DecodeResult result;
    } cases[] = {
        {{0, 5, 0, 0, 0, 1}, DecodeResult::kBadTrailCount},  // trail above the key
        {{0xFF, 0, 'A', 'B', 'C', 'D', 0, 0, 0, 1}, DecodeResult::kBadLeadCount},  // -1
        {{2, 3, 'A', 0, 0, 0, 1}, DecodeResult::kBadTrailCount},  // sum above the key
        {{0, 0, 'A', 'B'}, DecodeResult::kOutsideNode},
    };
    for (const Case& c : cases) {
        auto node = as_node(c.entry, 64);
        std::uint8_t key[4] = {};
        DecodedEntry entry;
        EXPECT_EQ(decode_entry(cursor, node.data(), 64, load2u(node.data()), 2, false, key, &entry),
                  c.result);
    }
}

TEST(Entries, LeadCountFollowsTheZeroRunForLongKeys) {
    // A 200-byte key whose entry stores 200 bytes with no zero byte before the
    // pointer: the count byte 0x96 (-106 as signed) is replaced by 200 - run.
    KeyCursor cursor = cursor_for(KF_LEAD_COMPRESS, 200, 0);
    // The 50 bytes of 'Q' run up to the first zero byte of the pointer, so the lead count becomes
    // 200 - 50 = 150. Bytes 0 to 149 keep the 'P' of the previous key and the new bytes start at
    // 150.
    std::vector<std::uint8_t> entry(1, 0x96);
    entry.insert(entry.end(), 50, 'Q');
    entry.insert(entry.end(), {0, 0, 0, 9});
    auto node = as_node(entry, 512);
    std::vector<std::uint8_t> key(200, 'P');
    DecodedEntry out;
    ASSERT_EQ(
        decode_entry(cursor, node.data(), 512, load2u(node.data()), 2, false, key.data(), &out),
        DecodeResult::kOk);
    EXPECT_EQ(key[149], 'P');
    EXPECT_EQ(key[150], 'Q');
    EXPECT_EQ(out.pointer, 9u);
}

// Each limit is tested on both sides. Plain keys need room for two entries: at length 506 they
// take 2 * 510 = 1020 bytes, over the 1017 available. With trail compression six must fit: length
// 165 gives 6 * 170 = 1020, again too much.
TEST(Entries, NodeCapacityBound) {
    KeyDescriptor key{};
    key.part_count = 1;
    key.parts[0] = {0, 500, KT_CHAR};
    EXPECT_TRUE(description_fits_node(key, 1024, 4));  // two 504-byte entries fit 1017 bytes
    key.parts[0].length = 506;
    EXPECT_FALSE(description_fits_node(key, 1024, 4));
    key.flags = KF_TRAIL_COMPRESS;
    key.parts[0].length = 164;  // 169-byte entries: six fit
    EXPECT_TRUE(description_fits_node(key, 1024, 4));
    key.parts[0].length = 165;
    EXPECT_FALSE(description_fits_node(key, 1024, 4));
    // With duplicates the serial width counts too: 0 and 5 are refused even for a short key that
    // would fit easily, while 1 is accepted.
    key.flags = KF_DUPLICATES;
    key.parts[0].length = 8;
    EXPECT_FALSE(description_fits_node(key, 1024, 0));
    EXPECT_FALSE(description_fits_node(key, 1024, 5));
    EXPECT_TRUE(description_fits_node(key, 1024, 1));
}

}  // namespace
}  // namespace isam
