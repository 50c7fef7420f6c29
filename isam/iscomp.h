// B-tree nodes and their entries: the node layout, the fixed entry of an
// uncompressed index and the variable entry of a compressed one.
//
// B-tree node, integers big-endian:
//   0          2   used length: offset of the first free byte (2 when empty)
//   2              entries, packed
//   used .. size - 5   free; not cleared when entries go
//   size - 3   1   0
//   size - 2   1   level, 0 = leaf
//   size - 1   1   0
// The used length never passes size - 5.
//
// Uncompressed entry (key length + d + 4 bytes, d = serial width with
// KF_DUPLICATES, else 0):
//   0            key length  the key
//   key length   d           duplicate serial
//   + d          4           record number (leaf) or child node; top bit ignored
//
// Compressed entry (any of KF_DUP_COMPRESS, KF_LEAD_COMPRESS, KF_TRAIL_COMPRESS):
//   [1]  with KF_LEAD_COMPRESS: leading bytes shared with the previous key
//   [1]  with KF_TRAIL_COMPRESS: trailing fill bytes (0x20, or 0x00 with
//        KF_ZERO_FILL) left out
//   key bytes between the two counts
//   d    duplicate serial
//   4    pointer; top bit set = the next entry has the same key and holds only
//        its serial and pointer
// The first entry of a node always carries its counts and key bytes. Counts
// are written at most 127, so a reader taking them as signed bytes sees them
// right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "isam/ispath.h"

namespace isam {

inline constexpr std::uint32_t kNodeUsed = 0;
inline constexpr std::uint32_t kNodeEntries = 2;
inline constexpr std::uint32_t kNodeLevelFromEnd = 2;
inline constexpr std::uint32_t kNodeLimitFromEnd = 5;  // used <= size - 5
inline constexpr std::uint32_t kPointerFlag = 0x80000000;
inline constexpr int kMaxCount = 127;

inline std::uint32_t node_limit(std::uint32_t node_size) {
    return node_size - kNodeLimitFromEnd;
}

bool is_compressed(std::uint16_t flags);
// Fixed entry size (uncompressed) or the largest an entry can take (compressed).
std::uint32_t max_entry_size(const KeyDescriptor& key, std::uint32_t serial_width);
// Whether a node of this size takes enough entries of this description for
// splits to leave every half within the limit: two fixed entries, or six
// largest compressed ones; and a duplicate serial of 1 to 4 bytes.
bool description_fits_node(const KeyDescriptor& key, std::uint32_t node_size,
                           std::uint32_t serial_width);

// One decoded entry of a compressed node.
struct DecodedEntry {
    std::uint32_t next = 0;  // offset behind the entry
    std::uint32_t serial = 0;
    std::uint32_t pointer = 0;
    bool next_is_duplicate = false;
};

enum class DecodeResult { kOk, kOutsideNode, kBadLeadCount, kBadTrailCount };

// Decodes the compressed entry at offset. key holds the previous entry's key
// on entry (ignored for a node's first entry) and this entry's key on return;
// duplicate_only says the previous entry's pointer flagged this one.
DecodeResult decode_entry(const KeyCursor& cursor, const std::uint8_t* node,
                          std::uint32_t node_size, std::uint32_t used, std::uint32_t offset,
                          bool duplicate_only, std::uint8_t* key, DecodedEntry* out);

// Reads the fixed entry at offset of an uncompressed node.
void read_fixed_entry(const KeyCursor& cursor, const std::uint8_t* node, std::uint32_t offset,
                      std::uint8_t* key, std::uint32_t* serial, std::uint32_t* pointer);

// All entries of a node, and where each starts when offsets is given.
DecodeResult decode_node(const KeyCursor& cursor, const std::uint8_t* node, std::uint32_t node_size,
                         std::uint32_t used, EntryList* out,
                         std::vector<std::uint32_t>* offsets = nullptr);
// Encodes entries [begin, end) one after another into out (the bytes behind
// offset 2), and the offset each entry starts at when offsets is given.
void encode_entries(const KeyCursor& cursor, const EntryList& list, std::size_t begin,
                    std::size_t end, std::vector<std::uint8_t>* out,
                    std::vector<std::uint32_t>* offsets);

}  // namespace isam
