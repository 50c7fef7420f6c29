/*
 * Trims, compares and copies text without depending on the locale. Trimmed text and the result of
 * c_text are views into the caller's characters; copy_cut is the one that writes to a buffer.
 */
#include "nvsupp/text.h"

#include <algorithm>
#include <cstring>

namespace nvsupp {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";
constexpr int kZeroTerminated = -3;

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool equal_nocase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

bool copy_cut(std::string_view text, char* out, int size) {
    if (out == nullptr || size < 1) return false;
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (count > 0) std::memcpy(out, text.data(), count);
    out[count] = '\0';
    return true;
}

bool c_text(const char* text, int length, std::string_view* out) {
    if (text == nullptr) return false;
    if (length == kZeroTerminated) {
        *out = std::string_view(text);
        return true;
    }
    if (length < 0) return false;
    // Looks no further than length bytes, so the text need not be terminated: with length 5, a
    // zero byte at index 2 gives two characters and no zero byte gives five.
    const auto* end = static_cast<const char*>(std::memchr(text, '\0', length));
    *out = std::string_view(text, end != nullptr ? end - text : length);
    return true;
}

}  // namespace nvsupp
