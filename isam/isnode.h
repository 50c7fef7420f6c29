// Node objects: making them, moving the current entry inside one node
// (first, last, next, previous, search) and replacing a node's entries.
// Uncompressed nodes are searched by halving; compressed ones are decoded in
// order, since each entry depends on the one before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "isam/iscomp.h"
#include "isam/ispath.h"

namespace isam {

// A search target: a key compared over length bytes, with the duplicate
// serial as a second criterion when with_serial is set.
struct SearchTarget {
    const std::uint8_t* key = nullptr;
    std::size_t length = 0;
    bool with_serial = false;
    std::uint32_t serial = 0;
    bool above = false;  // first entry above the target, else first not below it
};

// An object for node n (0 = not yet assigned) with no valid copy.
std::unique_ptr<PathNode> make_node(const IsamFile& file, std::uint32_t n);
// As make_node, from the cursor's spare object when it has one.
std::unique_ptr<PathNode> reuse_node(const IsamFile& file, KeyCursor& cursor, std::uint32_t n);

bool node_first(IsamFile& file, const KeyCursor& cursor, PathNode& node);
bool node_last(IsamFile& file, const KeyCursor& cursor, PathNode& node);
// Without a current entry, next takes the first.
bool node_next(IsamFile& file, const KeyCursor& cursor, PathNode& node);
bool node_previous(IsamFile& file, const KeyCursor& cursor, PathNode& node);
// Positions on the first entry that meets the target; on the last entry and
// false when none does.
bool node_search(IsamFile& file, const KeyCursor& cursor, PathNode& node,
                 const SearchTarget& target);

// Negative, 0 or positive as (key, serial) is below, at or above the target.
int compare_to_target(const KeyCursor& cursor, const std::uint8_t* key, std::uint32_t serial,
                      const SearchTarget& target);

// Every entry of the node; offsets (when given) receives where each starts.
void node_entries(IsamFile& file, const KeyCursor& cursor, const PathNode& node, EntryList* list,
                  std::vector<std::uint32_t>* offsets = nullptr);
// Index of the entry that names child in an inner node's entries.
std::size_t find_child(IsamFile& file, const EntryList& list, std::uint32_t child);
// Index of the current entry among the node's entries.
std::size_t current_index(IsamFile& file, KeyCursor& cursor, const PathNode& node);
// Replaces the node's entries with list[begin, end); false, leaving the node
// alone, when they would pass the used-length limit. Encodes them in the
// cursor's scratch bytes.
bool store_entries(const IsamFile& file, KeyCursor& cursor, PathNode& node, const EntryList& list,
                   std::size_t begin, std::size_t end);

}  // namespace isam
