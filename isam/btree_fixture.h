// Test fixture for the B-tree modules: a file set made by the builder,
// opened into a handle as far as the B-tree needs (dictionary, key
// descriptions, cursors), with a checker of every structural rule of a tree.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "isam/btree_handle.h"
#include "isam/isbtree.h"
#include "isam/isbuild.h"
#include "isam/isbytes.h"
#include "isam/isdict.h"
#include "isam/isfile.h"
#include "isam/isfree.h"
#include "isam/isgrow.h"
#include "isam/isidxio.h"
#include "isam/iskey.h"
#include "isam/isrefresh.h"
#include "isam/issystem.h"
#include "isam/storage_fixture.h"

namespace isam::testing {

// One leaf entry as a reader sees it.
struct Seen {
    std::string key;
    // Tells entries with equal keys apart; compare_pairs uses it as the second part of the order.
    std::uint32_t serial;
    std::uint32_t record;
    bool operator==(const Seen&) const = default;
};

class BtreeTest : public StorageTest {
protected:
    // Has to run before the helpers that use the handle. A failed ASSERT leaves only this
    // function, so the calling test goes on unless it checks for the failure.
    void create(const BuildSpec& spec) {
        dir = make_temp_dir();
        base = dir + "/t";
        ASSERT_EQ(build_file_set(base, spec), 0);
        file = open_btree_handle(base, spec.node_size);
        ASSERT_NE(file, nullptr);
    }

    // Runs body as one modifying operation: refresh, work, write-back. On
    // failure the unwritten B-tree changes are dropped; returns the error.
    template <class Body>
    int modify(Body&& body) {
        // An error exit in one step skips the steps after it and makes run return false, so a body
        // that fails never reaches flush_indexes or write_back.
        bool done = run(*file, OperationKind::kOpenClose, [&](IsamFile& f) {
            refresh(f);
            body(f);
            flush_indexes(f);
            write_back(f);
        });
        if (done) return 0;
        // Otherwise the half-made changes would stay in the handle and the next operation would
        // work on them.
        discard_indexes(*file, 0);
        return file->error_number;
    }

    template <class Body>
    bool read(Body&& body) {
        // Stays false when the operation fails before body returns. EXPECT is used below because
        // ASSERT cannot leave a function that returns a value.
        bool result = false;
        EXPECT_TRUE(run(*file, OperationKind::kOpenClose, [&](IsamFile& f) { result = body(f); }))
            << file->error_number;
        return result;
    }

    // k counts cursors, not key descriptions: open_btree_handle makes no cursor for a description
    // without parts.
    KeyCursor& cursor(std::size_t k = 0) { return file->cursors[k]; }

    // Only the address of the key is passed on, not its length, so the string must hold the full
    // key length of cursor k.
    int add(const std::string& key, std::uint32_t record, std::size_t k = 0) {
        return modify([&](IsamFile& f) {
            add_entry(f, cursor(k), reinterpret_cast<const std::uint8_t*>(key.data()), record);
        });
    }
    int remove(const std::string& key, std::uint32_t record, std::size_t k = 0) {
        return modify([&](IsamFile& f) {
            remove_entry(f, cursor(k), reinterpret_cast<const std::uint8_t*>(key.data()), record);
        });
    }

    Seen current(std::size_t k = 0) {
        // Needs a cursor that stands on an entry, as after tree_first or tree_next gave true. The
        // key bytes are copied, so the result outlasts the next move.
        const PathNode& at = *cursor(k).path;
        return {std::string(at.key.begin(), at.key.end()), at.serial, at.pointer};
    }

    // Every leaf entry, walking forward; and walking backward, reversed.
    std::vector<Seen> walk(bool forward, std::size_t k = 0) {
        std::vector<Seen> seen;
        read([&](IsamFile& f) {
            bool more = forward ? tree_first(f, cursor(k)) : tree_last(f, cursor(k));
            while (more) {
                seen.push_back(current(k));
                more = forward ? tree_next(f, cursor(k)) : tree_previous(f, cursor(k));
            }
            return true;
        });
        // Entries a, b, c are met backward as c, b, a and turned round here, so a test can compare
        // both walks directly.
        if (!forward) std::reverse(seen.begin(), seen.end());
        return seen;
    }

