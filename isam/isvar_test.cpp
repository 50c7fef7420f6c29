/*
 * Tests the tail store on a file with 10 fixed bytes and records of up to 5000, in nodes of 1024
 * bytes. The fixture's store, load and drop pass the tail pointer in and out of the record buffer,
 * so a test can keep several tails at once and return to each. The tests then read the raw nodes
 * to check fragment layout, chaining and class lists. The later ones damage lengths or free bytes,
 * or fail halfway, and expect an error with the index file unharmed.
 */
#include "isam/isvar.h"

#include "isam/isfree.h"
#include "isam/storage_fixture.h"

namespace isam::testing {
namespace {

constexpr std::uint16_t kFixed = 10;
constexpr std::uint16_t kMax = 5000;

class TailStoreTest : public StorageTest {
protected:
    void build_variable(std::uint16_t flags = 0) {
        build({.record_length = kFixed, .max_length = kMax, .file_flags = flags});
    }

    // A record of total bytes: the fixed part, then a tail of mixed bytes.
    static std::vector<std::uint8_t> record_of(std::uint32_t total, std::uint8_t seed) {
        // The buffer has the maximum length whatever total is, so the bytes after total stay 0.
        std::vector<std::uint8_t> r(kMax, 0);
        for (std::uint32_t i = 0; i < total; ++i) {
            // Every fifth byte is a blank and the rest depend on seed and position, so a fragment
            // copied to the wrong place or taken from another tail shows up.
            r[i] = static_cast<std::uint8_t>(i % 5 == 0 ? ' ' : seed + i % 13);
        }
        return r;
    }

    // Stores the tail of record and returns the record buffer's tail pointer.
    std::vector<std::uint8_t> store(const std::vector<std::uint8_t>& record, std::uint32_t total) {
        EXPECT_TRUE(modify(*file, [&](IsamFile& f) {
            // store_tail takes the record's length from here, not from an argument.
            f.current_length = total;
            store_tail(f, record.data());
        })) << file->error_number;
        // The pointer starts one byte behind the fixed part: bytes 0-1 are the length, 2 the slot,
        // 3-5 the node.
        return {file->record.begin() + kFixed + 1, file->record.end()};
    }

    std::vector<std::uint8_t> load(const std::vector<std::uint8_t>& pointer) {
        std::copy(pointer.begin(), pointer.end(), file->record.begin() + kFixed + 1);
        // load_tail may fill the record up to its maximum length, so the buffer must be that
        // large.
        std::vector<std::uint8_t> r(kMax, 0);
        EXPECT_TRUE(run(*file, OperationKind::kOpenClose, [&](IsamFile& f) {
            load_tail(f, r.data());
        })) << file->error_number;
        // current_length was set by load_tail, so a wrong length fails the comparison as well as
        // wrong bytes.
        return {r.begin() + kFixed, r.begin() + file->current_length};
    }

