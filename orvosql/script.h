// Statements and dot-commands read line by line: at the prompt, from
// standard input, or from a file .read names. A statement runs once a line
// ends it (sqlite3_complete: a ';' outside quotes and comments); a line that
// starts with '.' where a statement would start is a dot-command; a line of
// nothing but comments is passed over. At the prompt an error is reported
// and the session goes on, the interrupt key clears what was typed, and an
// unfinished statement at the end of input is dropped (and said so); a script
// stops at its first error and runs an unfinished last statement.
#pragma once

#include <istream>
#include <string>

#include "orvosql/session.h"

namespace orvosql {

Ending run_prompt(Session* s);
// depth: how many .read files are open around this one.
Ending run_stream(Session* s, std::istream& in, const std::string& file, int depth);
Ending run_file(Session* s, const std::string& path, int depth);

}  // namespace orvosql
