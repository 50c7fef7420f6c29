// B-tree node objects to and from the index file: reading a node into its
// object, writing changed objects at the end of a modifying operation, and
// forgetting them when the operation is abandoned or another process changed
// the file.
#pragma once

#include <cstdint>

#include "isam/ispath.h"

namespace isam {

// Reads the node when the object holds no valid copy; takes used and level.
void load_node(IsamFile& file, PathNode& node);
void write_node_object(IsamFile& file, PathNode& node);
// Pops every cursor to its root and writes each changed node object.
void flush_indexes(IsamFile& file);
// Mode kDiscardAll (isfree.h) drops every cached node (another process changed
// the file); any other mode drops only changed ones. Roots are read again.
void discard_indexes(IsamFile& file, int mode);

}  // namespace isam
