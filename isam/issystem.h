// Raw file access by file kind, with the error numbers and extra values a
// failing call leaves in the handle, and node and data-slot I/O.
//
// Data slot of record r at (r - 1) * slot size in the data file:
//   offset               width          content
//   0                    record length  fixed part of the record
//   record length        1              0x0A live, 0x00 deleted
//   record length + 1    2              variable-length only: stored tail length
//   record length + 3    1              variable-length only: slot of first fragment
//   record length + 4    3              variable-length only: node of first fragment
//   slot size - 4        4              file flag 0x0001 only: key mask
//
// Extra error values: kind + 16 open, + 32 create, + 48 seek, + 64 read,
// + 80 write, + 96 lock call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "isam/isfile.h"

namespace isam {

enum class FileKind : std::uint32_t { kIndex = 1, kData = 2, kAudit = 3, kLock = 7 };

inline constexpr std::uint32_t kExtraOpen = 16;
inline constexpr std::uint32_t kExtraCreate = 32;
inline constexpr std::uint32_t kExtraSeek = 48;
inline constexpr std::uint32_t kExtraRead = 64;
inline constexpr std::uint32_t kExtraWrite = 80;
inline constexpr std::uint32_t kExtraLock = 96;

inline constexpr std::uint8_t kSlotLive = 0x0A;
inline constexpr std::uint8_t kSlotDeleted = 0x00;
inline constexpr std::uint32_t kSlotTailLength = 1;  // behind the fixed part
inline constexpr std::uint32_t kSlotTailSlot = 3;
inline constexpr std::uint32_t kSlotTailNode = 4;
inline constexpr std::uint32_t kSlotTailPointerSize = 6;
inline constexpr std::uint32_t kSlotKeyMaskSize = 4;

// Holds the handle's SharedFile I/O section for a scope: every transfer and
// lock call on the shared descriptors runs under it.
struct IoHold {
    explicit IoHold(IsamFile& file) : section(file.shared ? &file.shared->io : nullptr) {
        if (section) enter(*section);
    }
    ~IoHold() {
        if (section) leave(*section);
    }
    IoHold(const IoHold&) = delete;
    IoHold& operator=(const IoHold&) = delete;
    Section* section;
};

// The handle's descriptor of a kind; an unknown kind is check 452 (set) or 473 (get).
platform::File& descriptor(IsamFile& file, FileKind kind, bool set);

// Opens an existing file read-write (index, data).
void open_kind(IsamFile& file, FileKind kind, std::string_view path);
// Opens read-write, creating it if missing (lock), or for appending (audit).
void create_kind(IsamFile& file, FileKind kind, std::string_view path);
void close_kind(IsamFile& file, FileKind kind);
// Drops the SharedFile's mappings (the last handle's close).
void unmap_files(SharedFile& shared);

// Reads up to count bytes at offset; returns how many were read. The index
// and data files are read through their mappings (see platform.h) unless
// ORVO_ISAM_MAP=0 is set in the environment; a file another program
// shortened under a mapping is error 105, never a crash.
std::size_t read_some(IsamFile& file, FileKind kind, std::uint64_t offset, void* buffer,
                      std::size_t count);
// Reads exactly count bytes; a short read is error 105.
void read_exact(IsamFile& file, FileKind kind, std::uint64_t offset, void* buffer,
                std::size_t count);
void write_exact(IsamFile& file, FileKind kind, std::uint64_t offset, const void* buffer,
                 std::size_t count);

void read_node(IsamFile& file, std::uint32_t node, std::uint8_t* buffer);
// The nodes a chain of index-file nodes can pass at most: those the file
// really holds, never more than the dictionary counts. A longer walk loops.
std::uint32_t chain_limit(IsamFile& file);
void write_node(IsamFile& file, std::uint32_t node, const std::uint8_t* buffer);
// Fragment and free-list nodes that a modifying operation changes are held
// back and written at its end, with the data slot; reads see held copies.
void read_node_held(IsamFile& file, std::uint32_t node, std::uint8_t* buffer);
void hold_node(IsamFile& file, std::uint32_t node, const std::uint8_t* buffer);
void flush_held_nodes(IsamFile& file);
void discard_held_nodes(IsamFile& file);

// Sets the marker and type bytes at node size - 3 and node size - 2.
void mark_node(const IsamFile& file, std::uint8_t* buffer, std::uint8_t marker, std::uint8_t type);

// Highest data record number allocated so far.
std::uint32_t highest_record(const IsamFile& file);
// Reads slot r into the record buffer (r outside 1..highest is error 112) and
// copies the fixed part to target when given.
void read_slot(IsamFile& file, std::uint32_t r, std::uint8_t* target);
// Copies the fixed part from source (when given), marks the slot live, stores
// the key mask on files with file flag 0x0001, and writes the slot.
void write_slot(IsamFile& file, const std::uint8_t* source, std::uint32_t r);
void delete_slot(IsamFile& file, std::uint32_t r);
bool slot_is_deleted(IsamFile& file, std::uint32_t r);

}  // namespace isam
