#include "isam/isread.h"

#include <algorithm>
#include <cstring>

#include "isam/isbtree.h"
#include "isam/isbytes.h"
#include "isam/iskey.h"
#include "isam/islock.h"
#include "isam/issystem.h"
#include "isam/isvar.h"

namespace isam {

namespace {

constexpr std::uint16_t kPositionFlags =
    kStateNextIsCurrent | kStatePrevIsCurrent | kStateNoCurrent;

// The error of a read mode that finds nothing.
int not_found_error(std::uint32_t mode) {
    // Decides by mode number: 0 to 3 scan, so running out is end of file (110), while 5 to 7
    // search, so a miss is no record (111).
    if (mode <= ISAM_PREV) return kErrEndOfFile;
    return mode == ISAM_CURRENT ? kErrNoCurrent : kErrNoRecord;
}

// Modes 2 and 3 return the current position when the flag says so.
std::uint32_t positioning_for(const IsamFile& file, std::uint32_t mode) {
    if (mode == ISAM_NEXT && (file.state & kStateNextIsCurrent)) return ISAM_CURRENT;
    if (mode == ISAM_PREV && (file.state & kStatePrevIsCurrent)) return ISAM_CURRENT;
    return mode;
}

bool same_parts(const KeyDescriptor& a, const KeyDescriptor& b) {
    // Of the flags only KF_NULL_KEY has to agree, so a description that differs just in
    // KF_DUPLICATES still matches.
    return a.part_count == b.part_count && ((a.flags ^ b.flags) & KF_NULL_KEY) == 0 &&
           std::equal(a.parts, a.parts + a.part_count, b.parts,
                      [](const KeyPart& x, const KeyPart& y) {
                          return x.start == y.start && x.length == y.length && x.type == y.type;
                      });
}

// Among identical descriptions the highest-numbered one is taken.
int matching_key(const IsamFile& file, const KeyDescriptor& key) {
    for (std::size_t i = file.cursors.size(); i-- > 0;) {
        if (same_parts(file.cursors[i].description, key)) return static_cast<int>(i);
    }
    return -1;
}

void fill_record(IsamFile& file, std::uint8_t* record, std::uint32_t r) {
    if (file.record_length == 0) {
        const KeyCursor& cursor = file.cursors[file.current_key];
        scatter_key(cursor.description, cursor.path->key.data(), record);
        return;
    }
    read_slot(file, r, record);
    file.current_length = file.record_length;
    if (file.mode & kVariableLength) load_tail(file, record);
    if (file.mode & kKeyMaskMode) {
        file.key_mask = load4(file.record.data() + file.slot_size - kSlotKeyMaskSize);
    }
}

// The index a start's description names, the key count for record-number
// order; refused (103, 102) before the current key changes.
std::uint32_t chosen_key(IsamFile& file, const KeyDescriptor& key, std::int32_t key_length) {
    // The key count is past the last cursor, which is how in_key_order recognises record-number
    // order; key_length is ignored here.
    if (key.part_count == 0) return file.key_count;
    int found = matching_key(file, key);
    if (found < 0) error_exit(file, kErrBadKey);
    std::uint32_t full = file.cursors[static_cast<std::size_t>(found)].key_length;
    if (key_length < 0 || static_cast<std::uint32_t>(key_length) > full) {
        error_exit(file, kErrBadArgument);
    }
    return static_cast<std::uint32_t>(found);
}

// A key_length of 0 means the whole key. The length is also kept in start_lengths, because
// read_step resets compare_length on each read in key order and takes the start's length from
// there for modes 5 to 7.
void take_key(IsamFile& file, std::uint32_t k, std::int32_t key_length) {
    file.current_key = k;
    if (!in_key_order(file)) return;
    KeyCursor& cursor = file.cursors[k];
    std::uint32_t length =
        key_length == 0 ? cursor.key_length : static_cast<std::uint32_t>(key_length);
    file.start_lengths[k] = length;
    cursor.compare_length = length;
}

}  // namespace

bool in_key_order(const IsamFile& file) {
    return file.current_key < file.cursors.size();
}

std::uint32_t current_record(const IsamFile& file) {
    if (in_key_order(file)) return file.cursors[file.current_key].saved_record;
    return file.physical_position;
}

// Rebuilds the key from record r's own data, finds it in the current index and walks its
// duplicates until an entry points to r. The saved key, record and serial are set here only after
// that match.
bool reposition_on(IsamFile& file, std::uint32_t r) {
    if (r < 1 || r > highest_record(file)) return false;
    if (!in_key_order(file)) {
        file.record_number = static_cast<std::int32_t>(r);
        return position_by_mode(file, ISAM_EQUAL, nullptr);
    }
    if (file.record_length == 0) return false;
    KeyCursor& cursor = file.cursors[file.current_key];
    read_slot(file, r, nullptr);
    cursor.compare_length = cursor.key_length;
    std::uint8_t key[ISAM_MAX_KEY_LENGTH];
    build_key(cursor.description, file.record.data(), key);
    bool duplicates = cursor.description.flags & KF_DUPLICATES;
    bool found = tree_find(file, cursor, {key, cursor.key_length, false, 0, false});
    while (found && cursor.path->pointer != r) {
        if (!duplicates) return false;
        found =
            tree_next(file, cursor) && keys_equal(cursor.key_length, cursor.path->key.data(), key);
    }
    // The loop compares no keys when the first entry found already points to r, so the key is
    // checked here.
    if (!found || !keys_equal(cursor.key_length, cursor.path->key.data(), key)) return false;
    std::copy_n(cursor.path->key.begin(), cursor.key_length, cursor.saved_key.begin());
    cursor.saved_record = r;
    cursor.saved_serial = cursor.path->serial;
    file.record_number = static_cast<std::int32_t>(r);
    return true;
}

bool read_step(IsamFile& f, std::uint8_t* record, std::uint32_t m, bool lock) {
    std::uint32_t p = positioning_for(f, m);
    if (in_key_order(f)) {
        KeyCursor& cursor = f.cursors[f.current_key];
        cursor.compare_length =
            m <= ISAM_CURRENT ? cursor.key_length : f.start_lengths[f.current_key];
        // A flag can ask for the current position when the cursor has none; next then begins at
        // the first entry and previous at the last.
        if (cursor.saved_record == 0 && f.record_length != 0 && p == ISAM_CURRENT) {
            if (m == ISAM_NEXT) p = ISAM_FIRST;
            if (m == ISAM_PREV) p = ISAM_LAST;
        }
    }
    if (!position_by_mode(f, static_cast<int>(p), record)) {
        // Running off one end makes the opposite step return the record still current: after the
        // last key cccc, next fails and previous gives cccc again.
        if (m == ISAM_NEXT) f.state |= kStatePrevIsCurrent;
        if (m == ISAM_PREV) f.state |= kStateNextIsCurrent;
        return false;
    }
    std::uint32_t r = static_cast<std::uint32_t>(f.record_number);
    bool locked = !lock || lock_record(f, r);
    // A refused lock is reported only after the flags are cleared and the record is filled, so the
    // buffer is written even though the read fails.
    f.state &= static_cast<std::uint16_t>(~kPositionFlags);
    fill_record(f, record, r);
    if (!locked) error_exit(f, kErrLocked);
    return true;
}

bool read_record(IsamFile& file, std::uint8_t* record, std::uint32_t mode) {
    return run(file, OperationKind::kRead, [&](IsamFile& f) {
        std::uint32_t m = mode & kReadModeMask;
        bool lock = mode & kLockFlag;
        if ((lock && f.record_length == 0) || m > ISAM_GTEQ) error_exit(f, kErrBadArgument);
        // Uses the requested mode, not the one read_step substituted, so a next that ran as
        // current still reports end of file.
        if (!read_step(f, record, m, lock)) error_exit(f, not_found_error(m));
    });
}

bool start_file(IsamFile& file, const KeyDescriptor* key, std::int32_t key_length,
                const std::uint8_t* record, std::int32_t mode) {
    return run(file, OperationKind::kRead, [&](IsamFile& f) {
        if (mode < 0 || mode > ISAM_GTEQ) error_exit(f, kErrBadArgument);
        std::uint32_t m = static_cast<std::uint32_t>(mode);
        if (key) {
            std::uint32_t k = chosen_key(f, *key, key_length);
            // Modes 5 to 7 in key order need the search key's record.
            if (m >= ISAM_EQUAL && !record && k < f.key_count) error_exit(f, kErrBadArgument);
            take_key(f, k, key_length);
            // Relative modes need a position in the index just chosen, so the cursor is first put
            // on the handle's record number; this has to follow take_key.
            if (m == ISAM_NEXT || m == ISAM_PREV || m == ISAM_CURRENT) {
                reposition_on(f, static_cast<std::uint32_t>(f.record_number));
            }
        }
        // First and last may find nothing, so a start on an empty file succeeds and the following
        // read reports the end.
        if (!position_by_mode(f, static_cast<int>(positioning_for(f, m)), record) &&
            m != ISAM_FIRST && m != ISAM_LAST) {
            error_exit(f, not_found_error(m));
        }
        // Next returns the start position after every mode but 2; after mode 1 previous returns it
        // too.
        std::uint16_t flags = 0;
        if (m != ISAM_NEXT) flags |= kStateNextIsCurrent;
        if (m == ISAM_LAST) flags |= kStatePrevIsCurrent;
        if (m == ISAM_FIRST || m == ISAM_LAST) flags |= kStateNoCurrent;
        f.state = static_cast<std::uint16_t>((f.state & ~kPositionFlags) | flags);
    });
}

bool position_record(IsamFile& file, std::int32_t record_number) {
    return run(file, OperationKind::kPosition, [&](IsamFile& f) {
        if (record_number < 1 || !reposition_on(f, static_cast<std::uint32_t>(record_number))) {
            error_exit(f, kErrNoRecord);
        }
    });
}

bool release_locks(IsamFile& file) {
    // Only this handle fills its table. With no record lock in it there is
    // nothing to release, and the index lock and refresh would change
    // nothing another program sees: the entry check alone remains.
    const auto& held = file.record_locks;
    if (std::all_of(held.begin(), held.end(), [](std::uint32_t r) { return r == 0; }))
        return entry_check(file, OperationKind::kRead);
    return run(file, OperationKind::kRead, [](IsamFile& f) { unlock_all_records(f); });
}

bool unlock_current(IsamFile& file) {
    return run(file, OperationKind::kRead, [](IsamFile& f) {
        if (std::uint32_t r = current_record(f)) unlock_record(f, r);
    });
}

}  // namespace isam