    // Checks every rule a tree keeps and returns the nodes it holds.
    std::set<std::uint32_t> check_tree(std::size_t k = 0);
    // Every node of the file is the dictionary, a key-description node, a
    // tree node or free; none is two of these.
    void check_nodes_accounted(const std::set<std::uint32_t>& in_trees);
};

namespace detail {

struct Pair {
    std::vector<std::uint8_t> key;
    std::uint32_t serial = 0;
};

inline int compare_pairs(const KeyCursor& cursor, const std::uint8_t* key, std::uint32_t serial,
                         const Pair& pair) {
    // The key decides first and the serial only between equal keys: serial 2 against 5 gives -1, 5
    // against 5 gives 0.
    int c = compare_keys(cursor.description, cursor.key_length, key, pair.key.data());
    if (c != 0) return c;
    return serial < pair.serial ? -1 : serial > pair.serial ? 1 : 0;
}

inline void collect_free(const std::uint8_t* node, std::uint32_t number, void* context) {
    auto* numbers = static_cast<std::vector<std::uint32_t>*>(context);
    // The node that lists free numbers is itself free, so it counts along with its entries.
    numbers->push_back(number);
    // The used field is the offset where the entries end, not a count: 12 bytes past kFreeEntries
    // means three numbers.
    for (std::uint32_t at = kFreeEntries; at < load2u(node + kFreeUsed); at += 4) {
        numbers->push_back(load4(node + at));
    }
}

}  // namespace detail

inline std::set<std::uint32_t> BtreeTest::check_tree(std::size_t k) {
    const KeyCursor& c = cursor(k);
    std::uint32_t size = file->node_size;
    std::set<std::uint32_t> nodes;
    // Taken from the file itself, not through the handle, so the check sees what was really
    // written.
    std::vector<std::uint8_t> image = file_bytes(base + ".idx");
    // Lives across the whole descent. Children are visited from left to right, so a leaf entry is
    // also compared with the last one of the leaf before.
    std::optional<detail::Pair> previous_leaf;
    auto pair_of = [&](const EntryList& list, std::size_t i) {
        return detail::Pair{{list.key(i), list.key(i) + c.key_length}, list.serials[i]};
    };
    // Checks node n and then its children; entries must lie above low and at or below high. The
    // lambda receives itself as self because it cannot name itself while its type is being
    // deduced. A failed ASSERT leaves only the current call, so after a failure the returned set
    // may be incomplete.
    auto visit = [&](auto& self, std::uint32_t n, int level, const std::optional<detail::Pair>& low,
                     const std::optional<detail::Pair>& high) -> void {
        // Also stops the descent when pointers form a loop.
        ASSERT_TRUE(nodes.insert(n).second) << "node " << n << " reached twice";
        ASSERT_LE(std::size_t{n} * size, image.size()) << "node " << n << " beyond the file";
        // Nodes are numbered from 1: with 512-byte nodes, node 3 is bytes 1024 to 1535.
        std::vector<std::uint8_t> bytes(image.begin() + std::ptrdiff_t{n - 1} * size,
                                        image.begin() + std::ptrdiff_t{n} * size);
        std::uint32_t used = load2u(bytes.data());
        int node_level = bytes[size - 2];
        ASSERT_GE(used, 2u) << n;
        ASSERT_LE(used, size - 5) << n;
        // The root comes in with level -1, since its height is not known beforehand, and it alone
        // may be empty.
        if (level >= 0) {
            ASSERT_GT(used, 2u) << "empty node " << n << " left in the tree";
            ASSERT_EQ(node_level, level) << n;
        }
        EntryList list;
        ASSERT_EQ(decode_node(c, bytes.data(), size, used, &list), DecodeResult::kOk) << n;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::uint8_t* key = list.key(i);
            bool last = i + 1 == list.size();
            // The last entry of an inner node bounds nothing; it only stays at
            // or above the keys before it.
            bool bounded = node_level == 0 || !last;
            if (low && bounded) {
                ASSERT_GT(detail::compare_pairs(c, key, list.serials[i], *low), 0) << n;
            }
            if (high && bounded) {
                ASSERT_LE(detail::compare_pairs(c, key, list.serials[i], *high), 0) << n;
            }
            if (node_level == 0) {
                if (previous_leaf) {
                    ASSERT_GT(detail::compare_pairs(c, key, list.serials[i], *previous_leaf), 0)
                        << "leaf order broken in node " << n;
                }
                previous_leaf = pair_of(list, i);
                continue;
            }
            // Equal neighbours pass, since duplicates of one key can spread over several children.
            if (i > 0) {
                ASSERT_GE(compare_keys(c.description, c.key_length, key, list.key(i - 1)), 0)
                    << "inner keys out of order in node " << n;
            }
            // An entry is the highest pair its child may hold. With entries (b,1), (d,4) and a
            // last one, child 0 ends at (b,1), child 1 runs from above (b,1) to (d,4), and the
            // last child starts above (d,4) and keeps the upper limit of its parent.
            std::optional<detail::Pair> child_low = i == 0 ? low : pair_of(list, i - 1);
            std::optional<detail::Pair> child_high = last ? high : pair_of(list, i);
            self(self, list.pointers[i], node_level - 1, child_low, child_high);
        }
    };
    visit(visit, c.description.root_node, -1, std::nullopt, std::nullopt);
    return nodes;
}

inline void BtreeTest::check_nodes_accounted(const std::set<std::uint32_t>& in_trees) {
    // A vector keeps a node that is owned twice in it twice, which a set would hide. in_trees must
    // join the nodes of every tree in the file, or those left out count as lost.
    std::vector<std::uint32_t> owned(in_trees.begin(), in_trees.end());
    std::uint32_t highest = 0;
    read([&](IsamFile& f) {
        // read does not refresh by itself, and the highest node number and the free list must
        // match the file as it is now.
        refresh(f);
        highest = f.node_free.highest;
        count_free(f, FreeKind::kNodes, detail::collect_free, &owned);
        std::vector<std::uint8_t> key_node(f.node_size);
        std::uint32_t n = load4(f.dictionary.data() + kDictKeyNode);
        while (n != 0) {
            owned.push_back(n);
            read_node(f, n, key_node.data());
            n = load4(key_node.data() + kKeyNodeNext);
        }
        return true;
    });
    owned.push_back(1);
    std::sort(owned.begin(), owned.end());
    std::vector<std::uint32_t> expected(highest);
    // With highest 5, key node 2, tree nodes 3 and 4 and free node 5, owned sorts to 1, 2, 3, 4, 5
    // and matches.
    for (std::uint32_t i = 0; i < highest; ++i) expected[i] = i + 1;
    EXPECT_EQ(owned, expected) << "a node is lost or owned twice";
}

}  // namespace isam::testing
