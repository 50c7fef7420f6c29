// Rebuilding every index of a file set from its data file, for a set whose
// index file a killed or failed writer left damaged.
//
// Under the set's exclusive lock (islive.h) the rebuild reads the
// dictionary and the key descriptions of the old index file, then every
// whole slot of the data file, and writes a new index file beside the old
// one, base + ".rebuild.idx", in the formats the engine writes: the old
// dictionary's bytes with new counters and list heads, the same key
// descriptions (a zero-part description first), one B-tree per index filled
// through the engine's own entry code, an empty free node list and a free
// record list of every deleted slot. Record numbers stay. Only when the new
// file is complete is it renamed over the old one.
//
// What the data file holds decides: a live slot is a record, also one the
// old dictionary does not count yet. A record that cannot stay is dropped:
// marked deleted in the data file, put on the free record list, listed in
// the report and appended to base + ".dropped" as "RECNUM<TAB>HEX<TAB>WHY":
//   - its key in an index without duplicates equals that of a record with a
//     lower number (the lower number stays);
//   - its slot's flag byte is neither live nor deleted.
// Variable-length files (whose tails live in the index file) and index-only
// files (which have no data file to rebuild from) are refused with 102.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "isam/ischeck.h"
#include "isam/isdict.h"

namespace isam {

struct DroppedRecord {
    std::uint32_t record = 0;
    std::string reason;
    std::vector<std::uint8_t> image;  // the slot's fixed part
};

struct RebuildReport {
    int error = 0;                   // 0 rebuilt; else an engine or system error number
    std::string message;             // what stopped it
    std::uint32_t records = 0;       // live records the new indexes hold
    std::uint32_t free_records = 0;  // deleted slots on the new free record list
    std::uint32_t indexes = 0;
    std::vector<DroppedRecord> dropped;
    CheckReport check;  // of the rebuilt set
};

struct RebuildOptions {
    int wait_ms = 0;  // how long to wait for other programs to close the set
};

RebuildReport rebuild_file(std::string_view base, const RebuildOptions& options = {});

// The head of an index file: the dictionary node and every stored key
// description, read straight from the file.
struct IndexHead {
    std::vector<std::uint8_t> dictionary;
    DictionaryFields fields;
    std::vector<KeyDescriptor> keys;  // as stored, a zero-part description included
};
// False with the reason in error when the head cannot be read whole; the
// dictionary is then empty unless it was read.
bool read_index_head(const std::string& path, IndexHead* head, std::string* error);

}  // namespace isam
