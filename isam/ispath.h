// Key cursors and the path: the stack of node objects from an index's root
// down to the node a cursor stands in, and the cache of the node objects the
// path left most recently.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "isam/isam.h"

namespace isam {

struct IsamFile;

// Node objects a cursor keeps: at least 20; by default 128, so the inner
// nodes of a large index stay cached between operations; ORVO_ISAM_NODE_CACHE
// in the environment sets another number.
inline constexpr std::size_t kMinPathCache = 20;
inline constexpr std::size_t kDefaultPathCache = 128;
std::size_t path_cache_size();

enum class NodeState : std::uint8_t { kInvalid = 0, kClean = 1, kChanged = 2 };

// One B-tree node while the engine works on it. An object is in exactly one
// place: on a path or in a cache (a node made by a split goes straight to the
// cache).
struct PathNode {
    std::unique_ptr<PathNode> parent;  // next object down the path; none at the root
    std::uint32_t node_number = 0;     // 0 while not yet assigned
    std::vector<std::uint8_t> buffer;  // node-size bytes
    NodeState state = NodeState::kInvalid;
    std::uint32_t used = 0;
    std::uint32_t level = 0;
    std::uint32_t position = 0;       // offset of the current entry, 0 = none
    std::uint32_t next_position = 0;  // offset just behind the current entry
    std::uint32_t pointer = 0;        // current entry's pointer, top bit cleared
    std::uint32_t serial = 0;
    bool next_is_duplicate = false;  // top bit of the current entry's pointer
    std::vector<std::uint8_t> key;   // the current entry's key (key-length bytes)
};

// Entries of one node, decoded.
struct EntryList {
    std::uint32_t key_length = 0;
    std::vector<std::uint8_t> keys;  // key_length bytes per entry
    std::vector<std::uint32_t> serials;
    std::vector<std::uint32_t> pointers;

    std::size_t size() const { return serials.size(); }
    const std::uint8_t* key(std::size_t i) const { return keys.data() + i * key_length; }
    std::uint8_t* key(std::size_t i) { return keys.data() + i * key_length; }
    void clear() {
        keys.clear();
        serials.clear();
        pointers.clear();
    }
    void insert(std::size_t i, const std::uint8_t* key, std::uint32_t serial,
                std::uint32_t pointer);
    void erase(std::size_t i);
    // Moves entries [from, size) into tail (appended) and drops them here.
    void split_off(std::size_t from, EntryList* tail);
};

struct KeyCursor {
    KeyDescriptor description{};
    std::unique_ptr<PathNode> path;                // the top of the path stack
    std::vector<std::unique_ptr<PathNode>> cache;  // most recently left last
    std::uint32_t entry_size = 0;    // fixed size uncompressed; maximum size compressed
    std::uint32_t serial_width = 0;  // 0 without KF_DUPLICATES
    std::uint32_t key_length = 0;
    std::array<std::uint8_t, ISAM_MAX_KEY_LENGTH> saved_key{};
    std::uint32_t saved_record = 0;  // 0 = no current entry
    std::uint32_t saved_serial = 0;
    std::uint32_t compare_length = 0;  // leading key bytes comparisons look at
    // Reused by every entry addition and removal, so they decode nodes
    // without allocating; one node object kept for reuse when the cache
    // drops one.
    EntryList scratch;
    std::vector<std::uint32_t> scratch_offsets;
    std::vector<std::uint8_t> scratch_bytes;  // a node's entries encoded
    std::unique_ptr<PathNode> spare;
};

}  // namespace isam

namespace isam {

// Sets up a cursor for a description: sizes, compare length, an empty saved
// entry, and a path holding only the (unread) root. A description whose
// entries a node cannot take enough of for splits is error 103.
void init_cursor(IsamFile& file, KeyCursor& cursor, const KeyDescriptor& key);

// Goes down to node n: from the cache when it is there, else read.
void push(IsamFile& file, KeyCursor& cursor, std::uint32_t n);
// Goes up one node; false at the root. An empty node other than the root
// is dropped instead of being cached (its removal gave its number back).
bool pop(IsamFile& file, KeyCursor& cursor);
void pop_to_root(IsamFile& file, KeyCursor& cursor);
// Keeps a node object that left the path. Beyond path_cache_size() objects
// the oldest one without unwritten changes is freed; changed ones wait for
// the flush.
void cache_node(KeyCursor& cursor, std::unique_ptr<PathNode> node);
// Frees the path above the root and the cache.
void release_cursor(KeyCursor& cursor);

}  // namespace isam
