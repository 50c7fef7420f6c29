#include "isam/isgrow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "isam/btree_fixture.h"

namespace isam {
namespace {

using testing::BtreeTest;
using testing::char_key;
using testing::Seen;

std::string number_key(int n, int width = 8) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*d", width, n);
    return text;
}

BuildSpec one_index(std::uint16_t flags, int key_length, std::uint32_t record_length = 64) {
    BuildSpec spec;
    spec.record_length = record_length;
    spec.keys = {char_key(flags, key_length)};
    return spec;
}

TEST_F(BtreeTest, AscendingKeysFillLeavesCompletely) {
    create(one_index(0, 8));
    for (int i = 0; i < 84; ++i) ASSERT_EQ(add(number_key(i), 100 + i), 0);
    auto root = node(3);
    EXPECT_EQ(load2u(root.data()), 1010);
    EXPECT_EQ(root[1022], 0);

    ASSERT_EQ(add(number_key(84), 184), 0);
    root = node(3);
    EXPECT_EQ(root[1022], 1);
    ASSERT_EQ(load2u(root.data()), 2 + 2 * 12);
    // Both root entries carry the last key of the full leaf.
    EXPECT_EQ(std::string(root.begin() + 2, root.begin() + 10), number_key(83));
    EXPECT_EQ(std::string(root.begin() + 14, root.begin() + 22), number_key(83));
    std::uint32_t full = load4(root.data() + 10), rest = load4(root.data() + 22);
    EXPECT_EQ(load2u(node(full).data()), 1010);
    EXPECT_EQ(load2u(node(rest).data()), 2 + 12);
    check_nodes_accounted(check_tree());
}

TEST_F(BtreeTest, ExistingKeyIsRefusedAndNothingChanges) {
    create(one_index(0, 8));
    ASSERT_EQ(add("AAAAAAAA", 1), 0);
    ASSERT_EQ(add("BBBBBBBB", 2), 0);
    EXPECT_EQ(add("AAAAAAAA", 3), 100);
    EXPECT_EQ(walk(true), (std::vector<Seen>{{"AAAAAAAA", 0, 1}, {"BBBBBBBB", 0, 2}}));
}

TEST_F(BtreeTest, DuplicatesGetSerialsInInsertionOrder) {
    BuildSpec spec = one_index(KF_DUPLICATES, 4);
    spec.serial_width = 2;
    create(spec);
    for (std::uint32_t r : {7u, 3u, 9u}) ASSERT_EQ(add("SAME", r), 0);
    ASSERT_EQ(add("LESS", 1), 0);
    std::vector<Seen> read_back;
    read([&](IsamFile& f) {
        for (int mode = 0; position_by_mode(f, mode, nullptr); mode = 2) {
            read_back.push_back(current());
        }
        return true;
    });
    EXPECT_EQ(read_back,
              (std::vector<Seen>{{"LESS", 0, 1}, {"SAME", 0, 7}, {"SAME", 1, 3}, {"SAME", 2, 9}}));
}

// Entries removed from the top of a leaf leave its parent entry where it
// was. Keys added between that leaf's last key and the parent entry belong in
// that leaf, never in front of the next leaf's first entry.
TEST_F(BtreeTest, AddAfterRemovalsKeepsLeafOrder) {
    create(one_index(0, 8));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(add(number_key(i * 10), i), 0);
    for (int i = 80; i <= 85; ++i) ASSERT_EQ(remove(number_key(i * 10), i), 0);
    std::map<std::string, std::uint32_t> model;
    for (int i = 0; i < 100; ++i) {
        if (i < 80 || i > 85) model[number_key(i * 10)] = i;
    }
    for (int key : {825, 815, 835, 805, 845, 828}) {
        ASSERT_EQ(add(number_key(key), 1000 + key), 0);
        model[number_key(key)] = 1000 + key;
    }
    std::vector<Seen> expected;
    for (auto& [key, record] : model) expected.push_back({key, 0, record});
    EXPECT_EQ(walk(true), expected);
    EXPECT_EQ(walk(false), expected);
    check_nodes_accounted(check_tree());
}

// Equal keys spread over several leaves; after the highest serials go, new
// duplicates still get serials no entry of the key holds and go behind them.
TEST_F(BtreeTest, DuplicateSerialsStayUniqueAcrossLeaves) {
    create(one_index(KF_DUPLICATES, 8));
    std::vector<Seen> model;
    for (std::uint32_t r = 1; r <= 200; ++r) {
        ASSERT_EQ(add("KEYKEYKE", r), 0);
        model.push_back({"KEYKEYKE", r - 1, r});
    }
    for (std::uint32_t r : {200u, 199u, 120u, 121u, 60u}) {
        ASSERT_EQ(remove("KEYKEYKE", r), 0);
        std::erase_if(model, [r](const Seen& s) { return s.record == r; });
    }
    for (std::uint32_t r = 300; r < 340; ++r) {
        ASSERT_EQ(add("KEYKEYKE", r), 0);
        model.push_back({"KEYKEYKE", model.back().serial + 1, r});
    }
    ASSERT_EQ(add("KEYKEYKA", 400), 0);
    model.insert(model.begin(), {"KEYKEYKA", 0, 400});
    EXPECT_EQ(walk(true), model);
    EXPECT_EQ(walk(false), model);
    check_nodes_accounted(check_tree());
}

// A three-level tree of one key, the later half of it removed: the leaf left
// at the end holds only a higher key and is the first child of its parent.
// New duplicates must still follow the highest serial of the first half.
TEST_F(BtreeTest, DuplicateSerialsFollowTheKeyNotTheParent) {
    BuildSpec spec = one_index(KF_DUPLICATES, 8);
    spec.node_size = 256;  // fifteen entries a node
    create(spec);
    for (std::uint32_t r = 1; r <= 300; ++r) ASSERT_EQ(add("KKKKKKKK", r), 0);
    ASSERT_EQ(add("ZZZZZZZZ", 999), 0);
    ASSERT_EQ(node(3)[254], 2);
    for (std::uint32_t r = 106; r <= 300; ++r) ASSERT_EQ(remove("KKKKKKKK", r), 0);
    std::vector<Seen> model;
    for (std::uint32_t r = 1; r <= 105; ++r) model.push_back({"KKKKKKKK", r - 1, r});
    for (std::uint32_t r = 500; r < 503; ++r) {
        ASSERT_EQ(add("KKKKKKKK", r), 0);
        model.push_back({"KKKKKKKK", model.back().serial + 1, r});
    }
    model.push_back({"ZZZZZZZZ", 0, 999});
    EXPECT_EQ(walk(true), model);
    EXPECT_EQ(walk(false), model);
    check_nodes_accounted(check_tree());
}

// Removing the middle key of "007", "007B", "007B...Z" re-encodes the third
// against the first and makes it 16 bytes longer than the 7 removed: a full
// compressed node must split instead of passing its limit.
TEST_F(BtreeTest, CompressedRemovalThatGrowsTheNodeSplitsIt) {
    create(one_index(KF_LEAD_COMPRESS | KF_TRAIL_COMPRESS, 20));
    std::vector<Seen> model;
    std::uint32_t record = 1;
    for (int i = 0; i < 48; ++i) {
        std::string head = number_key(i, 3);
        for (std::string key : {head, head + "B", head + "B" + std::string(15, ' ') + "Z"}) {
            key.resize(20, ' ');
            ASSERT_EQ(add(key, record), 0);
            model.push_back({key, 0, record++});
        }
    }
    auto root = node(3);
    ASSERT_EQ(root[1022], 0);  // one root, nearly full
    ASSERT_GT(load2u(root.data()), 1010);
    for (int i = 0; i < 48; i += 3) {
        auto at = std::find_if(model.begin(), model.end(), [&](const Seen& s) {
            return s.key.substr(0, 4) == number_key(i, 3) + "B" && s.key.back() == ' ';
        });
        ASSERT_NE(at, model.end());
        ASSERT_EQ(remove(at->key, at->record), 0);
        model.erase(at);
    }
    EXPECT_EQ(node(3)[1022], 1);  // the root had to split
    EXPECT_EQ(walk(true), model);
    EXPECT_EQ(walk(false), model);
    check_nodes_accounted(check_tree());
}

}  // namespace
}  // namespace isam
