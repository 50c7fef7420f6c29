// orvosql's dot-commands, as the sqlite3 shell has them: .help, .tables,
// .schema, .mode, .headers, .timer, .read, .output, .quit and .exit. One
// table names each command, its arguments and its help line.
#pragma once

#include <string>

#include "orvosql/session.h"

namespace orvosql {

// Whether line is a dot-command (a '.' first, after blanks).
bool is_command(const std::string& line);
// Runs it; where names the line for errors, depth the .read files open.
Ending run_command(Session* s, const std::string& line, const Place& where, int depth);

}  // namespace orvosql
