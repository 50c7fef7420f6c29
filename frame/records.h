// Helpers for the host records (dti, dci, qualifiers, modifiers, values): the
// host owns them and their text fields have fixed widths (frame/sqi.h), so
// every text goes in cut to its field and terminated.
#pragma once

#include <cstddef>
#include <string_view>

#include "frame/sqi.h"

namespace frame {

// Copies text into a fixed-width text field, cut to capacity - 1 characters
// and always zero-terminated.
void copy_text(char* field, std::size_t capacity, std::string_view text);

template <std::size_t N>
void copy_text(char (&field)[N], std::string_view text) {
    copy_text(field, N, text);
}

}  // namespace frame
