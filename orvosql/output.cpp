/*
 * Turns the rows of a result into text. A result takes three steps in order: begin_result sets the
 * column names and clears the state, write_row takes each row, and end_result draws or closes what
 * is still open. Output carries the state between them. Its row count tells the json and line
 * writers whether a separator is due, so write_row raises it only after the row is written.
 */
#include "orvosql/output.h"

#include <algorithm>

namespace orvosql {
namespace {

// Display width of UTF-8 text: code points, not bytes.
std::size_t width(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b". NULL and empty text both give an empty field.
std::string csv_field(const Cell& cell) {
    if (!cell.text) return "";
    const std::string& t = *cell.text;
    if (t.find_first_of(",\"\r\n") == std::string::npos) return t;
    std::string quoted = "\"";
    for (char c : t) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string json_string(const std::string& t) {
    std::string out = "\"";
    // Read as unsigned char so that UTF-8 bytes from 0x80 up are not negative; otherwise they
    // would pass the test below 0x20 and be escaped as control characters.
    for (unsigned char c : t) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// The characters a grid is drawn with: box-drawing lines, or ASCII.
struct Grid {
    // Strings and not single characters, because a box-drawing character takes three bytes in
    // UTF-8.
    const char* horizontal;
    const char* vertical;
    const char* corners[3][3];  // top, middle, bottom x left, middle, right
};

constexpr Grid kBoxGrid = {"─", "│", {{"┌", "┬", "┐"}, {"├", "┼", "┤"}, {"└", "┴", "┘"}}};
constexpr Grid kAsciiGrid = {"-", "|", {{"+", "+", "+"}, {"+", "+", "+"}, {"+", "+", "+"}}};

// level selects the row of corners: 0 above the header, 1 below it, 2 at the bottom. Each column
// is drawn two wider than its text for the space on either side, so a width of 5 gives 7 strokes.
void grid_line(const Output* o, const Grid& g, int level, const std::vector<std::size_t>& widths) {
    std::fputs(g.corners[level][0], o->out);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        for (std::size_t k = 0; k < widths[i] + 2; ++k) std::fputs(g.horizontal, o->out);
        std::fputs(g.corners[level][i + 1 < widths.size() ? 1 : 2], o->out);
    }
    std::fputc('\n', o->out);
}

void grid_row(const Output* o, const Grid& g, const std::vector<std::size_t>& widths,
              const std::vector<Cell>& row) {
    std::fputs(g.vertical, o->out);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const std::string text = i < row.size() && row[i].text ? *row[i].text : "";
        // Padded by hand because printf counts bytes, not code points. widths[i] must be at least
        // the width of the text, or the unsigned subtraction wraps; draw_grid ensures it by
        // measuring the header and every kept row first.
        const std::string pad(widths[i] - width(text), ' ');
        // Numbers are set to the right, text and headers to the left. A cell missing from a short
        // row is drawn blank, as NULL is.
        const bool right = i < row.size() && row[i].number;
        std::fprintf(o->out, " %s%s%s %s", right ? pad.c_str() : "", text.c_str(),
                     right ? "" : pad.c_str(), g.vertical);
    }
    std::fputc('\n', o->out);
}

std::vector<Cell> header_cells(const Output* o) {
    std::vector<Cell> header;
    for (const std::string& name : o->names) header.push_back({name, false});
    return header;
}

// Two passes over the kept rows, one to find the widths and one to draw. Cells beyond the last
// column name are neither measured nor drawn.
void draw_grid(const Output* o, const Grid& g) {
    std::vector<std::size_t> widths;
    for (const std::string& name : o->names) widths.push_back(width(name));
    for (const auto& row : o->kept) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            if (row[i].text) widths[i] = std::max(widths[i], width(*row[i].text));
        }
    }
    grid_line(o, g, 0, widths);
    grid_row(o, g, widths, header_cells(o));
    grid_line(o, g, 1, widths);
    for (const auto& row : o->kept) grid_row(o, g, widths, row);
    grid_line(o, g, 2, widths);
}

void write_separated(const Output* o, const std::vector<Cell>& row, const char* separator,
                     const char* end, bool csv) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Only csv quotes its fields. In a list the text is written as it is, and NULL looks the
        // same as empty text.
        const std::string text = csv ? csv_field(row[i]) : row[i].text.value_or("");
        std::fprintf(o->out, "%s%s", i ? separator : "", text.c_str());
    }
    std::fputs(end, o->out);
}

