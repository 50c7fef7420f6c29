/*
 * Opens, closes and describes file sets through handles kept in the open-file table. An open puts
 * the handle in a slot, shares or opens the files, and then, under the shared index lock, reads
 * the header, the key descriptions, the lengths and the first position, each step using fields set
 * by the one before. Handles with the same name share descriptors through one SharedFile, whose
 * joining and leaving are guarded by the table lock. The slot owns the handle until it is
 * unregistered, both on close and after a failed open.
 */
#include "isam/isopen.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "isam/isbtree.h"
#include "isam/isbytes.h"
#include "isam/isdict.h"
#include "isam/isfree.h"
#include "isam/iskey.h"
#include "isam/islock.h"
#include "isam/ismemory.h"
#include "isam/isrefresh.h"
#include "isam/issystem.h"
#include "isam/isvar.h"

namespace isam {

namespace {

constexpr std::uint32_t kTableGrowth = 10;

// Call with the table lock held. Growing can move the slots, so references taken earlier no longer
// hold. A full table of 10 becomes 20 and index 10 is returned.
std::size_t take_free_slot(OpenFileTable& table) {
    for (std::size_t i = 0; i < table.slots.size(); ++i) {
        if (!table.slots[i].file) return i;
    }
    std::size_t at = table.slots.size();
    table.slots.resize(at + kTableGrowth);
    return at;
}

// Compares the names as given, before a link is followed, so two spellings of one path are opened
// separately. A slot whose files are still being opened is passed over, since its index descriptor
// may yet be replaced.
const TableSlot* slot_named(const OpenFileTable& table, const IsamFile& file) {
    for (const TableSlot& slot : table.slots) {
        if (slot.file && slot.file.get() != &file && slot.shared && slot.shared->files_open &&
            slot.file->name == file.name) {
            return &slot;
        }
    }
    return nullptr;
}

void open_files(IsamFile& file) {
    std::string base = resolve_base(file.name);
    open_kind(file, FileKind::kIndex, base + ".idx");
    std::uint8_t length[2];
    // The record length is read straight from the index file because the dictionary is loaded
    // later. Zero means an index-only set, which has no data file to open.
    read_exact(file, FileKind::kIndex, kDictRecordLength, length, sizeof length);
    if (load2u(length) != 0) open_kind(file, FileKind::kData, base + ".dat");
    create_kind(file, FileKind::kLock, base + ".lck");
}

// Takes the lowest free slot and shares or opens the files. The table lock is
// not held while the open lock is taken: drawing the id waits as long as
// another program holds the file exclusively, and every engine call of this
// process on any file needs the table lock. The slot already holds the handle,
// so its SharedFile stays; until files_open is set no other handle shares it.
void register_handle(IsamFile& file, std::unique_ptr<IsamFile> owned) {
    OpenFileTable& table = open_file_table();
    {
        SectionHold hold(table.lock);
        std::size_t at = take_free_slot(table);
        TableSlot& slot = table.slots[at];
        slot.file = std::move(owned);
        // Slot numbers start at 1, so 0 can mean not registered.
        file.slot = static_cast<std::uint32_t>(at + 1);
        // A handle that joins an open set copies its descriptors and returns without going through
        // take_open_lock.
        if (const TableSlot* other = slot_named(table, file)) {
            file.index_fd = other->file->index_fd;
            file.data_fd = other->file->data_fd;
            file.lock_fd = other->file->lock_fd;
            slot.shared = other->shared;
            file.shared = slot.shared.get();
            return;
        }
        slot.shared = std::make_shared<SharedFile>();
        make_section(slot.shared->io);
        make_section(slot.shared->lock_table);
        file.shared = slot.shared.get();
        open_files(file);
    }
    take_open_lock(file);
    // A rebuild puts a new index file in place while it holds the set to
    // itself, which is when an open waits here with the old one.
    std::string index = resolve_base(file.name) + ".idx";
    if (!platform::same_file(file.index_fd, index)) {
        unmap_files(*file.shared);
        close_kind(file, FileKind::kIndex);
        open_kind(file, FileKind::kIndex, index);
    }
    // files_open is set last and under the table lock, where slot_named reads it, so a joining
    // handle copies only the final descriptors.
    SectionHold hold(table.lock);
    file.shared->files_open = true;
}

// The node size must be known before the dictionary buffer can be made, so its two bytes are read
// first. It is stored less one: 1023 gives 1024, and 65535 gives 65536, which two bytes could not
// hold directly.
void read_header(IsamFile& file) {
    std::uint8_t size[2];
    read_exact(file, FileKind::kIndex, kDictNodeSizeLess1, size, sizeof size);
    file.node_size = load2u(size) + 1u;
    if (file.node_size < kDictMinNodeSize) error_exit(file, kErrBadFile);
    allocate_block(file, file.dictionary, file.node_size);
    read_dictionary(file);
    const std::uint8_t* d = file.dictionary.data();
    DictionaryFields fields = decode_dictionary(d, file.node_size);
    if (fields.serial_width < 0 || fields.serial_width > 4) error_exit(file, kErrBadFile);
    file.serial_width = static_cast<std::uint32_t>(fields.serial_width);
    file.record_length = fields.record_length;
    file.key_node = fields.key_node;
    file.audit_node = fields.audit_node;
    file.max_length = fields.max_length;
    // Callers size their buffers by the maximum length; a slot read copies the record length.
    if (file.max_length != 0 && file.max_length < file.record_length) error_exit(file, kErrBadFile);
    file.file_flags = fields.file_flags;
    file.change_count = load4(d + kDictChangeCounter);
    if (file.file_flags & kFileKeyMask) file.mode |= kKeyMaskMode;
    if (file.file_flags & kFileCompress) file.mode |= kCompressedMode;
    if (file.file_flags & kFileNoReuse) file.state |= kStateNoReuse;
}

void read_key_descriptions(IsamFile& file) {
    std::uint32_t stored = load2u(file.dictionary.data() + kDictKeyCount);
    std::vector<KeyDescriptor> keys;
    std::vector<std::uint8_t> node;
    allocate_block(file, node, file.node_size);
    std::uint32_t steps = 0;
    const std::uint32_t limit = chain_limit(file);
    for (std::uint32_t n = file.key_node; n != 0 && keys.size() < stored;) {
        // A node that adds no description leaves keys.size() as it was, so the step limit is what
        // ends a chain that runs in a circle.
        if (++steps > limit) error_exit(file, kErrBadFile);
        read_node(file, n, node.data());
        if (!decode_key_node(node.data(), file.node_size, stored, &keys, &n)) {
            error_exit(file, kErrBadKey);
        }
    }
    std::vector<KeyDescriptor> indexes;
    for (const KeyDescriptor& key : keys) {
        if (!validate_description(key, file.record_length)) error_exit(file, kErrBadKey);
        // A description without parts stands for record-number order and not for an index: it sets
        // the state bit and gets no cursor.
        if (key.part_count == 0) {
            file.state |= kStateNoPrimary;
        } else if (indexes.size() == ISAM_MAX_PARTS) {
            error_exit(file, kErrBadKey);
        } else {
            indexes.push_back(key);
        }
    }
    file.cursors.resize(indexes.size());
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        init_cursor(file, file.cursors[i], indexes[i]);
        file.start_lengths.push_back(file.cursors[i].key_length);
    }
    file.key_count = static_cast<std::uint32_t>(indexes.size());
}

// A variable-length file opened without the request is refused with kErrBadArgument, while the
// request alone on a fixed-length file is dropped without an error. The mode bits must be settled
// before slot_size is added up, since the key mask and the tail pointer each lengthen the slot.
void settle_lengths(IsamFile& file, std::int32_t caller_mode) {
    if ((caller_mode & kVariableRequest) && file.max_length != 0) file.mode |= kVariableLength;
    file.slot_size = file.record_length + 1;
    if (file.mode & kKeyMaskMode) file.slot_size += kSlotKeyMaskSize;
    if (file.mode & kVariableLength) file.slot_size += kSlotTailPointerSize;
    bool variable = file.mode & kVariableLength;
    if (variable ? file.max_length == 0 : file.max_length != 0) {
        error_exit(file, kErrBadArgument);
    }
    file.current_length = variable ? file.max_length : file.record_length;
    if (file.record_length != 0) allocate_block(file, file.record, file.slot_size);
    if (variable) prepare_variable(file);
}

void initial_position(IsamFile& file) {
    if ((file.state & kStateNoPrimary) || file.key_count == 0) {
        // key_count is one past the last cursor, so current_key names no index here and the
        // position is a record number, starting at 1.
        file.current_key = file.key_count;
        file.physical_position = 1;
        file.record_number = 1;
    } else {
        file.current_key = 0;
        // An index-only file has no record to return to: it keeps the first
        // entry as its saved one, so a read next starts there.
        if (file.record_length == 0) {
            position_by_mode(file, ISAM_FIRST, nullptr);
        } else {
            tree_first(file, file.cursors[0]);
        }
    }
    file.state |= kStateNextIsCurrent;
}

// Gives up the slot; the last handle on a SharedFile closes its files.
std::unique_ptr<IsamFile> unregister_handle(IsamFile& file) {
    OpenFileTable& table = open_file_table();
    SectionHold hold(table.lock);
    if (file.slot == 0 || file.slot > table.slots.size()) return nullptr;
    TableSlot& slot = table.slots[file.slot - 1];
    if (slot.file.get() != &file) return nullptr;
    // Handles join a SharedFile under this same table lock, so a count of 1 cannot rise between
    // the test and the closing of the files. The open lock is released first because it needs the
    // lock file's descriptor.
    if (slot.shared && slot.shared.use_count() == 1) {
        unmap_files(*slot.shared);
        release_open_lock(file);
        close_kind(file, FileKind::kIndex);
        close_kind(file, FileKind::kData);
        close_kind(file, FileKind::kLock);
    }
    slot.shared.reset();
    file.slot = 0;
    // The slot is free once its pointer has moved out. The caller now owns the handle and can
    // still release its buffers.
    return std::move(slot.file);
}

void release_state(IsamFile& file) {
    // An open can fail before settle_lengths prepares the fragments, so there may be nothing to
    // release.
    if (file.fragments.prepared) release_variable(file);
    for (KeyCursor& cursor : file.cursors) release_cursor(cursor);
    release_free_buffers(file);
}

// The 0x8000 added for variable length makes the 16-bit count negative: 2 keys give 0x8002, or
// -32766. Records are the highest number less the free ones, so 10 with 3 free gives 7. On a
// variable-length handle the call also sets current_length to record_length.
DictionaryInfo dictionary_info(IsamFile& file) {
    DictionaryInfo info{};
    std::uint32_t keys = file.key_count + ((file.state & kStateNoPrimary) ? 1 : 0);
    if (file.mode & kVariableLength) keys += 0x8000;
    info.key_count = static_cast<std::int16_t>(keys);
    bool variable = file.mode & kVariableLength;
    info.record_length = static_cast<std::int16_t>(variable ? file.max_length : file.record_length);
    info.node_size = static_cast<std::int16_t>(file.node_size);
    info.record_count =
        static_cast<std::int32_t>(highest_record(file) - count_free(file, FreeKind::kRecords));
    if (variable) file.current_length = file.record_length;
    return info;
}

}  // namespace

