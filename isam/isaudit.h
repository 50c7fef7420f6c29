// The audit trail: when the dictionary names an audit node whose bytes 2-3
// are not 0, every write, rewrite and delete appends records to the audit
// file named in that node (bytes 4 on, zero-terminated).
//
// Audit node copy (first 69 bytes of the node):
//   0  2  non-zero = valid copy      2  2  non-zero = auditing on
//   4     audit file name, zero-terminated
//
// Audit record, integers big-endian:
//   offset  width          content
//   0       2              "aa" added, "dd" deleted, "rr" before and "ww" after a rewrite
//   2       4              seconds since 1970-01-01 00:00 UTC
//   6       2              low 16 bits of the handle's lock id
//   8       2              0
//   10      4              record number
//   14      record length  the fixed part; fixed-length files only
//
// Records are gathered while the operation runs and appended just before its
// data slot is written, so an operation that fails earlier appends nothing.
#pragma once

#include <cstdint>

#include "isam/isfile.h"

namespace isam {

inline constexpr std::uint32_t kAuditHeaderSize = 14;

// Queues one event; image is the fixed part, or nullptr on variable-length files.
void audit_event(IsamFile& file, const char* type, std::uint32_t record, const std::uint8_t* image);
// Appends the queued events to the audit file, opening and closing it.
void flush_audit(IsamFile& file);

}  // namespace isam
