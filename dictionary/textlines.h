// Line reading of LINC's text files (lincdb.ini and the definition files):
// the whole file is read once, then handed out as lines of at most 1023
// characters, the way a buffered line read with a 1024-byte buffer sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dictionary {

inline constexpr std::size_t kMaxLineLength = 1023;

struct TextLines {
    std::string text;
    std::size_t position = 0;
};

struct TextLine {
    std::string_view text;      // without its newline (and a carriage return before it)
    bool unterminated = false;  // the file's last line, not ended by a newline
};

// 0, or the system error number when the file cannot be read.
int open_lines(std::string_view path, TextLines* lines);
// False at the end of the text. A line longer than kMaxLineLength comes out
// as several pieces; only the final piece of the text can be unterminated.
bool next_line(TextLines& lines, TextLine* line);

// Modification time of a file, or -1 when it cannot be read (so a vanished
// file counts as changed).
std::int64_t file_time(std::string_view path);

}  // namespace dictionary
