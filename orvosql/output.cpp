/*
 * Renders one query result at a time as text on a stdio stream, in the format set in Output. The
 * calls run in order: begin_result resets the state and writes any opening text, write_row takes
 * each row, and end_result closes the output and flushes it. Output carries everything shared
 * between those calls, including the row count that decides where JSON needs a separator. Box rows
 * are only collected by write_row; draw_box measures and prints them at the end.
 */
#include "orvosql/output.h"

#include <algorithm>

namespace orvosql {
namespace {

// Display width of UTF-8 text: code points, not bytes.
std::size_t width(const std::string& text) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code
    // points: "é" is the two bytes C3 A9 and yields 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// NULL and the empty string both come out as an empty field. Text holding a comma, quote, CR or LF
// is wrapped in quotes with inner quotes doubled, so a"b becomes "a""b".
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
    // The unsigned type matters: as negative signed chars, bytes from 0x80 up would pass the c <
    // 0x20 test below and be escaped instead of copied through as UTF-8.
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
                    // The escape takes six characters plus the terminating NUL, so eight bytes are
                    // enough.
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

void box_line(const Output* o, const std::vector<std::size_t>& widths, const char* left,
              const char* middle, const char* right) {
    std::fputs(left, o->out);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // The extra 2 covers the space box_row prints on either side of the text.
        for (std::size_t k = 0; k < widths[i] + 2; ++k) std::fputs("─", o->out);
        std::fputs(i + 1 < widths.size() ? middle : right, o->out);
    }
    std::fputc('\n', o->out);
}

void box_row(const Output* o, const std::vector<std::size_t>& widths,
             const std::vector<Cell>& row) {
    std::fputs("│", o->out);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const std::string text = i < row.size() && row[i].text ? *row[i].text : "";
        // Each width must be at least that of the cell's text, because the unsigned subtraction
        // would otherwise wrap to a huge pad. draw_box ensures this by measuring the names and all
        // kept rows first.
        const std::string pad(widths[i] - width(text), ' ');
        const bool right = i < row.size() && row[i].number;
        std::fprintf(o->out, " %s%s%s │", right ? pad.c_str() : "", text.c_str(),
                     right ? "" : pad.c_str());
    }
    std::fputc('\n', o->out);
}

void draw_box(const Output* o) {
    std::vector<std::size_t> widths;
    for (const std::string& name : o->names) widths.push_back(width(name));
    for (const auto& row : o->kept) {
        // Cells beyond the named columns are not measured, and box_row does not print them; a row
        // that is too short gets blank cells there.
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            if (row[i].text) widths[i] = std::max(widths[i], width(*row[i].text));
        }
    }
    std::vector<Cell> header;
    for (const std::string& name : o->names) header.push_back({name, false});
    box_line(o, widths, "┌", "┬", "┐");
    box_row(o, widths, header);
    box_line(o, widths, "├", "┼", "┤");
    for (const auto& row : o->kept) box_row(o, widths, row);
    box_line(o, widths, "└", "┴", "┘");
}

}  // namespace

void begin_result(Output* o, std::vector<std::string> names) {
    o->names = std::move(names);
    o->kept.clear();
    o->rows = 0;
    if (o->format == Format::kCsv) {
        std::vector<Cell> header;
        for (const std::string& name : o->names) header.push_back({name, false});
        for (std::size_t i = 0; i < header.size(); ++i) {
            std::fprintf(o->out, "%s%s", i ? "," : "", csv_field(header[i]).c_str());
        }
        std::fputs("\r\n", o->out);
    }
    if (o->format == Format::kJson) std::fputc('[', o->out);
}

void write_row(Output* o, std::vector<Cell> row) {
    switch (o->format) {
        case Format::kBox:
            o->kept.push_back(std::move(row));
            break;
        case Format::kCsv:
            for (std::size_t i = 0; i < row.size(); ++i) {
                std::fprintf(o->out, "%s%s", i ? "," : "", csv_field(row[i]).c_str());
            }
            std::fputs("\r\n", o->out);
            break;
        case Format::kJson:
            // The count is still that of the earlier rows here, so the first object gets no comma.
            // The increment must stay after the switch.
            std::fputs(o->rows ? ",\n{" : "{", o->out);
            for (std::size_t i = 0; i < row.size() && i < o->names.size(); ++i) {
                const Cell& c = row[i];
                // NULL is tested before the number flag, so a numeric NULL becomes null. A
                // number's text is copied unquoted and must already be valid JSON.
                const std::string value = !c.text    ? "null"
                                          : c.number ? *c.text
                                                     : json_string(*c.text);
                std::fprintf(o->out, "%s%s:%s", i ? "," : "", json_string(o->names[i]).c_str(),
                             value.c_str());
            }
            std::fputc('}', o->out);
            break;
        case Format::kList:
            for (std::size_t i = 0; i < row.size(); ++i) {
                std::fprintf(o->out, "%s%s", i ? "|" : "", row[i].text ? row[i].text->c_str() : "");
            }
            std::fputc('\n', o->out);
            break;
    }
    ++o->rows;
}

// With no rows, JSON still closes to [] and a box shows just its header. The row count stays
// readable until the next begin_result.
void end_result(Output* o) {
    if (o->format == Format::kBox) draw_box(o);
    if (o->format == Format::kJson) std::fputs("]\n", o->out);
    o->kept.clear();
    std::fflush(o->out);
}

}  // namespace orvosql
