// The dictionary (node 1 of the index file) and the chain of key-description
// nodes: their byte layout, and encode/decode of key descriptions on buffers.
//
// Index file: nodes of one size, numbered from 1; node n at (n - 1) * size.
// B-tree, key-description, free-list and fragment nodes are told apart by the
// bytes at size - 3 (marker) and size - 2 (type); nothing checks them on read.
//
// Dictionary, offsets from the start of node 1, integers big-endian:
//   0   1  0xFE          1 1 0x53 'S'     2 1 0x02      3 1 0x02
//   4   1  0x04          5 1 0x04
//   6   2  node size - 1
//   8   2  key descriptions stored, a zero-part description included
//   10  1  0x07
//   11  1  duplicate serial width (signed byte)
//   12  1  0
//   13  2  record length, 0 for an index-only file
//   15  4  first key-description node
//   19  6  0
//   25  4  head of the free data-record list     29 4 head of the free node list
//   33  4  highest record number allocated       37 4 highest node number allocated
//   41  4  change counter (+1 at every dictionary write)
//   45  4  unique-id counter (kept as read)
//   49  4  audit node, 0 = none
//   53  1  0             54 1 0x08            55 4 0
//   59  2  maximum record length of a variable-length file, else 0
//   61  20 heads of the fragment space lists, class 0 to 4 (class 0 always 0)
//   81 .. size - 7  0
//   size - 6  2  file flags (kFileKeyMask, kFileNoReuse, kFileCompress)
//   size - 4  4  "kjsk"
//
// Key-description node:
//   0   2  used length (6 when empty)
//   2   4  next key-description node, 0 = last
//   6      entries
//   size - 3  2  0xFF 0xFE
// Entry: 0 2 length (7 + 5 * parts, or 7 + 6 * parts with KF_NULL_KEY)
//        2 4 root node    6 1 key flags / 2 (KF_DUPLICATES lives in the part)
//        7   parts
// Part:  0 2 start; top bit of the first part's start = KF_DUPLICATES
//        2 2 length    4 1 type    5 1 null fill byte (only with KF_NULL_KEY)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "isam/isam.h"

namespace isam {

inline constexpr std::size_t kDictNodeSizeLess1 = 6;
inline constexpr std::size_t kDictKeyCount = 8;
inline constexpr std::size_t kDictSerialWidth = 11;
inline constexpr std::size_t kDictRecordLength = 13;
inline constexpr std::size_t kDictKeyNode = 15;
inline constexpr std::size_t kDictFreeRecordHead = 25;
inline constexpr std::size_t kDictFreeNodeHead = 29;
inline constexpr std::size_t kDictHighestRecord = 33;
inline constexpr std::size_t kDictHighestNode = 37;
inline constexpr std::size_t kDictChangeCounter = 41;
inline constexpr std::size_t kDictUniqueId = 45;
inline constexpr std::size_t kDictAuditNode = 49;
inline constexpr std::size_t kDictMaxLength = 59;
inline constexpr std::size_t kDictClassHeads = 61;  // 5 x 4 bytes
inline constexpr std::size_t kDictClassCount = 5;
// From the end of the node.
inline constexpr std::size_t kDictFileFlagsFromEnd = 6;
inline constexpr std::size_t kDictMarkFromEnd = 4;
inline constexpr std::size_t kDictMinNodeSize = 128;

inline constexpr std::uint16_t kFileKeyMask = 0x0001;
inline constexpr std::uint16_t kFileNoReuse = 0x0002;
inline constexpr std::uint16_t kFileCompress = 0x0004;

// Node kind marks at size - 3 and size - 2.
inline constexpr std::size_t kMarkFromEnd = 3;
inline constexpr std::size_t kTypeFromEnd = 2;
inline constexpr std::uint8_t kKeyNodeMark = 0xFF;
inline constexpr std::uint8_t kKeyNodeType = 0xFE;

inline constexpr std::size_t kKeyNodeUsed = 0;
inline constexpr std::size_t kKeyNodeNext = 2;
inline constexpr std::size_t kKeyNodeEntries = 6;

inline constexpr std::size_t kKeyEntryLength = 0;
inline constexpr std::size_t kKeyEntryRoot = 2;
inline constexpr std::size_t kKeyEntryFlags = 6;
inline constexpr std::size_t kKeyEntryParts = 7;
inline constexpr std::size_t kPartStart = 0;
inline constexpr std::size_t kPartLength = 2;
inline constexpr std::size_t kPartType = 4;
inline constexpr std::size_t kPartFill = 5;
inline constexpr std::uint8_t kPartDuplicatesBit = 0x80;

// The fields of node 1 that describe the file set as a whole.
struct DictionaryFields {
    std::uint32_t node_size = 1024;
    std::uint16_t key_count = 0;
    std::int8_t serial_width = 4;
    std::uint16_t record_length = 0;
    std::uint32_t key_node = 0;
    std::uint32_t audit_node = 0;
    std::uint16_t max_length = 0;
    std::uint16_t file_flags = 0;
};

// Node size from the dictionary (offset 6 plus 1).
std::uint32_t dictionary_node_size(const std::uint8_t* dictionary);
// Reads the fields above; node_size must be the buffer's size.
DictionaryFields decode_dictionary(const std::uint8_t* dictionary, std::uint32_t node_size);
// Fills a zeroed node-size buffer with a fresh dictionary: constant bytes,
// the fields, "kjsk"; counters and list heads 0.
void encode_dictionary(const DictionaryFields& fields, std::uint8_t* dictionary);

// Bytes one key description takes in a key-description node.
std::size_t key_entry_size(const KeyDescriptor& key);
void encode_key_entry(const KeyDescriptor& key, std::uint8_t* out);
// Decodes one entry from [p, end); the entry length, or 0 when it does not
// fit or is shorter than an empty entry.
std::size_t decode_key_entry(const std::uint8_t* p, const std::uint8_t* end, KeyDescriptor* key);

// Appends the entries of one key-description node to out, at most until out
// holds wanted descriptions; next receives the next node of the chain.
// False when an entry is malformed.
bool decode_key_node(const std::uint8_t* node, std::uint32_t node_size, std::size_t wanted,
                     std::vector<KeyDescriptor>* out, std::uint32_t* next);
// Lays the descriptions out in as many nodes as they need, numbered from
// first_node upward and chained in that order.
std::vector<std::vector<std::uint8_t>> encode_key_nodes(const std::vector<KeyDescriptor>& keys,
                                                        std::uint32_t node_size,
                                                        std::uint32_t first_node);

}  // namespace isam
