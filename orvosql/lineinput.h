// Lines typed at orvosql's interactive prompt, with line editing and a
// command history kept in $HOME/.orvosql_history (through libedit).
#pragma once

#include <optional>
#include <string>

namespace orvosql {

void open_history();
// The next line without its newline, or nullopt at end of input.
std::optional<std::string> read_line(const char* prompt);
void remember(const std::string& entry);
void close_history();

}  // namespace orvosql
