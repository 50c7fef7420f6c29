// Fuzz target for ISAM files another program could have written. The input is
// a file set: 4 bytes (big-endian) giving the index file's length, the index
// file, then the data file. The target opens it, reads key info, walks every
// index both ways and checks it. A walk that goes on longer than the files
// could hold entries is a finding, as is a walk that ends in 105 (damaged
// file) in a file set the checker finds sound, and any crash or sanitizer
// report.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "isam/ischeck.h"
#include "isam/isfile.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

void quiet(const char*) {}

// Reads from first on with then; aborts when the walk cannot end. True when
// the walk ended in 105.
bool walk(int fd, std::vector<std::uint8_t>& record, int first, int then, std::size_t limit) {
    std::size_t reads = 0;
    for (int mode = first; isam_read(fd, record.data(), mode) == 0; mode = then) {
        if (++reads > limit) std::abort();
    }
    return *isam_error_of(fd) == ISAM_EBADFILE;
}

// A record buffer as a caller sizes it: the record length of key info 0, and
// for a file without data the extent of every key part.
std::size_t record_size(int fd, int keys) {
    DictionaryInfo info{};
    if (isam_keyinfo(fd, &info, 0) != 0) return 0;
    std::size_t size = static_cast<std::uint16_t>(info.record_length);
    for (int k = 1; k <= keys; ++k) {
        KeyDescriptor key{};
        if (isam_keyinfo(fd, &key, k) != 0) continue;
        for (int p = 0; p < key.part_count; ++p) {
            size = std::max<std::size_t>(size, static_cast<std::size_t>(key.parts[p].start) +
                                                   static_cast<std::size_t>(key.parts[p].length));
        }
    }
    return size + 1;
}

// Walks every index both ways; true when a walk ended in 105.
bool exercise(const std::string& base, std::size_t limit) {
    int fd = isam_open(base.c_str(), ISAM_INPUT | ISAM_VARLEN);
    if (fd < 0 && isam_last_error == ISAM_EBADARG) fd = isam_open(base.c_str(), ISAM_INPUT);
    if (fd < 0) return false;
    DictionaryInfo info{};
    // Without key info 0 a caller has no record size to read with.
    if (isam_keyinfo(fd, &info, 0) != 0) {
        isam_close(fd);
        return false;
    }
    int keys = info.key_count & 0x7FFF;
    std::vector<std::uint8_t> record(record_size(fd, keys));
    bool damaged = walk(fd, record, ISAM_FIRST, ISAM_NEXT, limit);
    for (int k = 1; k <= keys; ++k) {
        KeyDescriptor key{};
        if (isam_keyinfo(fd, &key, k) != 0) continue;
        if (isam_start(fd, &key, 0, record.data(), ISAM_FIRST) == 0) {
            damaged |= walk(fd, record, ISAM_NEXT, ISAM_NEXT, limit);
        }
        if (isam_start(fd, &key, 0, record.data(), ISAM_LAST) == 0) {
            damaged |= walk(fd, record, ISAM_PREV, ISAM_PREV, limit);
        }
    }
    isam_close(fd);
    return damaged;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string base = [] {
        isam_init();
        isam::set_report_hook(quiet);
        return fuzz::scratch_folder() + "/f";
    }();
    std::size_t index_length = size;
    if (size >= 4) {
        index_length = std::min<std::size_t>(size - 4, (std::size_t{data[0]} << 24) |
                                                           (std::size_t{data[1]} << 16) |
                                                           (std::size_t{data[2]} << 8) | data[3]);
        data += 4;
        size -= 4;
    }
    fuzz::replace_file(base + ".idx", data, index_length);
    fuzz::replace_file(base + ".dat", data + index_length, size - index_length);
    // Reads move strictly forward; no walk can pass more entries than bytes.
    bool damaged = exercise(base, size + 16);
    if (isam::check_file(base).status == isam::CheckStatus::kSound && damaged) std::abort();
    return 0;
}
