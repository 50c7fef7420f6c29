/*
 * Splits a connection string in a single pass: the loop skips blanks and empty segments, cuts the
 * keyword at '=', then takes a braced or a plain value and moves pos past the separator. The views
 * point into text, so the caller must keep that text alive while it uses the pairs.
 */
#include "nvsupp/connstr.h"

#include <algorithm>

#include "nvsupp/text.h"

namespace nvsupp {

namespace {

constexpr char kSeparator = ';';

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::size_t skip_blanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    return pos;
}

// Reads a braced value starting at the '{' at pos; *pos ends past the
// separator that follows it.
bool braced_value(std::string_view text, std::size_t* pos, std::string_view* value) {
    const std::size_t close = text.find('}', *pos + 1);
    if (close == std::string_view::npos) return false;
    *value = text.substr(*pos + 1, close - *pos - 1);
    std::size_t next = skip_blanks(text, close + 1);
    if (next < text.size() && text[next] != kSeparator) return false;
    *pos = next + 1;
    return true;
}

}  // namespace

bool split_connection_string(std::string_view text, std::vector<TextPair>* pairs) {
    std::size_t pos = 0;
    while ((pos = skip_blanks(text, pos)) < text.size()) {
        if (text[pos] == kSeparator) {
            ++pos;
            continue;
        }
        // Looking for either character catches a segment without '=': in "A;B=1" the ';' at 1
        // comes first, so the text is malformed rather than read as keyword "A;B".
        const std::size_t equals = text.find_first_of("=;", pos);
        if (equals == std::string_view::npos || text[equals] != '=') return false;
        TextPair pair{trim(text.substr(pos, equals - pos)), {}};
        if (pair.keyword.empty()) return false;
        pos = skip_blanks(text, equals + 1);
        if (pos < text.size() && text[pos] == '{') {
            if (!braced_value(text, &pos, &pair.value)) return false;
        } else {
            const std::size_t end = std::min(text.find(kSeparator, pos), text.size());
            pair.value = trim(text.substr(pos, end - pos));
            // May end one past the text: for "A=1" pos becomes 4 with size 3, which the loop
            // condition takes as the end.
            pos = end + 1;
        }
        pairs->push_back(pair);
    }
    return true;
}

}  // namespace nvsupp
