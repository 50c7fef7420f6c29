// Shared by the fuzz targets: a private scratch folder, whole-file writes and
// a reader that takes an input apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// A folder of this process's own, made on first use.
const std::string& scratch_folder();

// Replaces path with exactly size bytes of data.
void replace_file(const std::string& path, const void* data, std::size_t size);

// The input not yet taken; every take is bounded by what is left.
struct Input {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The next byte, or 0 when the input is used up.
std::uint8_t take_byte(Input& in);
// The next n bytes (fewer at the end), as bytes of a little-endian number.
std::uint64_t take_number(Input& in, std::size_t n);
// The next n bytes (fewer at the end).
std::string_view take_text(Input& in, std::size_t n);
// Everything up to the next line "%%" (or the end), and past that line.
std::string_view take_part(Input& in);

}  // namespace fuzz
