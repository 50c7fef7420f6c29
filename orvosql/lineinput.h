// Lines typed at orvosql's interactive prompt, with line editing and a
// command history kept in $HOME/.orvosql_history (through libedit). Each entry
// is written to the file as it is remembered, so that no way of ending the
// session (.quit, Ctrl-D, a closed terminal, a kill) loses it.
#pragma once

#include <optional>
#include <string>

namespace orvosql {

void open_history();
// The next line without its newline; nullopt at end of input or when the
// interrupt key was pressed (take_interrupt tells which).
std::optional<std::string> read_line(const char* prompt);
void remember(const std::string& entry);
void save_history();

}  // namespace orvosql
