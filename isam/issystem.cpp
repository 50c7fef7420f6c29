/*
 * Moves bytes between an open handle and its index, data, audit and lock files, and turns node and
 * record numbers, which start at 1, into file offsets. Transfers pick a descriptor by kind and run
 * inside the handle's I/O section; reads try the shared mapping first and fall back to system
 * calls, while writes use the descriptor. Failures go to error_exit with a code naming the file
 * and the call, and the code after such a call relies on it not returning. A modifying operation
 * can park changed nodes in held_nodes, read them back from there, and finally flush or discard
 * them.
 */
#include "isam/issystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "isam/isbytes.h"
#include "isam/isdict.h"
#include "isam/ismemory.h"

namespace isam {

namespace {

// Call values are multiples of 16 and kinds stay below 16, so one number carries both: a failed
// read of the data file is 2 + 64 = 66.
std::uint32_t extra(FileKind kind, std::uint32_t call) {
    return static_cast<std::uint32_t>(kind) + call;
}

// Needs r >= 1, because r - 1 is computed in 32 bits and would wrap for 0. The product is 64-bit:
// record 3 with 9-byte slots starts at 18.
std::uint64_t slot_offset(const IsamFile& file, std::uint32_t r) {
    return std::uint64_t{r - 1} * file.slot_size;
}

void open_with(IsamFile& file, FileKind kind, std::string_view path, platform::OpenMode mode,
               std::uint32_t call) {
    platform::File& fd = descriptor(file, kind, true);
    // Opening into a local leaves the handle's descriptor as it was when the open fails.
    platform::File opened = platform::kNoFile;
    if (int error = platform::open_file(path, mode, &opened)) {
        error_exit(file, error, extra(kind, call));
    }
    fd = opened;
}

// Mapping is on unless the environment turns it off: some network file systems
// do not keep mappings coherent with other machines' writes.
bool mapping_wanted() {
    // The environment is read once per process, at the first call; later changes to the variable
    // have no effect.
    static const bool wanted = [] {
        const char* setting = std::getenv("ORVO_ISAM_MAP");
        return !setting || std::strcmp(setting, "0") != 0;
    }();
    return wanted;
}

// The mapping of an index or data file shared by the handle, or none.
platform::Mapping* mapping_of(IsamFile& file, FileKind kind) {
    if (!file.shared || !mapping_wanted()) return nullptr;
    if (kind != FileKind::kIndex && kind != FileKind::kData) return nullptr;
    std::size_t i = kind == FileKind::kIndex ? 0 : 1;
    return file.shared->unmappable[i] ? nullptr : &file.shared->maps[i];
}

// Under the I/O section. False when the file cannot be mapped (then it is
// read with system calls from now on).
bool mapped_read(IsamFile& file, FileKind kind, platform::File fd, std::uint64_t offset,
                 void* buffer, std::size_t count, std::size_t* done) {
    platform::Mapping* map = mapping_of(file, kind);
    if (!map) return false;
    // Testing count first keeps length - count from wrapping, and offset + count is never formed,
    // so it cannot overflow. With 4096 bytes mapped, 100 bytes at 3997 go past the end (3997 >
    // 3996) and cause a new mapping.
    if (map->base == nullptr || count > map->length || offset > map->length - count) {
        // The file may have grown since it was mapped.
        if (platform::map_file(fd, map) != 0) {
            platform::unmap_file(map);
            file.shared->unmappable[kind == FileKind::kIndex ? 0 : 1] = true;
            return false;
        }
    }
    *done = offset >= map->length ? 0 : std::min<std::uint64_t>(count, map->length - offset);
    // An offset at or past the end is a successful read of zero bytes, as with a system call;
    // read_exact is what turns it into an error.
    if (*done == 0) return true;
    if (int error = platform::read_mapped(*map, offset, buffer, *done)) {
        // EFAULT: the file was shortened under the mapping.
        error_exit(file, error == EFAULT ? kErrBadFile : error, extra(kind, kExtraRead));
    }
    return true;
}

}  // namespace

void unmap_files(SharedFile& shared) {
    for (platform::Mapping& map : shared.maps) platform::unmap_file(&map);
}

// Returns a reference because open_with and close_kind assign through it; set affects nothing but
// the check number.
platform::File& descriptor(IsamFile& file, FileKind kind, bool set) {
    switch (kind) {
        case FileKind::kIndex:
            return file.index_fd;
        case FileKind::kData:
            return file.data_fd;
        case FileKind::kAudit:
            return file.audit_fd;
        case FileKind::kLock:
            return file.lock_fd;
    }
    check_failed(file, "issystem", set ? 452 : 473);
}

void open_kind(IsamFile& file, FileKind kind, std::string_view path) {
    open_with(file, kind, path, platform::OpenMode::kReadWrite, kExtraOpen);
}

void create_kind(IsamFile& file, FileKind kind, std::string_view path) {
    platform::OpenMode mode = kind == FileKind::kAudit ? platform::OpenMode::kAppend
                                                       : platform::OpenMode::kCreateReadWrite;
    open_with(file, kind, path, mode, kExtraCreate);
}

void close_kind(IsamFile& file, FileKind kind) {
    platform::File& fd = descriptor(file, kind, true);
    if (fd != platform::kNoFile) platform::close_file(fd);
    // Resetting the descriptor makes a second close do nothing instead of closing a number the
    // system may have given out again.
    fd = platform::kNoFile;
}

std::size_t read_some(IsamFile& file, FileKind kind, std::uint64_t offset, void* buffer,
                      std::size_t count) {
    platform::File fd = descriptor(file, kind, false);
    std::size_t done = 0;
    int error = 0;
    {
        // Looking up the mapping, replacing it and copying from it share one hold, so another
        // handle on the same SharedFile cannot unmap it in the middle of the copy.
        IoHold hold(file);
        if (!mapped_read(file, kind, fd, offset, buffer, count, &done)) {
            error = platform::read_at(fd, offset, buffer, count, &done);
        }
    }
    if (error) error_exit(file, error, extra(kind, kExtraRead));
    return done;
}

void read_exact(IsamFile& file, FileKind kind, std::uint64_t offset, void* buffer,
                std::size_t count) {
    if (read_some(file, kind, offset, buffer, count) != count) {
        error_exit(file, kErrBadFile, extra(kind, kExtraRead));
    }
}

void write_exact(IsamFile& file, FileKind kind, std::uint64_t offset, const void* buffer,
                 std::size_t count) {
    platform::File fd = descriptor(file, kind, false);
    int error;
    {
        IoHold hold(file);
        error = platform::write_at(fd, offset, buffer, count);
    }
    if (error) error_exit(file, error, extra(kind, kExtraWrite));
}

void read_node(IsamFile& file, std::uint32_t node, std::uint8_t* buffer) {
    // Node 0 on a read is reported as a damaged file, while write_node treats it as a failed
    // internal check.
    if (node == 0) error_exit(file, kErrBadFile, extra(FileKind::kIndex, kExtraRead));
    read_exact(file, FileKind::kIndex, std::uint64_t{node - 1} * file.node_size, buffer,
               file.node_size);
}

void write_node(IsamFile& file, std::uint32_t node, const std::uint8_t* buffer) {
    if (node == 0) check_failed(file, "issystem", 156);
    write_exact(file, FileKind::kIndex, std::uint64_t{node - 1} * file.node_size, buffer,
                file.node_size);
}

void read_node_held(IsamFile& file, std::uint32_t node, std::uint8_t* buffer) {
    // A held copy is newer than the node on disk, so it must win until the flush.
    for (const PendingNode& held : file.held_nodes) {
        if (held.node == node) {
            std::copy(held.buffer.begin(), held.buffer.end(), buffer);
            return;
        }
    }
    read_node(file, node, buffer);
}

void hold_node(IsamFile& file, std::uint32_t node, const std::uint8_t* buffer) {
    auto& held = file.held_nodes;
    auto it = std::find_if(held.begin(), held.end(),
                           [&](const PendingNode& p) { return p.node == node; });
    if (it == held.end()) {
        held.push_back({node, {}});
        // The iterator is taken again because push_back may have moved the vector's elements. A
        // node has one entry, and holding it again overwrites the buffer, so the last contents are
        // what gets written.
        it = held.end() - 1;
        allocate_block(file, it->buffer, file.node_size);
    }
    std::copy_n(buffer, file.node_size, it->buffer.begin());
}

void flush_held_nodes(IsamFile& file) {
    // Nodes go out in the order they were first held. The list is cleared after the last write, so
    // a write that fails leaves the entries in place.
    for (const PendingNode& held : file.held_nodes) write_node(file, held.node, held.buffer.data());
    file.held_nodes.clear();
}

void discard_held_nodes(IsamFile& file) {
    file.held_nodes.clear();
}

void mark_node(const IsamFile& file, std::uint8_t* buffer, std::uint8_t marker, std::uint8_t type) {
    buffer[file.node_size - kMarkFromEnd] = marker;
    buffer[file.node_size - kTypeFromEnd] = type;
}

std::uint32_t chain_limit(IsamFile& file) {
    std::uint64_t size = 0;
    int error;
    {
        IoHold hold(file);
        error = platform::file_size(file.index_fd, &size);
    }
    if (error) error_exit(file, error, static_cast<std::uint32_t>(FileKind::kIndex) + kExtraSeek);
    // The division drops a partial node at the end of the file: 40960 bytes of 1024-byte nodes
    // with a highest number of 50 give 40.
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(file.node_free.highest, size / file.node_size));
}

