// Shared by the fuzz targets: a private scratch folder and whole-file writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A folder of this process's own, made on first use.
const std::string& scratch_folder();

// Replaces path with exactly size bytes of data.
void replace_file(const std::string& path, const void* data, std::size_t size);

}  // namespace fuzz
