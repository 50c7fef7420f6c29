/*
 * Gives the fuzz targets a folder with a random number in its name, in memory-backed /dev/shm
 * where that exists, and writes whole files, aborting the process when one cannot be created or
 * written.
 */
#include "tests/fuzz/fuzz_files.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/platform.h"

namespace fuzz {

const std::string& scratch_folder() {
    static const std::string folder = [] {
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
    // Removing the old file first keeps the tail of a longer earlier input from following a
    // shorter one.
    platform::remove_file(path);
    platform::File file = platform::kNoFile;
    if (platform::open_file(path, platform::OpenMode::kCreateReadWrite, &file) != 0) std::abort();
    if (size != 0 && platform::write_at(file, 0, data, size) != 0) std::abort();
    platform::close_file(file);
}

}  // namespace fuzz
