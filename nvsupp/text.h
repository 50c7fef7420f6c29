// Text helpers shared by the configuration reader and the attribute lists:
// blank trimming, case-blind comparison and bounded copies into C buffers.
#pragma once

#include <string_view>

namespace nvsupp {

// Drops spaces, tabs and line ends at both ends.
std::string_view trim(std::string_view text);

// ASCII comparison without regard to case.
bool equal_nocase(std::string_view a, std::string_view b);

// Copies text into out, cut to size - 1 bytes and always zero-terminated.
// False (nothing written) when out is null or size < 1.
bool copy_cut(std::string_view text, char* out, int size);

// The text of a C string that ends with a zero byte (length -3) or has the
// given length, stopping early at a zero byte. False for a null pointer or
// any other negative length.
bool c_text(const char* text, int length, std::string_view* out);

}  // namespace nvsupp
