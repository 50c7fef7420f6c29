/*
 * Gives the fuzz targets files on disk and a cursor over their input bytes. The take functions
 * share one Input and move its data and size together, so the order of calls decides which bytes
 * each one gets. A file that cannot be created or written aborts the process.
 */
#include "tests/fuzz/fuzz_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/platform.h"

namespace fuzz {

const std::string& scratch_folder() {
    static const std::string folder = [] {
        // On Linux /dev/shm is memory-backed, which spares the disk when files are rewritten for
        // each input.
        std::filesystem::path parent = std::filesystem::exists("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
        std::filesystem::path made =
            parent / ("orvo-fuzz-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(made);
        return made.string();
    }();
    return folder;
}

void replace_file(const std::string& path, const void* data, std::size_t size) {
    platform::remove_file(path);
    platform::File file = platform::kNoFile;
    if (platform::open_file(path, platform::OpenMode::kCreateReadWrite, &file) != 0) std::abort();
    if (size != 0 && platform::write_at(file, 0, data, size) != 0) std::abort();
    platform::close_file(file);
}

std::uint8_t take_byte(Input& in) {
    if (in.size == 0) return 0;
    --in.size;
    return *in.data++;
}

std::uint64_t take_number(Input& in, std::size_t n) {
    std::uint64_t value = 0;
    // Bytes 34 12 with n = 2 give 0x1234. For n above 8 the extra bytes stay untaken.
    for (std::size_t i = 0; i < n && i < 8; ++i) value |= std::uint64_t{take_byte(in)} << (8 * i);
    return value;
}

std::string_view take_text(Input& in, std::size_t n) {
    n = std::min(n, in.size);
    // The view points into the input buffer, so it lives only as long as that buffer.
    std::string_view text(reinterpret_cast<const char*>(in.data), n);
    in.data += n;
    in.size -= n;
    return text;
}

std::string_view take_part(Input& in) {
    constexpr std::string_view kSeparator = "\n%%\n";
    std::string_view rest(reinterpret_cast<const char*>(in.data), in.size);
    std::size_t at = rest.find(kSeparator);
    if (at == std::string_view::npos) return take_text(in, in.size);
    std::string_view part = take_text(in, at);
    // Drops the separator: "ab\n%%\ncd" returns "ab" and leaves "cd".
    take_text(in, kSeparator.size());
    return part;
}

}  // namespace fuzz
