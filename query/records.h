// Helpers for the host records (dti, dci, qualifiers, modifiers, values): the
// host owns them and their layout is fixed (driver/sqi.h), so every text goes
// in bounded and every value is read from the host's bytes, never in place.
#pragma once

#include <cstddef>
#include <string_view>

#include "driver/sqi.h"

namespace query {

// Copies text into a fixed-width text field, cut to capacity - 1 characters
// and always zero-terminated.
void copy_text(char* field, std::size_t capacity, std::string_view text);

template <std::size_t N>
void copy_text(char (&field)[N], std::string_view text) {
    copy_text(field, N, text);
}

// The text of a fixed-width field up to its terminator (or its whole width).
template <std::size_t N>
std::string_view field_text(const char (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != '\0') ++length;
    return std::string_view(field, length);
}

}  // namespace query
