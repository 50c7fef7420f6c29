// The variable-length store: the part of a record behind its fixed length
// (its tail) lives in fragment nodes of the index file, in fragments of at
// most 994 bytes. A tail of L bytes is L / 994 full fragments, each alone in
// its node, chained in tail order, then one remainder of L % 994 bytes that
// may share a node with other records' remainders. Nodes with room are kept on
// four space-class lists (class = (free bytes - 1) / 200) so a remainder finds
// room without scanning the file.
//
// Fragment node:
//   offset          width  content
//   0               2      0
//   2               2      signature 0x7E26
//   4               4      next node in this node's class list, 0 = last
//   8               4      previous node in the class list, 0 = first
//   12              2      free bytes (node size - 26 when empty)
//   14              2      first unused data byte (23 when empty)
//   16              1      slot of the next fragment of the chain
//   17              3      node of the next fragment of the chain
//   20              1      1 = the chain continues, 0 = last fragment
//   21              1      slots in the directory
//   22              1      current space class (0 to 4)
//   23                     fragment data, packed upward
//   size - 7 - 4i   2      slot i: fragment length
//   size - 5 - 4i   2      slot i: fragment offset, 0 = unused
//   size - 3        1      0x7C
//
// Fragment nodes changed by an operation are held back (issystem.h) and
// written with the data slot at its end, so an operation that fails earlier
// changes nothing.
#pragma once

#include <cstdint>

#include "isam/isfile.h"

namespace isam {

inline constexpr std::uint32_t kFragSignature = 2;
inline constexpr std::uint32_t kFragNext = 4;
inline constexpr std::uint32_t kFragPrev = 8;
inline constexpr std::uint32_t kFragFree = 12;
inline constexpr std::uint32_t kFragFirstUnused = 14;
inline constexpr std::uint32_t kFragChainSlot = 16;
inline constexpr std::uint32_t kFragChainNode = 17;
inline constexpr std::uint32_t kFragContinues = 20;
inline constexpr std::uint32_t kFragSlots = 21;
inline constexpr std::uint32_t kFragClass = 22;
inline constexpr std::uint32_t kFragData = 23;
inline constexpr std::uint32_t kFragSlotLengthFromEnd = 7;
inline constexpr std::uint32_t kFragSlotOffsetFromEnd = 5;
inline constexpr std::uint16_t kFragSignatureValue = 0x7E26;
inline constexpr std::uint8_t kFragMarker = 0x7C;
inline constexpr std::uint32_t kFullFragment = 994;
inline constexpr std::uint32_t kClassWidth = 200;
inline constexpr std::uint32_t kClassCount = 5;
inline constexpr std::uint32_t kMaxLengthLimit = 0x7F00;
inline constexpr std::uint32_t kMaxFragmentNodeSize = 1024;

// Sets up the fragment state; a maximum length of 32512 or more is error 105.
void prepare_variable(IsamFile& file);
void release_variable(IsamFile& file);

// Stores record[record length, current length) and puts its pointer into the
// record buffer. Error 132 when the current length exceeds the maximum.
void store_tail(IsamFile& file, const std::uint8_t* record);
// Reads the tail the record buffer points to behind record's fixed part
// (record holds the maximum length) and sets the current length.
void load_tail(IsamFile& file, std::uint8_t* record);
// Frees every fragment of the record buffer's tail.
void drop_tail(IsamFile& file);

}  // namespace isam
