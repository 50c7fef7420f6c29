// The B-tree of one index: walks, searches, returning to the saved entry,
// positioning by read mode (in key order or in record-number order), and
// removing entries.
//
// Order kept in every tree: leaves hold entries in ascending (key, serial)
// order with no pair twice; every inner entry but a node's last holds a
// (key, serial) at or above everything in its child and below everything in
// the next child. The last entry of an inner node bounds nothing.
#pragma once

#include <cstdint>

#include "isam/isnode.h"
#include "isam/ispath.h"

namespace isam {

bool tree_first(IsamFile& file, KeyCursor& cursor);
bool tree_last(IsamFile& file, KeyCursor& cursor);
// On failure the cursor rests on the last (next) or first (previous) entry.
bool tree_next(IsamFile& file, KeyCursor& cursor);
bool tree_previous(IsamFile& file, KeyCursor& cursor);
// Goes down to the leaf the target belongs in, searching each node on the way.
void descend(IsamFile& file, KeyCursor& cursor, const SearchTarget& target);
// Positions on the first leaf entry that meets the target; false if none.
bool tree_find(IsamFile& file, KeyCursor& cursor, const SearchTarget& target);

enum class Reposition { kExact, kLanded, kNone };
// Returns to the entry of the saved key, serial and record: kExact when it is
// still there, kLanded on the entry that followed it, kNone past the end.
Reposition reposition(IsamFile& file, KeyCursor& cursor);

// Moves the file's current index by read mode 0 to 7; the caller's record
// gives the key for modes 5 to 7 (error 102 without one). On success the
// found entry becomes the saved one and its record the current record.
bool position_by_mode(IsamFile& file, int mode, const std::uint8_t* record);

// Removes the entry of record number record with this key; error 111 when the
// index has none.
void remove_entry(IsamFile& file, KeyCursor& cursor, const std::uint8_t* key, std::uint32_t record);

}  // namespace isam