void write_json(const Output* o, const std::vector<Cell>& row) {
    // The comma comes before every object but the first, so no row needs to know whether it is the
    // last.
    std::fputs(o->rows ? ",\n{" : "{", o->out);
    for (std::size_t i = 0; i < row.size() && i < o->names.size(); ++i) {
        const Cell& c = row[i];
        // NULL is tested first, so it gives null in a number column too. A number's text is copied
        // bare and must therefore be valid JSON by itself.
        const std::string value = !c.text ? "null" : c.number ? *c.text : json_string(*c.text);
        std::fprintf(o->out, "%s%s:%s", i ? "," : "", json_string(o->names[i]).c_str(),
                     value.c_str());
    }
    std::fputc('}', o->out);
}

void write_lines(const Output* o, const std::vector<Cell>& row) {
    std::size_t name_width = 0;
    for (const std::string& name : o->names) name_width = std::max(name_width, width(name));
    if (o->rows > 0) std::fputc('\n', o->out);
    for (std::size_t i = 0; i < row.size() && i < o->names.size(); ++i) {
        // Sets the names to the right so that the equals signs line up: with a longest name of 8,
        // a name of 2 gets 6 spaces.
        const std::string pad(name_width - width(o->names[i]), ' ');
        std::fprintf(o->out, "%s%s = %s\n", pad.c_str(), o->names[i].c_str(),
                     row[i].text.value_or("").c_str());
    }
}

}  // namespace

// *out is written only on a match, so a caller can try a name without losing the format it has.
bool format_named(const std::string& name, Format* out) {
    const struct {
        const char* name;
        Format format;
    } named[] = {{"box", Format::kBox},   {"table", Format::kTable}, {"csv", Format::kCsv},
                 {"json", Format::kJson}, {"line", Format::kLine},   {"list", Format::kList}};
    for (const auto& n : named) {
        if (name == n.name) return *out = n.format, true;
    }
    return false;
}

void begin_result(Output* o, std::vector<std::string> names) {
    o->names = std::move(names);
    o->kept.clear();
    o->rows = 0;
    const bool csv = o->format == Format::kCsv;
    // An unset headers falls back to csv itself, which is true for csv and false for list; a set
    // value decides for both. The other formats do not consult it.
    if ((csv || o->format == Format::kList) && o->headers.value_or(csv)) {
        write_separated(o, header_cells(o), csv ? "," : "|", csv ? "\r\n" : "\n", csv);
    }
    if (o->format == Format::kJson) std::fputc('[', o->out);
}

void write_row(Output* o, std::vector<Cell> row) {
    switch (o->format) {
        case Format::kBox:
        case Format::kTable:
            o->kept.push_back(std::move(row));
            break;
        case Format::kCsv:
            write_separated(o, row, ",", "\r\n", true);
            break;
        case Format::kJson:
            write_json(o, row);
            break;
        case Format::kLine:
            write_lines(o, row);
            break;
        case Format::kList:
            write_separated(o, row, "|", "\n", false);
            break;
    }
    ++o->rows;
}

// A json result without rows comes out as [], and a grid without rows still shows its header.
void end_result(Output* o) {
    if (o->format == Format::kBox) draw_grid(o, kBoxGrid);
    if (o->format == Format::kTable) draw_grid(o, kAsciiGrid);
    if (o->format == Format::kJson) std::fputs("]\n", o->out);
    o->kept.clear();
    std::fflush(o->out);
}

}  // namespace orvosql
