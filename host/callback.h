// The host callback the driver calls back through (hf): it posts diagnostics
// into the Diagnostics object whose address the host passed as the handle
// value (dbc for a connection, sh for a statement), serves long values the host
// holds (requests 3, 8 and 4: the value reference is a LongValue's address) and
// fills a column record's type block for an SQL type (request 7).
//
// Type block as this host fills it (offsets from the start of the column
// record; the driver may then overwrite the fields it owns):
//   512  4  SQL type code the driver asked for (read back by column_type)
//   524  4  display size     796  4  column size   800  4  precision
//   804  4  scale            832  4  octet length  everything else 0
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/sqi.h"

namespace host {

struct Diagnostic {
    std::string sqlstate;
    std::string message;
};

struct Diagnostics {
    std::vector<Diagnostic> posted;
};

struct LongValue {
    std::string text;
    std::size_t position = 0;
};

std::int32_t host_callback(std::int32_t request, void* record);

// The SQL type code the type service stored for a column.
std::int32_t column_type(const SqiColumnInfo& column);

bool is_warning(const Diagnostic& diagnostic);
// "SQLSTATE message" of the first error posted, or fallback when none was.
std::string error_text(const Diagnostics& diagnostics, const std::string& fallback);

}  // namespace host
