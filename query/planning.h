// Query planning (SQIStartQuery): turns the host's qualifiers into condition
// entries (LINC field text), chooses an index, a start position and a stop
// list, and starts the table's ISAM file there. Rows are never filtered on
// the qualifiers: the scan returns everything from the start up to the first
// row a stop entry fires on, and the host applies its own conditions.
//
// Index numbering follows LINC's layout: key index k is ISAM key k + 1 (key 1
// is the zero-part description), it belongs to profile k, and its first byte
// is that profile's flag byte at record offset k - 1, followed by the
// profile's key columns.
//
// Key choice. Each key's run of key parts (the profile's O records) is
// classed "A" (all ascending), "D" (all descending) or "M" (mixed) and scored
// by the conditions on its columns (4L per equality, 2L per bound, L for a
// second bound on the same column), normalised to 100 for a fully fixed key;
// the earlier key wins a tie.
//   Plain planning: a key qualifies only when its leading equalities fix as
//   many parts as its description has, which in practice admits only a
//   mixed key whose flag byte and first column form one part. An equality
//   of a signed field with zero fixes nothing: zero has several spellings.
//   FLAGS bit 32 ("Key ranges"): every key whose layout is the flag byte
//   followed by its listed columns qualifies. The start position uses the
//   leading equality parts and a bound on the first part after them, and stop
//   entries exist only for those parts. A bound is used only where the key's
//   byte order agrees with the stop test's order (unsigned numbers, dates
//   written year first, ascending text of plain characters); a signed field
//   takes part only through an equality with a value other than zero.
//
// Two phases. A key of another profile than the table's own holds every
// record, with that profile's flag byte "N" or "Y" in front: the scan first
// reads the "N" part (a stop entry ends it where the flag byte turns "Y"),
// then starts again in the "Y" part. The table's own key is read in its "Y"
// part only.
#pragma once

#include "frame/sqi.h"

namespace query {

int start_query(SqiIterator* vdi, SqiTableInfo* dti, SqiColumnInfo* dci, void* pk_ids,
                int qualifier_count, SqiQualifier** qualifiers);

// Builds the key buffer and the stop list for the iterator's chosen key and
// two-phase state, starts the file there and sets the read mode for the first
// read. False when the start fails.
bool start_position(SqiIterator* vdi);

}  // namespace query
