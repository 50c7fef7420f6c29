/*
 * Steps and searches through the entries of one node image held in a PathNode, and rewrites that
 * image from an entry list. Uncompressed entries have one size, so their offsets come from
 * arithmetic; a compressed entry is decoded on top of the key before it. The fields position,
 * next_position and key carry the walk from call to call, and position 0 means no current entry.
 * Damage found while decoding ends the operation through a failed internal check, not through a
 * return value.
 */
#include "isam/isnode.h"

#include <algorithm>
#include <cstring>

#include "isam/isbytes.h"
#include "isam/isfile.h"
#include "isam/iskey.h"

namespace isam {
namespace {

// The kind of damage picks the check number: 63 for an entry outside the node, 80 for a bad lead
// count, 126 for other failures. Callers rely on it not returning.
[[noreturn]] void corrupt(IsamFile& file, DecodeResult result) {
    check_failed(file, "iscomp",
                 result == DecodeResult::kOutsideNode    ? 63
                 : result == DecodeResult::kBadLeadCount ? 80
                                                         : 126);
}

bool compressed(const KeyCursor& cursor) {
    return is_compressed(cursor.description.flags);
}

// Over ordered entries this turns from false to true once, which lets node_search halve the range.
// For keys 10, 20, 20, 30 and target 20 it first holds at index 1, or at index 3 with above set.
bool meets(int comparison, const SearchTarget& target) {
    return target.above ? comparison > 0 : comparison >= 0;
}

// Does no bounds check itself: callers pass an offset that has a whole entry before used.
void set_fixed(const KeyCursor& cursor, PathNode& node, std::uint32_t offset) {
    node.key.resize(cursor.key_length);
    read_fixed_entry(cursor, node.buffer.data(), offset, node.key.data(), &node.serial,
                     &node.pointer);
    node.position = offset;
    node.next_position = offset + cursor.entry_size;
    node.next_is_duplicate = false;
}

// Decodes the compressed entry at offset; node.key holds the previous key.
void decode_at(IsamFile& file, const KeyCursor& cursor, PathNode& node, std::uint32_t offset,
               bool duplicate_only) {
    node.key.resize(cursor.key_length);
    DecodedEntry entry;
    DecodeResult result = decode_entry(cursor, node.buffer.data(), file.node_size, node.used,
                                       offset, duplicate_only, node.key.data(), &entry);
    if (result != DecodeResult::kOk) corrupt(file, result);
    node.position = offset;
    node.next_position = entry.next;
    node.serial = entry.serial;
    node.pointer = entry.pointer;
    node.next_is_duplicate = entry.next_is_duplicate;
}

// The division drops a trailing piece shorter than an entry: 35 bytes of entries at 10 each count
// as 3.
std::uint32_t fixed_count(const KeyCursor& cursor, const PathNode& node) {
    return (node.used - kNodeEntries) / cursor.entry_size;
}

}  // namespace

std::unique_ptr<PathNode> make_node(const IsamFile& file, std::uint32_t n) {
    auto node = std::make_unique<PathNode>();
    node->node_number = n;
    node->buffer.assign(file.node_size, 0);
    return node;
}

std::unique_ptr<PathNode> reuse_node(const IsamFile& file, KeyCursor& cursor, std::uint32_t n) {
    if (!cursor.spare) return make_node(file, n);
    std::unique_ptr<PathNode> node = std::move(cursor.spare);
    // Both vectors are moved out before the reset so that their memory is used again. The buffer
    // still holds the earlier node's bytes, where make_node gives zeros, so it must be filled
    // before entries are read.
    std::vector<std::uint8_t> buffer = std::move(node->buffer);
    std::vector<std::uint8_t> key = std::move(node->key);
    *node = PathNode{};
    node->node_number = n;
    node->buffer = std::move(buffer);
    node->key = std::move(key);
    return node;
}

bool node_first(IsamFile& file, const KeyCursor& cursor, PathNode& node) {
    if (!compressed(cursor)) {
        if (fixed_count(cursor, node) == 0) return false;
        set_fixed(cursor, node, kNodeEntries);
        return true;
    }
    if (node.used <= kNodeEntries) return false;
    // The first entry has no predecessor, so it is decoded against zeros and not against the key
    // an earlier walk left.
    node.key.assign(cursor.key_length, 0);
    decode_at(file, cursor, node, kNodeEntries, false);
    return true;
}

// At the end it returns false and leaves the current entry alone; node_last and node_search depend
// on that to finish on the last entry.
bool node_next(IsamFile& file, const KeyCursor& cursor, PathNode& node) {
    if (node.position == 0) return node_first(file, cursor, node);
    if (node.next_position >= node.used) return false;
    if (!compressed(cursor)) {
        if (node.next_position + cursor.entry_size > node.used) return false;
        set_fixed(cursor, node, node.next_position);
    } else {
        decode_at(file, cursor, node, node.next_position, node.next_is_duplicate);
    }
    return true;
}

bool node_previous(IsamFile& file, const KeyCursor& cursor, PathNode& node) {
    std::uint32_t current = node.position;
    if (current <= kNodeEntries) return false;
    if (!compressed(cursor)) {
        if (current < kNodeEntries + cursor.entry_size) return false;
        set_fixed(cursor, node, current - cursor.entry_size);
        return true;
    }
    // Compressed entries cannot be read backwards, so the walk restarts and stops at the entry
    // whose successor is the old current one. With three entries and the third current, it decodes
    // the first, then the second, and stops because next_position has reached the third.
    node_first(file, cursor, node);
    while (node.next_position < current) node_next(file, cursor, node);
    if (node.next_position != current) corrupt(file, DecodeResult::kOutsideNode);
    return true;
}

bool node_last(IsamFile& file, const KeyCursor& cursor, PathNode& node) {
    if (!compressed(cursor)) {
        std::uint32_t count = fixed_count(cursor, node);
        if (count == 0) return false;
        set_fixed(cursor, node, kNodeEntries + (count - 1) * cursor.entry_size);
        return true;
    }
    // A current entry already holds the key needed to go on, so only the entries after it are
    // decoded.
    if (node.position == 0 && !node_first(file, cursor, node)) return false;
    while (node_next(file, cursor, node)) {
    }
    return true;
}

int compare_to_target(const KeyCursor& cursor, const std::uint8_t* key, std::uint32_t serial,
                      const SearchTarget& target) {
    int comparison = compare_keys(cursor.description, target.length, key, target.key);
    if (comparison == 0 && target.with_serial) {
        // Serials are unsigned, so they are compared and not subtracted: 1 minus 2 would wrap to a
        // large number.
        comparison = serial < target.serial ? -1 : serial > target.serial ? 1 : 0;
    }
    return comparison;
}

bool node_search(IsamFile& file, const KeyCursor& cursor, PathNode& node,
                 const SearchTarget& target) {
    if (!compressed(cursor)) {
        std::uint32_t count = fixed_count(cursor, node);
        if (count == 0) return false;
        auto meets_at = [&](std::uint32_t index) {
            const std::uint8_t* entry =
                node.buffer.data() + kNodeEntries + index * cursor.entry_size;
            std::uint32_t serial =
                load_n(entry + cursor.key_length, static_cast<int>(cursor.serial_width));
            return meets(compare_to_target(cursor, entry, serial, target), target);
        };
        // The last entry of an inner node may carry a key equal to the one
        // before it with a lower serial, so the search runs over the entries
        // before it, which are in order, and looks at the last one only when
        // none of them meets the target.
        std::uint32_t low = 0, high = count - 1;
        // With keys 10, 20, 30, 40, 50 and target 45, low and high start at 0 and 4; indexes 2 and
        // 3 fail, low reaches 4, and the last entry is tested on its own and meets. Target 60
        // fails there too, so low becomes 5, the node is set on index 4 and the result is false.
        while (low < high) {
            std::uint32_t middle = (low + high) / 2;
            if (meets_at(middle)) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        if (low == count - 1 && !meets_at(low)) low = count;
        set_fixed(cursor, node, kNodeEntries + std::min(low, count - 1) * cursor.entry_size);
        return low < count;
    }
    // From the current entry when the target lies beyond it, else from the start.
    bool from_current =
        node.position != 0 &&
        !meets(compare_to_target(cursor, node.key.data(), node.serial, target), target);
    // If the current entry meets the target, an earlier one may meet it too, so the walk must
    // start over.
    if (!from_current && !node_first(file, cursor, node)) return false;
    do {
        if (meets(compare_to_target(cursor, node.key.data(), node.serial, target), target)) {
            return true;
        }
    } while (node_next(file, cursor, node));
    return false;
}

void node_entries(IsamFile& file, const KeyCursor& cursor, const PathNode& node, EntryList* list,
                  std::vector<std::uint32_t>* offsets) {
    DecodeResult result =
        decode_node(cursor, node.buffer.data(), file.node_size, node.used, list, offsets);
    if (result != DecodeResult::kOk) corrupt(file, result);
}

std::size_t find_child(IsamFile& file, const EntryList& list, std::uint32_t child) {
    auto at = std::find(list.pointers.begin(), list.pointers.end(), child);
    if (at == list.pointers.end()) check_failed(file, "ispath", 78);
    return static_cast<std::size_t>(at - list.pointers.begin());
}

// An uncompressed node must have a current entry here. A compressed one is decoded in full into
// cursor.scratch and scratch_offsets, so a list kept there does not survive the call.
std::size_t current_index(IsamFile& file, KeyCursor& cursor, const PathNode& node) {
    if (!compressed(cursor)) return (node.position - kNodeEntries) / cursor.entry_size;
    std::vector<std::uint32_t>& offsets = cursor.scratch_offsets;
    node_entries(file, cursor, node, &cursor.scratch, &offsets);
    auto at = std::find(offsets.begin(), offsets.end(), node.position);
    if (at == offsets.end()) corrupt(file, DecodeResult::kOutsideNode);
    return static_cast<std::size_t>(at - offsets.begin());
}

bool store_entries(const IsamFile& file, KeyCursor& cursor, PathNode& node, const EntryList& list,
                   std::size_t begin, std::size_t end) {
    std::vector<std::uint8_t>& bytes = cursor.scratch_bytes;
    // Encoding into the side buffer comes first so that the size is known before a byte of the
    // node changes.
    encode_entries(cursor, list, begin, end, &bytes, nullptr);
    std::uint32_t used = kNodeEntries + static_cast<std::uint32_t>(bytes.size());
    if (used > node_limit(file.node_size)) return false;
    std::uint8_t* buffer = node.buffer.data();
    std::copy(bytes.begin(), bytes.end(), buffer + kNodeEntries);
    store2(buffer + kNodeUsed, used);
    buffer[file.node_size - 3] = 0;
    buffer[file.node_size - kNodeLevelFromEnd] = static_cast<std::uint8_t>(node.level);
    buffer[file.node_size - 1] = 0;
    node.used = used;
    // The old offsets mean nothing now. Position 0 is enough to drop them, because node_next tests
    // it before it looks at next_position.
    node.position = 0;
    node.state = NodeState::kChanged;
    return true;
}

}  // namespace isam
