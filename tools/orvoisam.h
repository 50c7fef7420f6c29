// The subcommands of orvoisam, one function each, chosen from one table by
// name in orvoisam.cpp. Each takes the arguments after its name and returns
// the exit status: 0 done, 1 failed (message on stderr), 2 bad usage; check
// also returns 3 when the file cannot be read.
#pragma once

#include <string>
#include <vector>

namespace tools {

using Arguments = std::vector<std::string>;

int run_create(const Arguments& args);
int run_info(const Arguments& args);
int run_dump(const Arguments& args);
int run_check(const Arguments& args);
int run_exec(const Arguments& args);
int run_rebuild(const Arguments& args);

}  // namespace tools
