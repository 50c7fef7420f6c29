// The two free lists: index nodes (kind 1, head at dictionary offset 29) and
// data record numbers (kind 2, head at dictionary offset 25). Only the head
// list node is kept in memory; it is written by flush at the end of a
// modifying operation.
//
// Free-list node:
//   offset     width  content
//   0          2      used length (6 when empty)
//   2          4      next free-list node, 0 = last
//   6          4 each free numbers, appended; the last one is taken first
//   size - 3   2      0xFF, 0x7F
#pragma once

#include <cstdint>

#include "isam/isfile.h"

namespace isam {

enum class FreeKind : std::uint32_t { kNodes = 1, kRecords = 2 };

inline constexpr std::uint32_t kFreeUsed = 0;
inline constexpr std::uint32_t kFreeNext = 2;
inline constexpr std::uint32_t kFreeEntries = 6;
inline constexpr std::uint8_t kFreeMarker = 0xFF;
inline constexpr std::uint8_t kFreeType = 0x7F;
// Discard mode that drops every buffer, not only changed ones.
inline constexpr int kDiscardAll = 64;

std::uint32_t allocate_number(IsamFile& file, FreeKind kind);
void release_number(IsamFile& file, FreeKind kind, std::uint32_t number);

std::uint32_t allocate_node(IsamFile& file);
void release_node(IsamFile& file, std::uint32_t node);

// Writes each changed list buffer.
void flush_free_lists(IsamFile& file);
void discard_free_lists(IsamFile& file, int mode);
// Walks the whole list and counts its entries; visit (when given) sees each list node.
using FreeListVisit = void (*)(const std::uint8_t* node, std::uint32_t number, void* context);
std::uint32_t count_free(IsamFile& file, FreeKind kind, FreeListVisit visit = nullptr,
                         void* context = nullptr);
void release_free_buffers(IsamFile& file);

}  // namespace isam
