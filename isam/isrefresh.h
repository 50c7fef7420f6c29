// Keeping a handle's view of a file current: the refresh by change counter at
// the start of every operation, the write-back at the end of a modifying
// operation, and forgetting what an abandoned one changed.
//
// Write-back order: the data slot and fragment nodes, every changed B-tree
// node, the free-list buffers, then the dictionary as a whole node with its
// change counter one higher.
#pragma once

#include "isam/isfile.h"

namespace isam {

// Reads node 1 and takes the counters and list heads (offsets 25 to 48) from it.
void read_dictionary(IsamFile& file);
// read_dictionary, and when another process changed the file, drops every
// cached node, list buffer, fragment class head and the audit node copy.
void refresh(IsamFile& file);
// Writes the held-back fragments, the B-tree nodes, the free lists and the dictionary.
void write_back(IsamFile& file);
// Forgets the unwritten changes of an abandoned modifying operation.
void discard_unwritten(IsamFile& file);

}  // namespace isam
