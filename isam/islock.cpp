#include "isam/islock.h"

#include <algorithm>
#include <cerrno>

#include "isam/isbytes.h"
#include "isam/issystem.h"

namespace isam {

namespace {

constexpr std::uint32_t kLockTableGrowth = 10;
constexpr int kSpinsBeforeSleep = 8;

// Waiting is by retrying; after a few quick attempts each retry sleeps a
// little so a waiter does not burn a core.
void back_off(int& attempts) {
    if (++attempts > kSpinsBeforeSleep) platform::sleep_milliseconds(1);
}

bool holds_record(const IsamFile& file, std::uint32_t r) {
    return std::find(file.record_locks.begin(), file.record_locks.end(), r) !=
           file.record_locks.end();
}

// True when another handle of this process on the same SharedFile holds r.
bool held_in_process(const IsamFile& file, std::uint32_t r) {
    OpenFileTable& table = open_file_table();
    SectionHold hold(table.lock);
    for (const TableSlot& slot : table.slots) {
        const IsamFile* other = slot.file.get();
        if (other && other != &file && other->shared == file.shared && holds_record(*other, r)) {
            return true;
        }
    }
    return false;
}

std::uint32_t record_byte(std::uint32_t r) {
    return kRecordRegion + r;
}

// In-process side of the index locks (under the I/O section): true when
// no handle of this process stands in the way.
bool index_free_in_process(const SharedFile& shared, bool exclusive) {
    return !shared.index_writer && !(exclusive && shared.index_readers > 0);
}

void enter_index(SharedFile& shared, bool exclusive) {
    if (exclusive) {
        shared.index_writer = true;
    } else {
        ++shared.index_readers;
    }
}

void leave_index(SharedFile& shared, bool exclusive) {
    if (exclusive) {
        shared.index_writer = false;
    } else if (shared.index_readers > 0) {
        --shared.index_readers;
    }
}

// One attempt at both halves of an index lock under one hold of the I/O
// section, so no other handle on the shared descriptor sees one without the other.
bool try_index(IsamFile& file, bool exclusive, std::uint32_t offset, std::uint32_t length) {
    IoHold hold(file);
    if (file.shared && !index_free_in_process(*file.shared, exclusive)) return false;
    if (!lock_range(file, offset, length, false)) return false;
    if (file.shared) enter_index(*file.shared, exclusive);
    file.lock_state |= exclusive ? kHoldsIndexExclusive : kHoldsIndexShared;
    return true;
}

void take_index(IsamFile& file, bool exclusive, std::uint32_t offset, std::uint32_t length) {
    try {
        for (int attempts = 0; !try_index(file, exclusive, offset, length);) back_off(attempts);
    } catch (const IsamError&) {
        check_report("islock", exclusive ? 121 : 101);
        throw;
    }
}

// Leaves the in-process half when the scope ends, also when the unlock failed.
struct IndexLeave {
    IsamFile& file;
    bool exclusive;
    ~IndexLeave() {
        if (file.shared) leave_index(*file.shared, exclusive);
    }
};

}  // namespace

std::uint32_t draw_lock_id(IsamFile& file) {
    if (file.lock_id != 0) return file.lock_id;
    if (file.lock_fd == platform::kNoFile) return 0;
    // Handles on one name share the descriptor, so the counter lock does not
    // keep their draws apart; the I/O section does, for the whole draw.
    IoHold hold(file);
    lock_range(file, 0, kCounterLength, true);
    std::uint8_t counter[kCounterLength] = {};
    std::uint32_t id = kFirstLockId;
    if (read_some(file, FileKind::kLock, 0, counter, kCounterLength) == kCounterLength) {
        std::uint32_t candidate = load4(counter) + 1;
        // Ids below 4 would fall inside the counter's own range.
        if (candidate >= kFirstLockId && candidate < kIndexRegion) id = candidate;
    }
    store4(counter, id);
    write_exact(file, FileKind::kLock, 0, counter, kCounterLength);
    unlock_range(file, 0, kCounterLength);
    file.lock_id = id;
    return id;
}

bool lock_range(IsamFile& file, std::uint32_t offset, std::uint32_t length, bool wait) {
    for (int attempts = 0;; back_off(attempts)) {
        int error;
        {
            IoHold hold(file);
            error = platform::try_lock(file.lock_fd, offset, length);
        }
        if (error == 0) return true;
        if (error == EINTR || error == EDEADLK) continue;
        if (error != EAGAIN && error != EACCES) {
            error_exit(file, error, static_cast<std::uint32_t>(FileKind::kLock) + kExtraLock);
        }
        if (!wait) return false;
    }
}

void unlock_range(IsamFile& file, std::uint32_t offset, std::uint32_t length) {
    int error;
    {
        IoHold hold(file);
        error = platform::unlock(file.lock_fd, offset, length);
    }
    if (error) error_exit(file, error, static_cast<std::uint32_t>(FileKind::kLock) + kExtraLock);
}

void take_open_lock(IsamFile& file) {
    std::uint32_t id = draw_lock_id(file);
    if (!lock_range(file, id, 1, false)) error_exit(file, kErrFileLocked);
    file.lock_state |= kHoldsOpen;
}

void release_open_lock(IsamFile& file) {
    if (!(file.lock_state & kHoldsOpen)) return;
    file.lock_state &= static_cast<std::uint8_t>(~kHoldsOpen);
    unlock_range(file, file.lock_id, 1);
}

void lock_index_shared(IsamFile& file) {
    if (file.lock_state & kHoldsIndexShared) return;
    release_index_lock(file);
    take_index(file, false, kIndexRegion + draw_lock_id(file), 1);
}

void lock_index_exclusive(IsamFile& file) {
    if (file.lock_state & kHoldsIndexExclusive) return;
    release_index_lock(file);
    take_index(file, true, kIndexRegion, kRegionLength);
}

// The OS unlock comes first: another handle on the shared descriptor may lock
// only once this handle's unlock can no longer cover its range.
void release_index_lock(IsamFile& file) {
    bool exclusive = file.lock_state & kHoldsIndexExclusive;
    if (!exclusive && !(file.lock_state & kHoldsIndexShared)) return;
    IoHold hold(file);
    file.lock_state &= static_cast<std::uint8_t>(~(kHoldsIndexShared | kHoldsIndexExclusive));
    IndexLeave leave{file, exclusive};
    if (exclusive) {
        unlock_range(file, kIndexRegion, kRegionLength);
    } else {
        unlock_range(file, kIndexRegion + file.lock_id, 1);
    }
}

bool lock_record(IsamFile& file, std::uint32_t r) {
    SectionHold hold(file.shared->lock_table);
    if (holds_record(file, r)) return true;
    auto free_entry = std::find(file.record_locks.begin(), file.record_locks.end(), 0u);
    if (free_entry == file.record_locks.end()) {
        std::size_t at = file.record_locks.size();
        file.record_locks.resize(at + kLockTableGrowth, 0);
        free_entry = file.record_locks.begin() + static_cast<std::ptrdiff_t>(at);
    }
    if (held_in_process(file, r)) return false;
    if (!lock_range(file, record_byte(r), 1, false)) return false;
    *free_entry = r;
    return true;
}

void unlock_record(IsamFile& file, std::uint32_t r) {
    SectionHold hold(file.shared->lock_table);
    auto entry = std::find(file.record_locks.begin(), file.record_locks.end(), r);
    if (r == 0 || entry == file.record_locks.end()) return;
    *entry = 0;
    unlock_range(file, record_byte(r), 1);
}

void unlock_all_records(IsamFile& file) {
    SectionHold hold(file.shared->lock_table);
    for (std::uint32_t& r : file.record_locks) {
        if (r == 0) continue;
        std::uint32_t held = r;
        r = 0;
        unlock_range(file, record_byte(held), 1);
    }
}

bool record_is_free(IsamFile& file, std::uint32_t r) {
    SectionHold hold(file.shared->lock_table);
    if (holds_record(file, r)) return true;
    if (held_in_process(file, r)) return false;
    if (!lock_range(file, record_byte(r), 1, false)) return false;
    unlock_range(file, record_byte(r), 1);
    return true;
}

}  // namespace isam
