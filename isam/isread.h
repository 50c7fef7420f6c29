// The read-type record operations: read by one of the eight read modes with
// the lock flag, start (choose the index reads follow and a position),
// position on a record number, releasing record locks; and re-positioning the
// current key on a record number, which the modifying operations share.
//
// Position flags in IsamFile::state: kStateNextIsCurrent makes the next read
// with mode 2 return the current position, kStatePrevIsCurrent does the same
// for mode 3, and kStateNoCurrent marks a position set by a start with mode 0
// or 1 before any record was read there.
#pragma once

#include <cstdint>

#include "isam/isam.h"
#include "isam/isfile.h"

namespace isam {

inline constexpr std::uint32_t kReadModeMask = 0xFF;
inline constexpr std::uint32_t kLockFlag = 0x100;

bool read_record(IsamFile& file, std::uint8_t* record, std::uint32_t mode);
// One read inside a running read-type operation: positions by read mode m,
// locks when asked, fills record. False, with the position flags a failed
// read leaves, when nothing is found; other failures take the error exit.
bool read_step(IsamFile& file, std::uint8_t* record, std::uint32_t m, bool lock);
bool start_file(IsamFile& file, const KeyDescriptor* key, std::int32_t key_length,
                const std::uint8_t* record, std::int32_t mode);
bool position_record(IsamFile& file, std::int32_t record_number);
bool release_locks(IsamFile& file);
bool unlock_current(IsamFile& file);

// True when reads follow a key description, false in record-number order.
bool in_key_order(const IsamFile& file);
// The record that rewrite, delete and unlock act on; 0 when none.
std::uint32_t current_record(const IsamFile& file);
// Puts the current key on record r; false when it has no entry for r.
bool reposition_on(IsamFile& file, std::uint32_t r);

}  // namespace isam