// Follows one link only; the result is not looked up again. The first line of the link file
// counts, cut at kLinkLineMax, and a link that cannot be read is treated as absent.
std::string resolve_base(std::string_view base) {
    std::string text;
    std::string link = std::string(base) + ".lnk";
    if (!platform::file_exists(link) || platform::read_text_file(link, &text) != 0) {
        return std::string(base);
    }
    std::size_t end = text.find_first_of("\r\n");
    if (end == std::string::npos) end = text.size();
    return text.substr(0, std::min(end, kLinkLineMax));
}

IsamFile* open_isam_file(std::string_view base, std::int32_t mode) {
    initialise();
    auto owned = std::make_unique<IsamFile>();
    IsamFile* file = owned.get();
    std::uint32_t kept = static_cast<std::uint32_t>(mode);
    if ((kept & kLockingBits) == 0) kept |= kManualLocking;
    bool opened = run(*file, OperationKind::kOpenClose, [&](IsamFile& f) {
        f.name = std::string(base);
        f.mode = kept & ~kVariableRequest;
        // From here on owned is empty and the slot owns the handle, while the raw pointer stays
        // good. After a failure, the empty owned shows that the handle has to be unregistered.
        register_handle(f, std::move(owned));
        // A writer in another process may be rewriting the dictionary.
        lock_index_shared(f);
        read_header(f);
        read_key_descriptions(f);
        settle_lengths(f, mode);
        initial_position(f);
        release_index_lock(f);
    });
    if (opened) return file;
    // Copied before the cleanup, because the second run may replace error_number. errno is set
    // last, since the cleanup calls can change it.
    int error = file->error_number;
    if (!owned)
        run(*file, OperationKind::kOpenClose, [&](IsamFile& f) { owned = unregister_handle(f); });
    if (owned) release_state(*owned);
    errno = error;
    return nullptr;
}

