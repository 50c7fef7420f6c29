/*
 * Drives both free lists through modify on a built file and checks the order of reuse, the bytes
 * of the list nodes and the stop on a damaged one. Node bytes and count_free are checked after
 * modify has returned, because they do not show changes still in a head buffer. The expected
 * numbers start from a new file, where the first record number is 1 and node 1 holds the
 * dictionary, so the first node handed out is 2.
 */
#include "isam/isfree.h"

#include "isam/storage_fixture.h"

namespace isam::testing {
namespace {

class FreeListTest : public StorageTest {};

TEST_F(FreeListTest, RecordNumbersAreReusedMostRecentFirst) {
    build({});
    std::vector<std::uint32_t> got;
    ASSERT_TRUE(modify(*file, [&](IsamFile& f) {
        got.push_back(allocate_number(f, FreeKind::kRecords));
        got.push_back(allocate_number(f, FreeKind::kRecords));
        got.push_back(allocate_number(f, FreeKind::kRecords));
        // The record list is empty, so this release first allocates node 2 as its list node and
        // then stores 1 in it.
        release_number(f, FreeKind::kRecords, 1);
        release_number(f, FreeKind::kRecords, 3);
    }));
    // The record list took an index node for its list node.
    EXPECT_EQ(file->record_free.head, 2u);
    EXPECT_EQ(count_free(*file, FreeKind::kRecords), 2u);
    ASSERT_TRUE(modify(*file, [&](IsamFile& f) {
        // Gives 3, then 1, which empties node 2 and ends the list, so the third call counts on to
        // 4.
        got.push_back(allocate_number(f, FreeKind::kRecords));
        got.push_back(allocate_number(f, FreeKind::kRecords));
        got.push_back(allocate_number(f, FreeKind::kRecords));
    }));
    EXPECT_EQ(got, (std::vector<std::uint32_t>{1, 2, 3, 3, 1, 4}));
    // The used-up record list node went back to the node list.
    EXPECT_EQ(file->record_free.head, 0u);
    EXPECT_EQ(file->node_free.head, 2u);
    // Node 2 is the empty head of the node list and is handed out itself.
    EXPECT_EQ(allocate_node(*file), 2u);
}

TEST_F(FreeListTest, NoReuseFlagNeverHandsOutDeletedNumbers) {
    build({.file_flags = kFileNoReuse});
    std::vector<std::uint32_t> got;
    ASSERT_TRUE(modify(*file, [&](IsamFile& f) {
        got.push_back(allocate_number(f, FreeKind::kRecords));
        // Dropped without effect, so the next number is 2 and not 1 again.
        release_number(f, FreeKind::kRecords, 1);
        got.push_back(allocate_number(f, FreeKind::kRecords));
    }));
    EXPECT_EQ(got, (std::vector<std::uint32_t>{1, 2}));
    // The ignored release took no index node for a list either.
    EXPECT_EQ(file->record_free.head, 0u);
    EXPECT_EQ(count_free(*file, FreeKind::kRecords), 0u);
}

TEST_F(FreeListTest, FullHeadNodeGivesWayToTheReleasedNode) {
    build({});
    // Nodes 2..256 exist; release all 255 of them.
    ASSERT_TRUE(modify(*file, [&](IsamFile& f) {
        for (int i = 0; i < 255; ++i) allocate_node(f);
    }));
    ASSERT_TRUE(modify(*file, [&](IsamFile& f) {
        // Node 2 becomes the list node, 3 to 255 fill it as entries, and 256 finds it full and
        // becomes the next head.
        for (std::uint32_t n = 2; n <= 256; ++n) release_node(f, n);
    }));
    EXPECT_EQ(file->node_free.head, 256u);
    std::vector<std::uint8_t> old_head = node(2);
    std::vector<std::uint8_t> new_head = node(256);
    // 253 numbers fill the first list node; the 255th release starts a new head.
    EXPECT_EQ(load2u(old_head.data()), 6u + 253 * 4);
    EXPECT_EQ(load4(old_head.data() + 6), 3u);
    EXPECT_EQ(load4(old_head.data() + 6 + 252 * 4), 255u);
    EXPECT_EQ(old_head[1024 - 3], 0xFF);
    EXPECT_EQ(old_head[1024 - 2], 0x7F);
    EXPECT_EQ(load2u(new_head.data()), 6u);
    EXPECT_EQ(load4(new_head.data() + 2), 2u);
    // Only the entries count, not the two list nodes.
    EXPECT_EQ(count_free(*file, FreeKind::kNodes), 253u);
    EXPECT_EQ(load4(node(1).data() + kDictFreeNodeHead), 256u);

    // The empty head hands out itself and the head moves to its successor.
    std::uint32_t first = 0, second = 0;
    ASSERT_TRUE(modify(*file, [&](IsamFile& f) {
        first = allocate_node(f);
        second = allocate_node(f);
    }));
    EXPECT_EQ(first, 256u);
    EXPECT_EQ(second, 255u);
    EXPECT_EQ(file->node_free.head, 2u);
    // Handing out 256 removed no entry; handing out 255 took the last one of node 2.
    EXPECT_EQ(count_free(*file, FreeKind::kNodes), 252u);
}

TEST_F(FreeListTest, CorruptListNodeStopsTheOperation) {
    build({});
    ASSERT_TRUE(modify(*file, [&](IsamFile& f) {
        allocate_node(f);
        // The first release makes node 2 an empty head, the second stores an entry in it, so its
        // used length is 10.
        release_node(f, 2);
        release_node(f, 2);
    }));
    std::vector<std::uint8_t> bytes = file_bytes(base + ".idx");
    // Node 2 starts at byte 1024, and fill_sound refuses 1023 because 1023 + 4 exceeds the node
    // size.
    store2(bytes.data() + 1024, 1023);  // used length past the node's end
    write_bytes(base + ".idx", bytes);
    // load_head skips a buffer that is already loaded, so it is dropped here to have the changed
    // bytes read.
    discard_free_lists(*file, kDiscardAll);
    EXPECT_FALSE(modify(*file, [&](IsamFile& f) { allocate_node(f); }));
    EXPECT_EQ(file->error_number, kErrBadFile);
}

}  // namespace
}  // namespace isam::testing
