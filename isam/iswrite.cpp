/*
 * Adds, replaces and removes records together with their index entries. The three public functions
 * do their work inside run as write operations and take an index-only path when the record length
 * is 0. On the data path index entries change first, then audit events are made, and the slot is
 * written near the end, so a duplicate key stops the work before the record is touched. On the
 * index-only path cursor 0 is the one used, and its saved entry plays the part of the current
 * record. The code counts on error_exit not coming back.
 */
#include "isam/iswrite.h"

#include <algorithm>

#include "isam/isaudit.h"
#include "isam/isbtree.h"
#include "isam/isbytes.h"
#include "isam/isfree.h"
#include "isam/isgrow.h"
#include "isam/iskey.h"
#include "isam/islock.h"
#include "isam/isread.h"
#include "isam/isrefresh.h"
#include "isam/issystem.h"
#include "isam/isvar.h"

namespace isam {

namespace {

using Key = std::array<std::uint8_t, ISAM_MAX_KEY_LENGTH>;

bool variable(const IsamFile& file) {
    return file.mode & kVariableLength;
}

// Whether index i holds an entry for a record with this key and key mask.
bool has_entry(const IsamFile& file, std::size_t i, const std::uint8_t* key, std::uint32_t mask) {
    // A set bit keeps the record out of an index. Bits repeat after 32 indexes: mask 2 keeps the
    // record out of index 1, and out of index 33 if there is one.
    if ((file.mode & kKeyMaskMode) && ((mask >> (i % 32)) & 1)) return false;
    return !is_null_key(file.cursors[i].description, key);
}

Key key_of(const KeyCursor& cursor, const std::uint8_t* record) {
    Key key{};
    build_key(cursor.description, record, key.data());
    return key;
}

// Record length too long for a variable-length file: refused before anything moves.
void check_length(IsamFile& file) {
    if (variable(file) && file.current_length > file.max_length) error_exit(file, kErrTooLong);
}

// The current record of a rewrite or delete, read into the record buffer.
std::uint32_t current_live_record(IsamFile& file) {
    // The lock is tested before the slot is read, so a record held by somebody else gives the lock
    // error whatever its slot contains.
    if (file.state & kStateNoCurrent) error_exit(file, kErrNoCurrent);
    std::uint32_t r = current_record(file);
    if (r < 1 || r > highest_record(file)) error_exit(file, kErrNoCurrent);
    if (!record_is_free(file, r)) error_exit(file, kErrLocked);
    read_slot(file, r, nullptr);
    // The state byte lies right behind the fixed part, at index 12 for 12-byte records. A number
    // within the range can still belong to a slot that is not live.
    if (file.record[file.record_length] != kSlotLive) error_exit(file, kErrNoCurrent);
    return r;
}

std::uint32_t slot_mask(const IsamFile& file) {
    if (!(file.mode & kKeyMaskMode)) return 0;
    // The mask is the last field of the slot, so it is found from the end. The slot must already
    // be in the record buffer, which current_live_record sees to.
    return load4(file.record.data() + file.slot_size - kSlotKeyMaskSize);
}

void finish_with_slot(IsamFile& file, const std::uint8_t* record, std::uint32_t r) {
    // Shared end of write and rewrite. delete_with_data keeps the same order with delete_slot in
    // place of write_slot, so a change of order belongs in both places.
    flush_audit(file);
    flush_held_nodes(file);
    write_slot(file, record, r);
    write_back(file);
}

// Index-only files: key 0's cursor back on its saved entry, else error 112.
// A file without key 0 has no entry to stand on.
KeyCursor& saved_entry_cursor(IsamFile& file) {
    if (file.cursors.empty()) error_exit(file, kErrNoCurrent);
    KeyCursor& cursor = file.cursors[0];
    // An exact reposition is not enough: the key found on the path must also equal the saved one
    // over its full length, or the change would hit another entry.
    if (reposition(file, cursor) != Reposition::kExact ||
        !keys_equal(cursor.key_length, cursor.path->key.data(), cursor.saved_key.data())) {
        error_exit(file, kErrNoCurrent);
    }
    return cursor;
}

void write_with_data(IsamFile& file, const std::uint8_t* record) {
    check_length(file);
    // The number comes first because the new index entries point at it.
    std::uint32_t r = allocate_number(file, FreeKind::kRecords);
    for (std::size_t i = 0; i < file.cursors.size(); ++i) {
        Key key = key_of(file.cursors[i], record);
        if (has_entry(file, i, key.data(), file.key_mask))
            add_entry(file, file.cursors[i], key.data(), r);
    }
    audit_event(file, "aa", r, variable(file) ? nullptr : record);
    if (variable(file)) store_tail(file, record);
    finish_with_slot(file, record, r);
    file.record_number = static_cast<std::int32_t>(r);
}

void rewrite_with_data(IsamFile& file, const std::uint8_t* record) {
    check_length(file);
    std::uint32_t r = current_live_record(file);
    // Old entries follow the mask stored in the slot, new ones the mask now set in the handle, so
    // a changed mask alone can add or remove entries.
    std::uint32_t old_mask = slot_mask(file);
    for (std::size_t i = 0; i < file.cursors.size(); ++i) {
        KeyCursor& cursor = file.cursors[i];
        // Entries are matched over the whole key here, whatever compare length the cursor held
        // before.
        cursor.compare_length = cursor.key_length;
        Key new_key = key_of(cursor, record);
        Key old_key = key_of(cursor, file.record.data());
        bool old_entry = has_entry(file, i, old_key.data(), old_mask);
        bool wanted = has_entry(file, i, new_key.data(), file.key_mask);
        // An entry that stays the same is left alone. With keys on bytes 0 to 3 and 4 to 7,
        // changing "aaaa1111" to "aaaa1111data" touches neither index.
        if (old_entry && wanted && keys_equal(cursor.key_length, old_key.data(), new_key.data())) {
            continue;
        }
        if (old_entry) remove_entry(file, cursor, old_key.data(), r);
        if (wanted) add_entry(file, cursor, new_key.data(), r);
    }
    // The record buffer still holds the old record, so its event and the dropping of its tail come
    // before the new record's event and tail.
    audit_event(file, "rr", r, variable(file) ? nullptr : file.record.data());
    if (variable(file)) drop_tail(file);
    audit_event(file, "ww", r, variable(file) ? nullptr : record);
    if (variable(file)) store_tail(file, record);
    finish_with_slot(file, record, r);
    file.record_number = static_cast<std::int32_t>(r);
}

void delete_with_data(IsamFile& file) {
    std::uint32_t r = current_live_record(file);
    std::uint32_t mask = slot_mask(file);
    for (std::size_t i = 0; i < file.cursors.size(); ++i) {
        // Outside key mask mode slot_mask gives 0, so this skips nothing there.
        if ((mask >> (i % 32)) & 1) continue;
        Key key = key_of(file.cursors[i], file.record.data());
        if (!is_null_key(file.cursors[i].description, key.data())) {
            remove_entry(file, file.cursors[i], key.data(), r);
        }
    }
    audit_event(file, "dd", r, variable(file) ? nullptr : file.record.data());
    if (variable(file)) drop_tail(file);
    release_number(file, FreeKind::kRecords, r);
    flush_audit(file);
    flush_held_nodes(file);
    delete_slot(file, r);
    write_back(file);
    // The record lock is given up after write_back, so it covers the whole deletion.
    unlock_record(file, r);
    file.record_number = static_cast<std::int32_t>(r);
}

void write_index_only(IsamFile& file, const std::uint8_t* record) {
    if (file.cursors.empty()) error_exit(file, kErrBadKey);  // no key 0 to enter
    Key key = key_of(file.cursors[0], record);
    // There is no data record to point at, so the handle's record number goes into the entry as
    // its pointer.
    add_entry(file, file.cursors[0], key.data(), static_cast<std::uint32_t>(file.record_number));
    write_back(file);
}

void rewrite_index_only(IsamFile& file, const std::uint8_t* record) {
    KeyCursor& cursor = saved_entry_cursor(file);
    Key key = key_of(cursor, record);
    std::uint32_t pointer = static_cast<std::uint32_t>(file.record_number);
    // Same key and same pointer leave nothing to change, so even write_back is skipped. The same
    // key with another pointer still goes through remove and add.
    if (keys_equal(cursor.key_length, key.data(), cursor.saved_key.data()) &&
        cursor.saved_record == pointer) {
        return;
    }
    // The key is handed on as a copy, since remove_entry also gets the cursor that owns saved_key.
    Key old_key{};
    std::copy_n(cursor.saved_key.begin(), cursor.key_length, old_key.begin());
    remove_entry(file, cursor, old_key.data(), cursor.saved_record);
    add_entry(file, cursor, key.data(), pointer);
    write_back(file);
}

void delete_index_only(IsamFile& file) {
    KeyCursor& cursor = saved_entry_cursor(file);
    Key old_key{};
    std::copy_n(cursor.saved_key.begin(), cursor.key_length, old_key.begin());
    remove_entry(file, cursor, old_key.data(), cursor.saved_record);
    write_back(file);
}

}  // namespace

bool write_record(IsamFile& file, const std::uint8_t* record) {
    return run(file, OperationKind::kWrite, [&](IsamFile& f) {
        if (f.record_length == 0) return write_index_only(f, record);
        write_with_data(f, record);
    });
}

bool rewrite_record(IsamFile& file, const std::uint8_t* record) {
    return run(file, OperationKind::kWrite, [&](IsamFile& f) {
        if (f.record_length == 0) return rewrite_index_only(f, record);
        rewrite_with_data(f, record);
    });
}

bool delete_record(IsamFile& file) {
    return run(file, OperationKind::kWrite, [](IsamFile& f) {
        if (f.record_length == 0) return delete_index_only(f);
        delete_with_data(f);
    });
}

}  // namespace isam
