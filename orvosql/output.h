// Result output of orvosql: box (aligned table with box-drawing lines), table
// (the same drawn with +, - and |), csv (RFC 4180, header line), json (an
// array of objects), line (one "name = value" line per column, a blank line
// between rows) and list (values separated by "|", no header). Headers on or
// off changes csv and list. A box or table needs every row before it can
// draw, so it keeps them; the other formats write each row as it comes.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace orvosql {

enum class Format { kBox, kTable, kCsv, kJson, kLine, kList };

// The format named name ("box", "csv", ...); false when there is none.
bool format_named(const std::string& name, Format* out);

struct Cell {
    std::optional<std::string> text;  // nullopt: NULL
    bool number = false;              // written bare in json
};

struct Output {
    Format format = Format::kList;
    std::optional<bool> headers;  // unset: csv has them, list not
    std::FILE* out = stdout;
    std::vector<std::string> names;
    std::vector<std::vector<Cell>> kept;  // box only
    long rows = 0;
};

void begin_result(Output* o, std::vector<std::string> names);
void write_row(Output* o, std::vector<Cell> row);
void end_result(Output* o);

}  // namespace orvosql
