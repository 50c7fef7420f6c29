// Keys: building a key from a record and back, validating and finding key
// descriptions, and comparing keys part by part in index order.
//
// Part types and their order (type byte: low 6 bits the code, 0x80
// KT_DESCENDING reverses the part's order, 0x40 means nothing):
//   KT_CHAR, KT_STRING        unsigned bytes (a string key is cut at its first
//                             zero byte and padded with zero bytes)
//   KT_INT16, KT_INT32        big-endian two's complement: the part's first
//                             byte signed, the rest unsigned
//   KT_NATIVE_INT16/32        little-endian two's complement, by value
//   KT_FLOAT, KT_DOUBLE       little-endian IEEE, by value; unordered is below
//   KT_NUMERIC_TEXT           decimal text in 38 digit cells; negative values
//                             order by magnitude ("-1" below "-5"), as the
//                             files on disk are ordered
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "isam/isam.h"
#include "isam/ispath.h"

namespace isam {

// Unit size of a part type code, 0 for an invalid code.
int part_unit_size(int type_code);
// Sum of the part lengths.
int key_length_of(const KeyDescriptor& key);

// Writes the key of the record into key (key-length bytes).
void build_key(const KeyDescriptor& key, const std::uint8_t* record, std::uint8_t* out);
// Writes each part of the key back to its place in the record.
void scatter_key(const KeyDescriptor& key, const std::uint8_t* in, std::uint8_t* record);
bool keys_equal(std::size_t length, const std::uint8_t* a, const std::uint8_t* b);
// True with KF_NULL_KEY when every byte of every part is that part's fill byte.
bool is_null_key(const KeyDescriptor& key, const std::uint8_t* in);
// A record length of 0 (index-only file) leaves part ends unchecked.
bool validate_description(const KeyDescriptor& key, std::uint32_t record_length);
// Index of the first cursor whose description has the same parts and
// KF_NULL_KEY bit, -1 if none; the cursor count for a zero-part description.
int find_description(const std::vector<KeyCursor>& cursors, const KeyDescriptor& key);

// Negative, 0 or positive as a is below, equal to or above b over the first
// length bytes, in index order.
int compare_keys(const KeyDescriptor& key, std::size_t length, const std::uint8_t* a,
                 const std::uint8_t* b);
// Floating-point parts put neither of two values first that are unordered (a
// NaN) or equal in other bytes (0 and -0): each compares below the other, and
// a sound tree may hold them either way round.
bool keys_unordered(const KeyDescriptor& key, std::size_t length, const std::uint8_t* a,
                    const std::uint8_t* b);

// A decimal text parsed for ordering: 19 integer cells right-aligned at cell
// 18, 19 fraction cells from cell 19; each cell the character minus '0'.
struct NumericText {
    bool negative = false;
    std::int8_t cells[38] = {};
};
NumericText parse_numeric_text(const std::uint8_t* text, std::size_t length);
int compare_numeric_text(const NumericText& a, const NumericText& b);

}  // namespace isam