std::uint32_t highest_record(const IsamFile& file) {
    return file.record_free.highest;
}

void read_slot(IsamFile& file, std::uint32_t r, std::uint8_t* target) {
    if (r < 1 || r > highest_record(file)) error_exit(file, kErrNoCurrent);
    // The whole slot lands in file.record, replacing what was there even when target is null. The
    // flag byte is not examined, so a deleted slot reads like a live one.
    read_exact(file, FileKind::kData, slot_offset(file, r), file.record.data(), file.slot_size);
    if (target) std::copy_n(file.record.data(), file.record_length, target);
}

void write_slot(IsamFile& file, const std::uint8_t* source, std::uint32_t r) {
    std::uint8_t* slot = file.record.data();
    // Without a source, file.record must already hold the record. Tail pointer bytes are written
    // as they stand in that buffer, so they have to be set before this call.
    if (source) std::copy_n(source, file.record_length, slot);
    slot[file.record_length] = kSlotLive;
    if (file.file_flags & kFileKeyMask) {
        store4(slot + file.slot_size - kSlotKeyMaskSize, file.key_mask);
    }
    write_exact(file, FileKind::kData, slot_offset(file, r), slot, file.slot_size);
}

void delete_slot(IsamFile& file, std::uint32_t r) {
    // One byte changes on disk; the record's data and tail pointer stay in the slot.
    const std::uint8_t deleted = kSlotDeleted;
    write_exact(file, FileKind::kData, slot_offset(file, r) + file.record_length, &deleted, 1);
}

bool slot_is_deleted(IsamFile& file, std::uint32_t r) {
    std::uint8_t flag = 0;
    read_exact(file, FileKind::kData, slot_offset(file, r) + file.record_length, &flag, 1);
    return flag == kSlotDeleted;
}

}  // namespace isam