    void drop(const std::vector<std::uint8_t>& pointer) {
        std::copy(pointer.begin(), pointer.end(), file->record.begin() + kFixed + 1);
        ASSERT_TRUE(modify(*file, [](IsamFile& f) { drop_tail(f); }));
    }
};

// The tail of a record of total bytes.
std::vector<std::uint8_t> tail(const std::vector<std::uint8_t>& r, std::uint32_t total) {
    return {r.begin() + kFixed, r.begin() + total};
}

TEST_F(TailStoreTest, FullFragmentsTakeWholeNodesAndChainInTailOrder) {
    build_variable();
    // 994 bytes: one full fragment alone in its node, ending the chain.
    std::vector<std::uint8_t> one = store(record_of(kFixed + 994, 'a'), kFixed + 994);
    EXPECT_EQ(load2u(one.data()), 994u);
    EXPECT_EQ(one[2], 0u);
    EXPECT_EQ(load_n(one.data() + 3, 3), 2u);
    std::vector<std::uint8_t> full = node(2);
    EXPECT_EQ(load2u(full.data() + kFragSignature), kFragSignatureValue);
    // 998 free bytes less 994 of data and 4 for the slot leave 0, which is class 0.
    EXPECT_EQ(load2u(full.data() + kFragFree), 0u);
    EXPECT_EQ(full[kFragContinues], 0u);
    EXPECT_EQ(full[kFragClass], 0u);
    EXPECT_EQ(full[1024 - 3], kFragMarker);

    // 1988 + 1 bytes: two full fragments, then a 1-byte remainder last in reading order.
    std::vector<std::uint8_t> r = record_of(kFixed + 1989, 'k');
    std::vector<std::uint8_t> three = store(r, kFixed + 1989);
    // The pointer names the first fragment in reading order, although it is stored last.
    std::uint32_t start = load_n(three.data() + 3, 3);
    std::vector<std::uint8_t> first = node(start);
    ASSERT_EQ(first[kFragContinues], 1u);
    std::vector<std::uint8_t> second = node(load_n(first.data() + kFragChainNode, 3));
    ASSERT_EQ(second[kFragContinues], 1u);
    std::vector<std::uint8_t> remainder = node(load_n(second.data() + kFragChainNode, 3));
    EXPECT_EQ(remainder[kFragContinues], 0u);
    EXPECT_EQ(load2u(remainder.data() + 1024 - kFragSlotLengthFromEnd), 1u);
    // The remainder begins after two full fragments, at tail byte 2 * 994 = 1988.
    EXPECT_EQ(remainder[kFragData], r[kFixed + 1988]);
    EXPECT_EQ(load(three), tail(r, kFixed + 1989));
    EXPECT_EQ(load(one), tail(record_of(kFixed + 994, 'a'), kFixed + 994));
}

TEST_F(TailStoreTest, RemaindersShareNodesThroughClassLists) {
    build_variable();
    std::vector<std::uint8_t> a = store(record_of(kFixed + 300, 'a'), kFixed + 300);
    std::vector<std::uint8_t> b = store(record_of(kFixed + 200, 'b'), kFixed + 200);
    std::uint32_t shared = load_n(a.data() + 3, 3);
    // The first remainder leaves 998 - 304 = 694 free bytes, class 3. The second needs 204 and
    // searches from class 2 upward, so it finds that node and takes slot 1.
    EXPECT_EQ(load_n(b.data() + 3, 3), shared);
    EXPECT_EQ(b[2], 1u);
    // 998 - 4 - 300 - 4 - 200 = 490 free bytes: class 2.
    std::vector<std::uint8_t> n = node(shared);
    EXPECT_EQ(load2u(n.data() + kFragFree), 490u);
    EXPECT_EQ(n[kFragClass], 2u);
    // Heads are 4 bytes each, so offset 8 is the head of class 2.
    EXPECT_EQ(load4(node(1).data() + kDictClassHeads + 8), shared);

    drop(a);
    // Dropping slot 0 moves the second fragment from offset 323 down to 23. Its pointer still
    // works because it names the slot, not the offset.
    EXPECT_EQ(load(b), tail(record_of(kFixed + 200, 'b'), kFixed + 200));
    n = node(shared);
    EXPECT_EQ(load2u(n.data() + 1024 - kFragSlotOffsetFromEnd), 0u);  // slot 0 unused
    EXPECT_EQ(load2u(n.data() + 1024 - kFragSlotOffsetFromEnd - 4), kFragData);
    drop(b);
    // The node is free again and on no class list.
    EXPECT_EQ(file->node_free.head, shared);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(load4(node(1).data() + kDictClassHeads + 4 * c), 0u);
}

TEST_F(TailStoreTest, ClassBoundaryAt200FreeBytes) {
    build_variable();
    // One remainder of r bytes in a fresh node leaves 998 - 4 - r free bytes.
    struct Case {
        std::uint32_t tail;
        std::uint32_t free_bytes;
        // (free - 1) / 200: 200 gives 0, 201 gives 1, 400 gives 1 and 401 gives 2.
        std::uint8_t klass;
    } cases[] = {{794, 200, 0}, {793, 201, 1}, {593, 401, 2}, {594, 400, 1}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> p = store(record_of(kFixed + c.tail, 'c'), kFixed + c.tail);
        std::vector<std::uint8_t> n = node(load_n(p.data() + 3, 3));
        EXPECT_EQ(load2u(n.data() + kFragFree), c.free_bytes);
        EXPECT_EQ(n[kFragClass], c.klass) << c.tail;
        std::uint32_t list_head = load4(node(1).data() + kDictClassHeads + 4 * c.klass);
        // A class 0 node is on no list, so there the head must differ from it; in the other
        // classes the new node is the head.
        EXPECT_EQ(list_head == load_n(p.data() + 3, 3), c.klass != 0) << c.tail;
        // Releases the node, so the next case starts with empty class lists.
        drop(p);
    }
}

TEST_F(TailStoreTest, CompressedTailsRoundTrip) {
    build_variable(kFileCompress);
    std::vector<std::uint8_t> r(kMax, ' ');
    std::copy_n("fixed part", kFixed, r.begin());
    std::copy_n("text then blanks", 16, r.begin() + kFixed);
    std::vector<std::uint8_t> p = store(r, kMax);
    // 4974 blanks take 79 run codes.
    EXPECT_LT(load2u(p.data()), 100u);
    // The pointer holds the compressed size, yet load must return all 4990 bytes of the tail.
    EXPECT_EQ(load(p), tail(r, kMax));
}

TEST_F(TailStoreTest, LimitsAndBrokenChains) {
    build_variable();
    EXPECT_FALSE(modify(*file, [&](IsamFile& f) {
        // One byte over the maximum is refused before anything is stored.
        f.current_length = kMax + 1;
        store_tail(f, record_of(kMax, 'x').data());
    }));
    EXPECT_EQ(file->error_number, kErrTooLong);

    std::vector<std::uint8_t> p = store(record_of(kFixed + 50, 'z'), kFixed + 50);
    // The single fragment of 50 bytes passes its own check; the error comes at the end of the
    // chain, where 50 bytes were found and 51 promised.
    store2(p.data(), 51);  // stored length disagrees with the chain
    std::copy(p.begin(), p.end(), file->record.begin() + kFixed + 1);
    std::vector<std::uint8_t> r(kMax);
    EXPECT_FALSE(
        run(*file, OperationKind::kOpenClose, [&](IsamFile& f) { load_tail(f, r.data()); }));
    EXPECT_EQ(file->error_number, kErrBadFile);

    // 32512 is 0x7F00, the first maximum length that is refused.
    file->max_length = 32512;
    EXPECT_FALSE(run(*file, OperationKind::kOpenClose, [](IsamFile& f) { prepare_variable(f); }));
    EXPECT_EQ(file->error_number, kErrBadFile);
}

// Free bytes beyond the five space classes must stop the operation, not index
// past the class heads: a corrupt fragment node, or nodes above 1024 bytes.
TEST_F(TailStoreTest, SpaceClassBeyondTheListsIsABadFile) {
    build_variable();
    std::vector<std::uint8_t> p = store(record_of(kFixed + 100, 'c'), kFixed + 100);
    std::vector<std::uint8_t> q = store(record_of(kFixed + 100, 'd'), kFixed + 100);
    std::uint32_t node = load_n(p.data() + 3, 3);
    // Sharing matters: for the only fragment in a node drop_tail sets the free bytes to 0 and
    // would never use the damaged value.
    ASSERT_EQ(node, load_n(q.data() + 3, 3));  // two remainders share the node
    std::vector<std::uint8_t> buffer(file->node_size);
    read_node(*file, node, buffer.data());
    // Dropping the first fragment makes this 1600, and 1599 / 200 = 7 is beyond class 4.
    store2(buffer.data() + kFragFree, 1500);
    write_node(*file, node, buffer.data());
    std::copy(p.begin(), p.end(), file->record.begin() + kFixed + 1);
    EXPECT_FALSE(modify(*file, [](IsamFile& f) { drop_tail(f); }));
    EXPECT_EQ(file->error_number, kErrBadFile);

    // Keeps the length within its limit, so only the node size can be the cause of the error.
    file->max_length = kMax;
    file->node_size = 2048;
    EXPECT_FALSE(run(*file, OperationKind::kOpenClose, [](IsamFile& f) { prepare_variable(f); }));
    EXPECT_EQ(file->error_number, kErrBadFile);
}

TEST_F(TailStoreTest, FailureBeforeWriteBackLeavesTheIndexFileAlone) {
    build_variable();
    // 1500 bytes make one full fragment and a remainder of 506, so the drop below has to change
    // two nodes.
    std::vector<std::uint8_t> p = store(record_of(kFixed + 1500, 'q'), kFixed + 1500);
    std::vector<std::uint8_t> before = file_bytes(base + ".idx");
    bool ok = run(*file, OperationKind::kWrite, [&](IsamFile& f) {
        std::copy(p.begin(), p.end(), f.record.begin() + kFixed + 1);
        drop_tail(f);
        f.current_length = kFixed + 3000;
        store_tail(f, record_of(kFixed + 3000, 'w').data());
        // Fails after both the drop and the new store are complete, when the changed nodes are
        // still held back.
        error_exit(f, kErrDuplicate);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(file_bytes(base + ".idx"), before);
    // The old tail must also read back through the same handle, so none of the abandoned changes
    // may show in later reads.
    EXPECT_EQ(load(p), tail(record_of(kFixed + 1500, 'q'), kFixed + 1500));
}

}  // namespace
}  // namespace isam::testing
