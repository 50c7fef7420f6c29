#include "isam/isbtree.h"

#include <cstring>

#include "isam/isfile.h"
#include "isam/isfree.h"
#include "isam/isgrow.h"
#include "isam/isidxio.h"
#include "isam/iskey.h"
#include "isam/issystem.h"

namespace isam {
namespace {

using NodeStep = bool (*)(IsamFile&, const KeyCursor&, PathNode&);

// Down to a leaf through the first (or last) entry of every child.
void descend_by(IsamFile& file, KeyCursor& cursor, NodeStep step) {
    // Level 0 is a leaf. The path's top needs a current entry before its pointer is followed, so a
    // child that yields none stops the walk as a damaged tree; remove_entry never leaves an empty
    // child under a parent.
    while (cursor.path->level > 0) {
        push(file, cursor, cursor.path->pointer);
        if (!step(file, cursor, *cursor.path)) check_failed(file, "ispath", 78);
    }
}

bool walk_from_root(IsamFile& file, KeyCursor& cursor, NodeStep step) {
    pop_to_root(file, cursor);
    load_node(file, *cursor.path);
    if (!step(file, cursor, *cursor.path)) return false;
    descend_by(file, cursor, step);
    return true;
}

// Climbs until some node on the path has another entry in the wanted direction, then goes down by
// the nearest edge. From the last entry of a leaf, next pops to the parent, steps to the following
// child and takes that child's first entry. When the root has no more either, the walk by back
// puts the cursor on the tree's end again, so that it still rests on an entry.
bool step_tree(IsamFile& file, KeyCursor& cursor, NodeStep step, NodeStep down, NodeStep back) {
    while (!step(file, cursor, *cursor.path)) {
        if (!pop(file, cursor)) {
            walk_from_root(file, cursor, back);
            return false;
        }
    }
    descend_by(file, cursor, down);
    return true;
}

// Position 0 means that the node stands on no entry. With a data file, record number and serial
// identify the entry and the key need not be compared; an index-only file compares the whole key
// instead of the pointer.
bool at_saved_entry(const IsamFile& file, const KeyCursor& cursor, const PathNode& node) {
    if (node.level != 0 || node.position == 0 || node.serial != cursor.saved_serial) return false;
    if (file.record_length == 0) {
        return keys_equal(cursor.key_length, node.key.data(), cursor.saved_key.data());
    }
    return node.pointer == cursor.saved_record;
}

// Copies the key out because the node's own key changes as the cursor moves. The full key_length
// is kept even if searches compare less, since reposition needs the exact entry.
void save_position(IsamFile& file, KeyCursor& cursor) {
    const PathNode& node = *cursor.path;
    std::memcpy(cursor.saved_key.data(), node.key.data(), cursor.key_length);
    cursor.saved_record = node.pointer;
    cursor.saved_serial = node.serial;
    file.record_number = static_cast<std::int32_t>(node.pointer);
    file.state &= static_cast<std::uint16_t>(~kStateNoCurrent);
}

// A next (direction 1) or previous (-1) read must leave the saved entry
// behind in its direction. In a damaged tree a search from the root can land
// on it, or before it, again, and reading on would never end: error 105.
// With data, an entry of the saved key and serial but of another record is
// another entry when the saved one is gone (it was replaced); an index-only
// file tells its entries apart by key and serial alone. A step from the saved
// entry itself must reach a higher (lower) key and serial: a tree holds each
// pair once, and two entries of one pair would send reads round between them.
// Of two keys that neither order puts first (a NaN, or 0 and -0) each compares
// below the other, so the comparison cannot tell the direction: only a step
// from the saved entry itself has moved on, a search that lands on such a key
// may have gone back.
bool moved_on(IsamFile& file, const KeyCursor& cursor, int direction, bool from_saved) {
    const PathNode& at = *cursor.path;
    const KeyDescriptor& key = cursor.description;
    if (keys_unordered(key, cursor.key_length, at.key.data(), cursor.saved_key.data())) {
        if (from_saved) return true;
        error_exit(file, kErrBadFile);
    }
    int c = compare_keys(key, cursor.key_length, at.key.data(), cursor.saved_key.data());
    if (c == 0 && at.serial != cursor.saved_serial) c = at.serial < cursor.saved_serial ? -1 : 1;
    bool replaced =
        c == 0 && !from_saved && file.record_length != 0 && at.pointer != cursor.saved_record;
    if (c * direction > 0 || replaced) return true;
    error_exit(file, kErrBadFile);
}

bool position_in_key_order(IsamFile& file, KeyCursor& cursor, int mode,
                           const std::uint8_t* record) {
    if (mode >= 5 && mode <= 7 && !record) error_exit(file, kErrBadArgument);
    pop_to_root(file, cursor);
    load_node(file, *cursor.path);
    if (cursor.path->used <= kNodeEntries) return false;
    if (mode >= 2 && mode <= 4 && file.record_length != 0 && cursor.saved_record == 0) {
        return false;
    }
    std::uint8_t key[ISAM_MAX_KEY_LENGTH];
    if (record) build_key(cursor.description, record, key);
    SearchTarget target{key, cursor.compare_length, false, 0, mode == 6};
    switch (mode) {
        case 0:
            return tree_first(file, cursor);
        case 1:
            return tree_last(file, cursor);
        case 2: {
            Reposition at = reposition(file, cursor);
            bool exact = at == Reposition::kExact;
            bool found = exact ? tree_next(file, cursor) : at == Reposition::kLanded;
            return found && moved_on(file, cursor, 1, exact);
        }
        case 3: {
            Reposition at = reposition(file, cursor);
            bool found =
                at == Reposition::kNone ? tree_last(file, cursor) : tree_previous(file, cursor);
            return found && moved_on(file, cursor, -1, at == Reposition::kExact);
        }
        case 4:
            return reposition(file, cursor) != Reposition::kNone;
        case 5:
            return tree_find(file, cursor, target) &&
                   keys_equal(cursor.compare_length, cursor.path->key.data(), key);
        case 6:
        case 7:
            return tree_find(file, cursor, target);
        default:
            error_exit(file, kErrBadArgument);
    }
}

struct PhysicalMove {
    std::int64_t start;
    int step;
};

// Tries record numbers from a start until one is not deleted. Modes 2 to 4 start from the last
// physical position, 5 to 7 from the current record number. The 64-bit arithmetic lets 0 - 1
// become -1, which ends the loop at once instead of wrapping to a huge number. On failure both
// positions stay as they were.
bool position_in_record_order(IsamFile& file, int mode) {
    std::int64_t last = file.physical_position;
    std::int64_t set = file.record_number;
    std::int64_t highest = highest_record(file);
    PhysicalMove moves[] = {{1, 1},    {highest, -1}, {last + 1, 1}, {last - 1, -1},
                            {last, 1}, {set, 0},      {set + 1, 1},  {set, 1}};
    if (mode < 0 || mode > 7) error_exit(file, kErrBadArgument);
    PhysicalMove move = moves[mode];
    for (std::int64_t r = move.start; r >= 1 && r <= highest; r += move.step) {
        if (!slot_is_deleted(file, static_cast<std::uint32_t>(r))) {
            file.physical_position = static_cast<std::uint32_t>(r);
            file.record_number = static_cast<std::int32_t>(r);
            return true;
        }
        // Mode 5 wants exactly one slot; with step 0 the loop would otherwise test a deleted slot
        // for ever.
        if (move.step == 0) return false;
    }
    return false;
}

}  // namespace

bool tree_first(IsamFile& file, KeyCursor& cursor) {
    return walk_from_root(file, cursor, node_first);
}

bool tree_last(IsamFile& file, KeyCursor& cursor) {
    return walk_from_root(file, cursor, node_last);
}

bool tree_next(IsamFile& file, KeyCursor& cursor) {
    return step_tree(file, cursor, node_next, node_first, node_last);
}

bool tree_previous(IsamFile& file, KeyCursor& cursor) {
    return step_tree(file, cursor, node_previous, node_last, node_first);
}

void descend(IsamFile& file, KeyCursor& cursor, const SearchTarget& target) {
    pop_to_root(file, cursor);
    load_node(file, *cursor.path);
    node_search(file, cursor, *cursor.path, target);
    while (cursor.path->level > 0) {
        push(file, cursor, cursor.path->pointer);
        node_search(file, cursor, *cursor.path, target);
    }
}

bool tree_find(IsamFile& file, KeyCursor& cursor, const SearchTarget& target) {
    pop_to_root(file, cursor);
    load_node(file, *cursor.path);
    if (cursor.path->used <= kNodeEntries) return false;
    descend(file, cursor, target);
    const PathNode& leaf = *cursor.path;
    // The search may stop short of the target, or at position 0 in front of the leaf's first
    // entry; one step then reaches the answer, in the next leaf if need be. With above set, an
    // equal entry compares as 0 and does not meet the limit of 1.
    if (leaf.position != 0 &&
        compare_to_target(cursor, leaf.key.data(), leaf.serial, target) >= (target.above ? 1 : 0)) {
        return true;
    }
    return tree_next(file, cursor);
}

Reposition reposition(IsamFile& file, KeyCursor& cursor) {
    // Saves a search when the path is already there. Otherwise the serial joins the search only
    // for duplicate keys, so that it lands among equal keys at the right place.
    if (at_saved_entry(file, cursor, *cursor.path)) return Reposition::kExact;
    bool duplicates = cursor.description.flags & KF_DUPLICATES;
    SearchTarget saved{cursor.saved_key.data(), cursor.key_length, duplicates, cursor.saved_serial,
                       false};
    if (!tree_find(file, cursor, saved)) return Reposition::kNone;
    return at_saved_entry(file, cursor, *cursor.path) ? Reposition::kExact : Reposition::kLanded;
}

bool position_by_mode(IsamFile& file, int mode, const std::uint8_t* record) {
    if (file.current_key >= file.cursors.size()) return position_in_record_order(file, mode);
    KeyCursor& cursor = file.cursors[file.current_key];
    if (!position_in_key_order(file, cursor, mode, record)) return false;
    // A failed move keeps the old saved entry, so reading backwards still works after running off
    // the end.
    save_position(file, cursor);
    return true;
}

void remove_entry(IsamFile& file, KeyCursor& cursor, const std::uint8_t* key,
                  std::uint32_t record) {
    // Climbs by the parent links without popping, because the cursor's present leaf may be the
    // entry wanted below.
    PathNode* root = cursor.path.get();
    while (root->parent) root = root->parent.get();
    load_node(file, *root);
    if (root->used <= kNodeEntries) return;
    // A data file names the entry by record number; an index-only file by the
    // cursor's saved serial, which tells equal keys apart.
    bool index_only = file.record_length == 0;
    bool duplicates = cursor.description.flags & KF_DUPLICATES;
    auto is_the_entry = [&](const PathNode& node) {
        return index_only ? node.serial == cursor.saved_serial : node.pointer == record;
    };
    const PathNode* top = cursor.path.get();
    bool on_entry = top->level == 0 && top->position != 0 && top->state != NodeState::kInvalid &&
                    is_the_entry(*top) && keys_equal(cursor.key_length, top->key.data(), key);
    if (!on_entry) {
        SearchTarget target{key, cursor.key_length, index_only && duplicates, cursor.saved_serial,
                            false};
        bool found = tree_find(file, cursor, target);
        // tree_find gives the first entry of the key. With duplicates in a data file the loop then
        // steps through the equal keys: for records 1, 2 and 3 under one key, removing 3 takes two
        // steps. Without duplicates the first match decides.
        for (;;) {
            if (!found || !keys_equal(cursor.key_length, cursor.path->key.data(), key)) {
                error_exit(file, kErrNoRecord);
            }
            if (is_the_entry(*cursor.path) || (index_only && !duplicates)) break;
            if (!duplicates) error_exit(file, kErrNoRecord);
            found = tree_next(file, cursor);
        }
    }
    std::size_t index = current_index(file, cursor, *cursor.path);
    for (;;) {
        PathNode& node = *cursor.path;
        EntryList& list = cursor.scratch;
        node_entries(file, cursor, node, &list);
        list.erase(index);
        // An emptied node below the root is released, and the loop goes round again to erase the
        // parent's entry for it, which may empty the parent too. The order holds: the next child
        // takes over the erased range, or the entry before becomes the unbounded last one.
        if (list.size() == 0 && node.parent) {
            std::uint32_t child = node.node_number;
            node.used = kNodeEntries;
            release_node(file, child);
            pop(file, cursor);
            node_entries(file, cursor, *cursor.path, &list);
            index = find_child(file, list, child);
            continue;
        }
        // Only the root can get here empty. It must become a leaf, or a descent would look for a
        // child it no longer has.
        if (list.size() == 0) node.level = 0;
        place_entries(file, cursor, list, kSplitInMiddle);
        break;
    }
    pop_to_root(file, cursor);
}

}  // namespace isam
