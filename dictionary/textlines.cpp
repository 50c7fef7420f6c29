/*
 * Loads a whole file into a TextLines and hands it out piece by piece; each line is a view into
 * that text, so it must not be used after the TextLines is reopened or destroyed.
 */
#include "dictionary/textlines.h"

#include <algorithm>

#include "platform/platform.h"

namespace dictionary {

int open_lines(std::string_view path, TextLines* lines) {
    lines->position = 0;
    lines->text.clear();
    return platform::read_text_file(platform::native_path(path), &lines->text);
}

bool next_line(TextLines& lines, TextLine* line) {
    const std::string_view text = lines.text;
    if (lines.position >= text.size()) return false;
    const std::size_t start = lines.position;
    const std::size_t limit = std::min(text.size(), start + kMaxLineLength);
    std::size_t end = start;
    while (end < limit && text[end] != '\n') ++end;
    // end may equal limit here, so a line of exactly 1023 characters still takes its newline and
    // leaves no empty piece behind.
    const bool ended = end < text.size() && text[end] == '\n';
    const bool last = !ended && end == text.size();
    // Without a newline within the piece the line goes on, or the text ends.
    lines.position = ended ? end + 1 : end;
    std::size_t cut = end;
    // A carriage return at a cut inside a long line is data and stays.
    if ((ended || last) && cut > start && text[cut - 1] == '\r') --cut;
    *line = {text.substr(start, cut - start), last};
    return true;
}

std::int64_t file_time(std::string_view path) {
    std::int64_t seconds = 0;
    if (platform::modification_time(platform::native_path(path), &seconds) != 0) return -1;
    return seconds;
}

}  // namespace dictionary