bool close_isam_file(IsamFile* file) {
    // Declared outside the lambda so that the handle outlives the run call it was passed to.
    std::unique_ptr<IsamFile> owned;
    bool closed = run(*file, OperationKind::kOpenClose, [&](IsamFile& f) {
        if (f.record_length != 0 && f.data_fd != platform::kNoFile) unlock_all_records(f);
        owned = unregister_handle(f);
    });
    if (!closed) return false;
    if (owned) release_state(*owned);
    return true;
}

// Number 0 fills a DictionaryInfo and higher numbers a KeyDescriptor, so the buffer must fit the
// one asked for. Two indexes and a record-number part allow numbers 0 to 3.
bool key_info(IsamFile& file, void* buffer, std::int32_t number) {
    return run(file, OperationKind::kRead, [&](IsamFile& f) {
        bool zero_part = f.state & kStateNoPrimary;
        std::int64_t highest = std::int64_t{f.key_count} + (zero_part ? 1 : 0);
        if (number < 0 || number > highest) error_exit(f, kErrBadArgument);
        if (number == 0) {
            DictionaryInfo info = dictionary_info(f);
            std::memcpy(buffer, &info, sizeof info);
            return;
        }
        auto* key = static_cast<KeyDescriptor*>(buffer);
        if (zero_part && number == 1) {
            key->part_count = 0;
            return;
        }
        // With a record-number part, number 1 is that part and number 2 maps to cursors[0];
        // without one, number 1 does.
        std::size_t index = static_cast<std::size_t>(number) - (zero_part ? 2 : 1);
        *key = f.cursors[index].description;
    });
}

}  // namespace isam
