/*
 * Drives the tree through a fixture that creates a file, adds and removes entries and returns
 * error numbers, then compares walks of the tree with the expected entries. Some tests read raw
 * node bytes to prove where an entry or a released node went. The mode tests share one cursor
 * across their calls, so each expected record depends on the calls before it. The random test
 * holds the tree against an ordered set under several flag combinations.
 */
#include "isam/isbtree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <tuple>

#include "isam/btree_fixture.h"

namespace isam {
namespace {

using testing::BtreeTest;
using testing::char_key;
using testing::Seen;

// Leading zeros make text order the same as number order, and eight digits fill the 8-byte key
// exactly.
std::string number_key(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%08d", n);
    return text;
}

BuildSpec one_index(std::uint16_t flags, int key_length, std::uint32_t node_size = 1024) {
    BuildSpec spec;
    spec.record_length = 64;
    spec.node_size = node_size;
    spec.keys = {char_key(flags, key_length)};
    return spec;
}

TEST_F(BtreeTest, EmptiedLeafIsReleasedAndLeavesItsParent) {
    create(one_index(0, 8));
    // An entry is 8 key bytes and a 4-byte pointer. 84 of them fill a leaf, so the last add splits
    // it and key 84 sits alone in a new leaf.
    for (int i = 0; i < 85; ++i) ASSERT_EQ(add(number_key(i), i + 1), 0);
    auto root = node(3);
    // The root is node 3, after the dictionary and one key-description node. Its second entry
    // starts at 2 + 12, and the pointer follows the 8 key bytes.
    std::uint32_t lone = load4(root.data() + 2 + 12 + 8);
    ASSERT_EQ(load2u(node(lone).data()), 2 + 12);
    ASSERT_EQ(remove(number_key(84), 85), 0);
    // The emptied leaf is now the head of the free list, and the root keeps a single 12-byte
    // entry.
    EXPECT_EQ(load4(node(1).data() + kDictFreeNodeHead), lone);
    EXPECT_EQ(load2u(node(3).data()), 2 + 12);
    EXPECT_EQ(remove(number_key(84), 85), 111);
    EXPECT_EQ(walk(true).size(), 84u);
    check_nodes_accounted(check_tree());
    // Emptying the whole tree leaves an empty leaf root.
    for (int i = 0; i < 84; ++i) ASSERT_EQ(remove(number_key(i), i + 1), 0);
    root = node(3);
    EXPECT_EQ(load2u(root.data()), 2);
    // The byte at 1022 is the node's level. The root was an inner node until its last child was
    // released, so this shows that it turned back into a leaf.
    EXPECT_EQ(root[1022], 0);
    check_nodes_accounted(check_tree());
}

TEST_F(BtreeTest, AbandonedChangesLeaveTheTreeAsWritten) {
    create(one_index(0, 8));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(add(number_key(i * 2), i), 0);
    std::vector<Seen> before = walk(true);
    // The 300 odd keys fall between and beyond the 100 even ones and are far more than the free
    // room in the leaves, so the abandoned work includes node splits, not just changed leaves.
    EXPECT_EQ(modify([](IsamFile& f) {
                  for (int i = 0; i < 300; ++i) {
                      add_entry(f, f.cursors[0],
                                reinterpret_cast<const std::uint8_t*>(number_key(i * 2 + 1).data()),
                                1000 + i);
                  }
                  error_exit(f, kErrNoRecord);
              }),
              111);
    EXPECT_EQ(walk(true), before);
    // Key 1 was among the abandoned ones; a trace of it left in the index would make this add fail
    // as a duplicate.
    ASSERT_EQ(add(number_key(1), 1), 0);
    EXPECT_EQ(walk(true).size(), before.size() + 1);
    check_nodes_accounted(check_tree());
}

TEST_F(BtreeTest, CursorRefusesKeysTooLongForItsNodes) {
    create(one_index(0, 8));
    // Both limits follow from 1017. With trailing compression, 164 key bytes make a 169-byte
    // entry, and six take 1014. Without compression, 504 and a 4-byte pointer make 508, and two
    // take 1016, while 505 gives 1018.
    struct Case {
        std::uint16_t flags;
        int length;
        bool fits;
    } cases[] = {{KF_TRAIL_COMPRESS, 164, true},
                 {KF_TRAIL_COMPRESS, 165, false},  // 170-byte entries: six would pass 1017
                 {0, 504, true},
                 {0, 505, false}};
    for (const Case& c : cases) {
        KeyCursor probe;
        bool made = run(*file, OperationKind::kOpenClose,
                        [&](IsamFile& f) { init_cursor(f, probe, char_key(c.flags, c.length)); });
        EXPECT_EQ(made, c.fits) << c.length;
        if (!made) {
            EXPECT_EQ(file->error_number, 103);
        }
    }
}

TEST_F(BtreeTest, DescendingIntegerPartOrdersTheTree) {
    BuildSpec spec = one_index(0, 2);
    spec.keys[0].parts[0].type = KT_INT16 | KT_DESCENDING;
    create(spec);
    // High byte first, these are 1, -256, 32767 and -32768. Plain byte order would give records 1,
    // 3, 4, 2, so the expected list proves that both the sign and the descending flag count.
    const std::uint8_t values[][2] = {{0x00, 0x01}, {0xFF, 0x00}, {0x7F, 0xFF}, {0x80, 0x00}};
    for (std::uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(add(std::string(values[i], values[i] + 2), i + 1), 0);
    }
    std::vector<std::uint32_t> records;
    for (const Seen& seen : walk(true)) records.push_back(seen.record);
    EXPECT_EQ(records, (std::vector<std::uint32_t>{3, 1, 2, 4}));  // 32767, 1, -256, -32768
}

class ModeTest : public BtreeTest {
protected:
    // Record i has key i * 10, which leaves gaps to search for, and 200 entries need more than one
    // leaf, so moves also cross leaf borders.
    void SetUp() override {
        create(one_index(0, 8));
        for (int i = 1; i <= 200; ++i) ASSERT_EQ(add(number_key(i * 10), i), 0);
    }
    // Positions by mode with a record that starts with text; the found record or 0.
    std::uint32_t position(int mode, const std::string& text = "") {
        // The key is taken from the start of the record; the spaces behind a short text matter
        // only if compare_length reaches them.
        std::vector<std::uint8_t> record(64, ' ');
        std::copy(text.begin(), text.end(), record.begin());
        bool found = read([&](IsamFile& f) {
            return position_by_mode(f, mode, text.empty() ? nullptr : record.data());
        });
        return found ? static_cast<std::uint32_t>(file->record_number) : 0;
    }
};

TEST_F(ModeTest, ModesMoveInKeyOrder) {
    EXPECT_EQ(position(0), 1u);
    EXPECT_EQ(position(2), 2u);
    EXPECT_EQ(position(4), 2u);
    EXPECT_EQ(position(3), 1u);
    EXPECT_EQ(position(3), 0u);  // nothing before the first
    EXPECT_EQ(position(1), 200u);
    // This read fails and leaves record 200 as the saved entry.
    EXPECT_EQ(position(2), 0u);
    EXPECT_EQ(position(5, number_key(1230)), 123u);
    EXPECT_EQ(position(5, number_key(1235)), 0u);
    // Mode 6 passes over the equal key 1230 and takes 1240, while mode 7 below reaches the same
    // record from 1235, which is not in the index.
    EXPECT_EQ(position(6, number_key(1230)), 124u);
    EXPECT_EQ(position(7, number_key(1235)), 124u);
    EXPECT_EQ(position(7, number_key(9999)), 0u);
    cursor().compare_length = 6;  // "000012" matches 00001200 first
    EXPECT_EQ(position(5, "000012"), 120u);
    EXPECT_FALSE(run(*file, OperationKind::kOpenClose,
                     [](IsamFile& f) { position_by_mode(f, 5, nullptr); }));
    EXPECT_EQ(file->error_number, 102);
}

TEST_F(ModeTest, CurrentAndNextAfterTheCurrentEntryWentAway) {
    EXPECT_EQ(position(5, number_key(500)), 50u);
    ASSERT_EQ(remove(number_key(500), 50), 0);
    EXPECT_EQ(position(4), 51u);  // the entry after it
    EXPECT_EQ(position(5, number_key(1000)), 100u);
    ASSERT_EQ(remove(number_key(1000), 100), 0);
    EXPECT_EQ(position(2), 101u);  // that same entry, not skipped
    EXPECT_EQ(position(5, number_key(2000)), 200u);
    ASSERT_EQ(remove(number_key(2000), 200), 0);
    EXPECT_EQ(position(4), 0u);  // nothing behind it
    // The failed read above did not replace the saved key 2000, so previous starts from there and
    // finds 1990.
    EXPECT_EQ(position(3), 199u);
}

// Appending equal keys splits the last leaf again and again; each split puts
// its separator in front of the root's last entry, whose key is equal but
// whose serial stays the lowest. Moving next repositions from the root by key
// and serial every time and must still reach every entry.
TEST_F(ModeTest, NextThroughEqualKeysBehindALowLastSeparator) {
    // Replaces the file from SetUp. Each entry now carries a 4-byte serial as well, 16 bytes in
    // all, so 63 of them take 1008 bytes of a leaf.
    create(one_index(KF_DUPLICATES, 8));
    constexpr std::uint32_t kCount = 350;  // six leaves of up to 63 entries
    for (std::uint32_t r = 1; r <= kCount; ++r) ASSERT_EQ(add(number_key(7), r), 0);
    check_tree();
    std::vector<std::uint32_t> records;
    // Record 0 marks the end. A skipped entry would leave a hole in the list, which the comparison
    // with 1 to 350 shows.
    for (std::uint32_t found = position(0); found != 0; found = position(2)) {
        records.push_back(found);
    }
    std::vector<std::uint32_t> expected(kCount);
    for (std::uint32_t r = 1; r <= kCount; ++r) expected[r - 1] = r;
    EXPECT_EQ(records, expected);
}

TEST_F(BtreeTest, RecordNumberOrderSkipsDeletedSlots) {
    BuildSpec spec = one_index(0, 8);
    spec.zero_part_first = true;
    create(spec);
    // With no current index, position_by_mode goes by record number instead of by key.
    ASSERT_EQ(file->current_key, file->key_count);
    ASSERT_EQ(modify([](IsamFile& f) {
                  std::vector<std::uint8_t> record(64, 'r');
                  for (int i = 0; i < 5; ++i) {
                      write_slot(f, record.data(), allocate_number(f, FreeKind::kRecords));
                  }
                  // Slots 1, 3 and 4 remain, and 5 is still the highest record, so a search from
                  // the end has a deleted slot to pass.
                  delete_slot(f, 2);
                  delete_slot(f, 5);
              }),
              0);
    // Mode 1 starts at 5 and falls back to 4. Mode 4 on deleted slot 2 moves on to 3, but mode 5
    // on slot 2 finds nothing, as it looks at one slot only. Mode 6 after 4 tries 5 and then runs
    // past the end.
    struct Case {
        int mode;
        std::uint32_t physical, set, found;
    } cases[] = {
        {0, 0, 0, 1}, {1, 0, 0, 4}, {2, 1, 0, 3}, {3, 3, 0, 1}, {4, 2, 0, 3}, {5, 0, 3, 3},
        {5, 0, 2, 0}, {6, 0, 3, 4}, {7, 0, 2, 3}, {6, 0, 4, 0}, {0, 0, 9, 1},
    };
    for (const Case& c : cases) {
        file->physical_position = c.physical;
        file->record_number = static_cast<std::int32_t>(c.set);
        bool found = read([&](IsamFile& f) { return position_by_mode(f, c.mode, nullptr); });
        EXPECT_EQ(found ? file->physical_position : 0u, c.found) << "mode " << c.mode;
    }
}

// Adds and removes at random in one index, against an ordered model, and
// checks the whole tree after every batch.
class RandomTest : public BtreeTest, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(RandomTest, MatchesAnOrderedModel) {
    std::uint16_t flags = GetParam();
    bool duplicates = flags & KF_DUPLICATES;
    create(one_index(flags, 10, 512));
    using Entry = std::tuple<std::string, std::uint32_t, std::uint32_t>;  // key, serial, record
    std::set<Entry> model;
    // A seed taken from the flags makes each run repeatable.
    std::mt19937 random(flags);
    std::uint32_t next_record = 1;
    auto random_key = [&] {
        // Few distinct keys, shared heads and trailing fill: every compression has work.
        std::string key(10, (flags & KF_ZERO_FILL) ? '\0' : ' ');
        int length = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < length; ++i) key[i] = "ABCD"[random() % (i < 2 ? 2 : 4)];
        return key;
    };
    for (int batch = 0; batch < 12; ++batch) {
        // Eight batches that mostly add, then four that mostly remove.
        unsigned removal_share = batch < 8 ? 1 : 3;
        for (int step = 0; step < 2000; ++step) {
            // One step in four removes during the growing batches, three in four during the
            // shrinking ones.
            if (!model.empty() && random() % 4 < removal_share) {
                auto at = model.begin();
                std::advance(at, random() % model.size());
                Entry gone = *at;
                ASSERT_EQ(remove(std::get<0>(gone), std::get<2>(gone)), 0);
                model.erase(at);
                continue;
            }
            std::string key = random_key();
            // All keys have ten bytes, so the key with 0xFF added sorts behind every entry of that
            // key and before any greater key. The entry just before this place is therefore the
            // key's last one, if it has any.
            auto same = model.lower_bound({key + '\xff', 0, 0});
            bool exists = same != model.begin() && std::get<0>(*std::prev(same)) == key;
            std::uint32_t record = next_record++;
            int result = add(key, record);
            if (exists && !duplicates) {
                ASSERT_EQ(result, 100);
                continue;
            }
            ASSERT_EQ(result, 0);
            // A new duplicate gets the serial after the highest still present: with 0 and 2 left
            // it is 3, but once 2 has been removed from 0, 1, 2 it is 2 again. The first entry of
            // a key has serial 0.
            model.insert({key, exists ? std::get<1>(*std::prev(same)) + 1 : 0, record});
        }
        std::vector<Seen> expected;
        for (const auto& [key, serial, record] : model) expected.push_back({key, serial, record});
        ASSERT_EQ(walk(true), expected) << "batch " << batch;
        ASSERT_EQ(walk(false), expected) << "batch " << batch;
        check_nodes_accounted(check_tree());
        // A fatal failure inside a helper returns only from that helper, so the test must stop
        // itself here.
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Compressions, RandomTest,
                         ::testing::Values(0, KF_DUPLICATES, KF_DUPLICATES | KF_DUP_COMPRESS,
                                           KF_LEAD_COMPRESS, KF_TRAIL_COMPRESS | KF_ZERO_FILL,
                                           KF_DUPLICATES | KF_DUP_COMPRESS | KF_LEAD_COMPRESS |
                                               KF_TRAIL_COMPRESS));

}  // namespace
}  // namespace isam
