// Batch reads: up to N records in the current order under one hold of the
// shared index lock, for scans. The batch is exactly N reads with mode 2 (or
// 3) made at one instant: same records, same numbers, same position and
// position flags afterwards, also when the end of the file cuts it short.
#pragma once

#include <cstdint>

#include "isam/isfile.h"

namespace isam {

// Reads up to count records with read mode m (next or previous) into
// records, one every record_size bytes, and their numbers into numbers (when
// given). *done receives how many were read; finding none is error 110.
bool read_batch(IsamFile& file, std::uint8_t* records, std::uint32_t record_size,
                std::int32_t* numbers, std::uint32_t count, std::uint32_t m, std::uint32_t* done);

}  // namespace isam
