// Adding entries to a B-tree, and splitting nodes that would pass their
// used-length limit.
//
// Split rules: when the new entry goes behind a node's last entry, all old
// entries move to a new node and the old node keeps only the new entry (so
// ascending appends fill nodes completely). Otherwise the first half goes to
// the new node: half the entries, rounded down, for fixed entries; up to the
// first entry starting at or behind used / 2 for compressed ones. The new
// node's last key goes into the parent, directly before the old node's entry.
// A root keeps its number: its content moves to a new node and it becomes an
// inner node with two entries one level up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "isam/iscomp.h"
#include "isam/ispath.h"

namespace isam {

// Adds key for record; error 100 when the index allows no duplicates and has
// the key. A new duplicate takes the key's highest serial plus one and goes
// behind every entry with its key.
void add_entry(IsamFile& file, KeyCursor& cursor, const std::uint8_t* key, std::uint32_t record);

inline constexpr std::size_t kSplitInMiddle = std::numeric_limits<std::size_t>::max();
// The path's top node takes list. When it does not fit, its first split
// entries (kSplitInMiddle: up to the first entry at or behind the middle) go
// to a new node, and the split climbs the path as far as needed.
void place_entries(IsamFile& file, KeyCursor& cursor, const EntryList& list, std::size_t split);

}  // namespace isam
