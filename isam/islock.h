// Locking on the lock file (".lck"): lock ids, the open lock, the index locks
// and record locks, all exclusive byte ranges, so that a range over a whole
// region conflicts with every single-byte lock inside it:
//
//   lock               offset                  length       held
//   id counter         0                       4            while drawing an id
//   open, shared       lock id                 1            open to close
//   open, exclusive    0                       0x20000000   never here; respected
//   index, shared      0x20000000 + lock id    1            each read-type operation
//   index, exclusive   0x20000000              0x20000000   each modifying operation
//   record             0x40000000 + record     1            read with lock to unlock
//
// Bytes 0-3 hold the big-endian id counter; the first opener of a new file
// gets id 4. The locks belong to the open file description (see platform.h):
// handles of one process share descriptors and so never exclude each other;
// the record-lock tables of the handles on one SharedFile stand in for that.
#pragma once

#include <cstdint>

#include "isam/isfile.h"

namespace isam {

inline constexpr std::uint32_t kCounterLength = 4;
inline constexpr std::uint32_t kFirstLockId = 4;
inline constexpr std::uint32_t kOpenRegion = 0;
inline constexpr std::uint32_t kIndexRegion = 0x20000000;
inline constexpr std::uint32_t kRegionLength = 0x20000000;
inline constexpr std::uint32_t kRecordRegion = 0x40000000;

// IsamFile::lock_state bits.
inline constexpr std::uint8_t kHoldsOpen = 0x01;
inline constexpr std::uint8_t kHoldsIndexShared = 0x04;
inline constexpr std::uint8_t kHoldsIndexExclusive = 0x08;

std::uint32_t draw_lock_id(IsamFile& file);
bool lock_range(IsamFile& file, std::uint32_t offset, std::uint32_t length, bool wait);
void unlock_range(IsamFile& file, std::uint32_t offset, std::uint32_t length);

// Error 113 when another opener holds the file exclusively.
void take_open_lock(IsamFile& file);
void release_open_lock(IsamFile& file);

void lock_index_shared(IsamFile& file);
void lock_index_exclusive(IsamFile& file);
void release_index_lock(IsamFile& file);

bool lock_record(IsamFile& file, std::uint32_t r);
void unlock_record(IsamFile& file, std::uint32_t r);
void unlock_all_records(IsamFile& file);
bool record_is_free(IsamFile& file, std::uint32_t r);

}  // namespace isam
