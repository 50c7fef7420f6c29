#include "isam/isbatch.h"

#include <algorithm>
#include <cstring>

#include "isam/isam.h"
#include "isam/isbytes.h"
#include "isam/isread.h"
#include "isam/issystem.h"

namespace isam {

namespace {

// The bytes one read may fill: the record with its longest tail, or for an
// index-only file the parts of key 0 put back into place.
std::uint32_t bytes_per_read(const IsamFile& file) {
    if (file.record_length != 0) {
        return (file.mode & kVariableLength) ? file.max_length : file.record_length;
    }
    std::uint32_t end = 0;
    if (!file.cursors.empty()) {
        const KeyDescriptor& key = file.cursors[0].description;
        for (int i = 0; i < key.part_count; ++i) {
            end =
                std::max(end, static_cast<std::uint32_t>(key.parts[i].start + key.parts[i].length));
        }
    }
    return end;
}

// Next reads in record-number order of fixed-length records step over
// consecutive slots: those are read in runs, one transfer per run instead
// of two per record, with the same outcome as read_step one record at a
// time.
bool reads_slot_runs(const IsamFile& file, std::uint32_t m) {
    return m == ISAM_NEXT && !in_key_order(file) && file.record_length != 0 &&
           (file.mode & kVariableLength) == 0;
}

// Returns how many records it read; 0 when the first step finds none.
std::uint32_t read_slot_runs(IsamFile& f, std::uint8_t* records, std::uint32_t record_size,
                             std::int32_t* numbers, std::uint32_t count) {
    constexpr std::uint16_t kPositionFlags =
        kStateNextIsCurrent | kStatePrevIsCurrent | kStateNoCurrent;
    const std::uint32_t highest = highest_record(f);
    std::uint64_t next = f.physical_position;
    if ((f.state & kStateNextIsCurrent) == 0) ++next;
    const std::uint8_t* last = nullptr;
    std::uint32_t done = 0;
    while (done < count && next >= 1 && next <= highest) {
        const std::uint64_t slots = std::min<std::uint64_t>(count - done, highest - next + 1);
        f.batch_slots.resize(static_cast<std::size_t>(slots) * f.slot_size);
        const std::uint64_t offset = std::uint64_t{next - 1} * f.slot_size;
        std::size_t got =
            read_some(f, FileKind::kData, offset, f.batch_slots.data(), f.batch_slots.size()) /
            f.slot_size;
        // A file shorter than its records: failing as a read of one slot does.
        if (got == 0) {
            read_exact(f, FileKind::kData, offset, f.batch_slots.data(), f.slot_size);
            got = 1;
        }
        for (std::size_t s = 0; s < got && done < count; ++s, ++next) {
            const std::uint8_t* slot = f.batch_slots.data() + s * f.slot_size;
            if (slot[f.record_length] == kSlotDeleted) continue;
            std::memcpy(records + std::size_t{done} * record_size, slot, f.record_length);
            f.physical_position = static_cast<std::uint32_t>(next);
            f.record_number = static_cast<std::int32_t>(next);
            f.state &= static_cast<std::uint16_t>(~kPositionFlags);
            if (numbers) numbers[done] = f.record_number;
            last = slot;
            ++done;
        }
    }
    if (done < count) f.state |= kStatePrevIsCurrent;
    if (last == nullptr) return 0;
    std::copy_n(last, f.slot_size, f.record.data());
    f.current_length = f.record_length;
    if (f.mode & kKeyMaskMode) f.key_mask = load4(last + f.slot_size - kSlotKeyMaskSize);
    return done;
}

}  // namespace

bool read_batch(IsamFile& file, std::uint8_t* records, std::uint32_t record_size,
                std::int32_t* numbers, std::uint32_t count, std::uint32_t m, std::uint32_t* done) {
    *done = 0;
    return run(file, OperationKind::kRead, [&](IsamFile& f) {
        if ((m != ISAM_NEXT && m != ISAM_PREV) || count == 0 || !records ||
            record_size < bytes_per_read(f)) {
            error_exit(f, kErrBadArgument);
        }
        if (reads_slot_runs(f, m)) {
            *done = read_slot_runs(f, records, record_size, numbers, count);
            if (*done == 0) error_exit(f, kErrEndOfFile);
            return;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!read_step(f, records + std::size_t{i} * record_size, m, false)) {
                if (i == 0) error_exit(f, kErrEndOfFile);
                return;
            }
            if (numbers) numbers[i] = f.record_number;
            *done = i + 1;
        }
    });
}

}  // namespace isam
