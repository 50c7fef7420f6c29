#include "isam/isgrow.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "isam/isbtree.h"
#include "isam/isfile.h"
#include "isam/isfree.h"
#include "isam/isidxio.h"
#include "isam/iskey.h"
#include "isam/isnode.h"

namespace isam {
namespace {

[[noreturn]] void cannot_place(IsamFile& file) {
    check_failed(file, "isgrow", 231);
}

// Where a full node splits when the entry at index joins its entries
// (offsets: where each old entry starts): the count for the new node.
std::size_t insertion_split(const KeyCursor& cursor, const PathNode& node,
                            const std::vector<std::uint32_t>& offsets, std::size_t index) {
    std::size_t count = offsets.size();
    if (index == count) return count;
    std::size_t half = count / 2;
    if (is_compressed(cursor.description.flags)) {
        half = static_cast<std::size_t>(
            std::find_if(offsets.begin(), offsets.end(),
                         [&](std::uint32_t at) { return at >= node.used / 2; }) -
            offsets.begin());
        // When no entry starts in the second half, the search ends at count; the cap leaves the
        // old node its last entry. count is above 0 here, because an empty node has already
        // returned with index == count.
        half = std::min(half, count - 1);
    }
    // The result counts entries of the enlarged list. With 5 old entries half is 2: an entry at
    // index 1 goes to the new node, which then takes 3, while one at index 4 stays behind and the
    // new node takes 2.
    return index <= half ? half + 1 : half;
}

std::size_t middle_split(const KeyCursor& cursor, const EntryList& list) {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> offsets;
    encode_entries(cursor, list, 0, list.size(), &bytes, &offsets);
    auto used = static_cast<std::uint32_t>(kNodeEntries + bytes.size());
    std::size_t at = static_cast<std::size_t>(
        std::find_if(offsets.begin(), offsets.end(),
                     [&](std::uint32_t offset) { return offset >= used / 2; }) -
        offsets.begin());
    // Both sides must get at least one entry, as split_node refuses an empty half. This needs a
    // list of two or more entries.
    return std::clamp<std::size_t>(at, 1, list.size() - 1);
}

// In an inner node the last entry bounds nothing, but stays at or above the
// keys before it, so a parent key put in front of it may lift it.
void lift_last(const KeyCursor& cursor, EntryList& list, std::size_t index) {
    // Only an entry inserted directly before the last one can exceed it: in a list of 3 that is
    // index 1. The last entry keeps its pointer whatever happens to its key.
    if (index + 2 != list.size()) return;
    std::uint8_t* last = list.key(index + 1);
    if (compare_keys(cursor.description, cursor.key_length, last, list.key(index)) >= 0) return;
    std::memcpy(last, list.key(index), cursor.key_length);
    if (!is_compressed(cursor.description.flags)) list.serials[index + 1] = list.serials[index];
}

void insert_parent_entry(IsamFile& file, KeyCursor& cursor, std::uint32_t child,
                         const std::uint8_t* key, std::uint32_t serial, std::uint32_t pointer) {
    EntryList& list = cursor.scratch;
    std::vector<std::uint32_t>& offsets = cursor.scratch_offsets;
    node_entries(file, cursor, *cursor.path, &list, &offsets);
    // The new entry takes the place of the old child's entry and pushes it back by one, because
    // the new node holds the lower keys of the two.
    std::size_t index = find_child(file, list, child);
    // This has to come before the insert, since offsets describe the node's old entries.
    std::size_t split = insertion_split(cursor, *cursor.path, offsets, index);
    list.insert(index, key, serial, pointer);
    lift_last(cursor, list, index);
    place_entries(file, cursor, list, split);
}

std::unique_ptr<PathNode> new_node(IsamFile& file, KeyCursor& cursor, std::uint32_t level,
                                   const EntryList& list, std::size_t begin, std::size_t end) {
    auto node = make_node(file, allocate_node(file));
    node->level = level;
    if (!store_entries(file, cursor, *node, list, begin, end)) cannot_place(file);
    return node;
}

void split_node(IsamFile& file, KeyCursor& cursor, const EntryList& list, std::size_t split) {
    PathNode& old = *cursor.path;
    std::size_t count = list.size();
    if (split == 0 || split >= count) cannot_place(file);
    auto fresh = new_node(file, cursor, old.level, list, 0, split);
    // The key is copied because list may be the cursor's scratch list, which insert_parent_entry
    // refills with the parent's entries before it uses the key.
    std::vector<std::uint8_t> key(list.key(split - 1), list.key(split - 1) + cursor.key_length);
    std::uint32_t serial = list.serials[split - 1];
    std::uint32_t fresh_number = fresh->node_number;
    cache_node(cursor, std::move(fresh));
    // The root has no parent to take an entry, so both halves move out and the root object is
    // refilled with entries for them. The two entries may share one key, as the last entry of an
    // inner node bounds nothing.
    if (!old.parent) {
        auto moved = new_node(file, cursor, old.level, list, split, count);
        EntryList root;
        root.key_length = cursor.key_length;
        root.insert(0, key.data(), serial, fresh_number);
        root.insert(1, key.data(), serial, moved->node_number);
        cache_node(cursor, std::move(moved));
        // The level rises only now, because both new nodes had to be made with the old one.
        old.level += 1;
        if (!store_entries(file, cursor, old, root, 0, 2)) cannot_place(file);
        return;
    }
    if (!store_entries(file, cursor, old, list, split, count)) cannot_place(file);
    // The number is read while the old node is still the top of the path; after the pop the parent
    // is on top, where insert_parent_entry looks for this child.
    std::uint32_t old_number = old.node_number;
    pop(file, cursor);
    insert_parent_entry(file, cursor, old_number, key.data(), serial, fresh_number);
}

// The highest serial of key in the index plus one, 0 for a new key.
std::uint32_t next_serial(IsamFile& file, KeyCursor& cursor, const std::uint8_t* key) {
    // The search aims at the first entry above every duplicate of key, so one step back reaches
    // the duplicate with the highest serial. With serials 0, 1 and 2 stored, the result is 3.
    SearchTarget above{key, cursor.key_length, false, 0, true};
    // With no entry above the key the cursor rests on the tree's last entry.
    if (tree_find(file, cursor, above) && !tree_previous(file, cursor)) return 0;
    const PathNode& at = *cursor.path;
    if (!keys_equal(cursor.key_length, at.key.data(), key)) return 0;
    // A serial must fit serial_width bytes: for width 2 the limit is 65536, so a highest serial of
    // 65535 is refused. The 64-bit type keeps the shift valid for a width of 4.
    std::uint64_t limit = std::uint64_t{1} << (8 * cursor.serial_width);
    if (at.serial + std::uint64_t{1} >= limit) error_exit(file, kErrDuplicate);
    return at.serial + 1;
}

// A unique index refuses (100) a key it holds. True when the path is left
// where the new entry goes: the descent to the key stopped on an entry at or
// above it, so the insertion's own descent would end on the same path.
// Otherwise the full search (which may step into the next leaf) answers, and
// the insertion descends again.
bool unique_key_placed(IsamFile& file, KeyCursor& cursor, const std::uint8_t* key) {
    const SearchTarget target{key, cursor.key_length, false, 0, false};
    descend(file, cursor, target);
    const PathNode& leaf = *cursor.path;
    if (leaf.position != 0 &&
        compare_to_target(cursor, leaf.key.data(), leaf.serial, target) >= 0) {
        if (keys_equal(cursor.key_length, leaf.key.data(), key)) error_exit(file, kErrDuplicate);
        return true;
    }
    if (tree_find(file, cursor, target) &&
        keys_equal(cursor.key_length, cursor.path->key.data(), key))
        error_exit(file, kErrDuplicate);
    return false;
}

}  // namespace

void place_entries(IsamFile& file, KeyCursor& cursor, const EntryList& list, std::size_t split) {
    if (store_entries(file, cursor, *cursor.path, list, 0, list.size())) return;
    if (split == kSplitInMiddle) split = middle_split(cursor, list);
    split_node(file, cursor, list, split);
}

void add_entry(IsamFile& file, KeyCursor& cursor, const std::uint8_t* key, std::uint32_t record) {
    pop_to_root(file, cursor);
    load_node(file, *cursor.path);
    bool duplicates = cursor.description.flags & KF_DUPLICATES;
    std::uint32_t serial = 0;
    bool placed = false;  // the path already leads where the entry goes
    if (cursor.path->used > kNodeEntries) {
        if (duplicates) {
            serial = next_serial(file, cursor, key);
        } else {
            placed = unique_key_placed(file, cursor, key);
        }
    }
    SearchTarget target{key, cursor.key_length, duplicates, serial, false};
    if (!placed) descend(file, cursor, target);
    EntryList& list = cursor.scratch;
    std::vector<std::uint32_t>& offsets = cursor.scratch_offsets;
    node_entries(file, cursor, *cursor.path, &list, &offsets);
    // The leaf's entries are in order: the new one goes behind every entry
    // at or below the target, found by halving.
    std::size_t index = 0;
    for (std::size_t high = list.size(); index < high;) {
        const std::size_t middle = index + (high - index) / 2;
        if (compare_to_target(cursor, list.key(middle), list.serials[middle], target) <= 0)
            index = middle + 1;
        else
            high = middle;
    }
    std::size_t split = insertion_split(cursor, *cursor.path, offsets, index);
    list.insert(index, key, serial, record);
    place_entries(file, cursor, list, split);
    pop_to_root(file, cursor);
}

}  // namespace isam
