// The engine's memory helpers: zero-filled blocks that stop the operation
// (internal checks "ismemory" 30 and 41) instead of going on without memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "isam/isfile.h"

namespace isam {

// Makes block size bytes long, all zero.
void allocate_block(IsamFile& file, std::vector<std::uint8_t>& block, std::size_t size);
// Keeps the content, zero-fills bytes added.
void resize_block(IsamFile& file, std::vector<std::uint8_t>& block, std::size_t size);
void release_block(std::vector<std::uint8_t>& block);

}  // namespace isam
