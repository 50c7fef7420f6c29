#include "isam/isbatch.h"

#include <algorithm>

#include "isam/isam.h"
#include "isam/isread.h"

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

}  // namespace

bool read_batch(IsamFile& file, std::uint8_t* records, std::uint32_t record_size,
                std::int32_t* numbers, std::uint32_t count, std::uint32_t m, std::uint32_t* done) {
    *done = 0;
    return run(file, OperationKind::kRead, [&](IsamFile& f) {
        if ((m != ISAM_NEXT && m != ISAM_PREV) || count == 0 || !records ||
            record_size < bytes_per_read(f)) {
            error_exit(f, kErrBadArgument);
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
