// orvoisam: command-line tool for ISAM file sets.
#include "tools/orvoisam.h"

#include <cstdio>
#include <cstring>

namespace {

struct Command {
    const char* name;
    int (*run)(const tools::Arguments& args);
    const char* usage;
};

// Dispatch in main and the full usage listing both walk this table. A usage text that runs over
// several lines carries its own indentation.
const Command kCommands[] = {
    {"create", tools::run_create,
     "create BASE --record-length N [--node-size 1024] [--serial-width 4] [--max-length M]\n"
     "         [--file-flags keymask,noreuse,compress] [--no-primary] --key SPEC [--key SPEC ...]\n"
     "         SPEC: FLAGS/START.LENGTH.TYPE[-][+...], FLAGS from dups,dupcompress,lead,trail,\n"
     "         zerofill,nullkey; TYPE char,int16,int32,double,float,nint16,nint32,string,numtext"},
    {"info", tools::run_info, "info BASE"},
    {"check", tools::run_check, "check BASE"},
};

// Returns 2 so that main can pass it straight on as the bad-usage exit status.
int usage() {
    std::fprintf(stderr, "usage:\n");
    for (const Command& command : kCommands) std::fprintf(stderr, "  orvoisam %s\n", command.usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    for (const Command& command : kCommands) {
        if (std::strcmp(argv[1], command.name) != 0) continue;
        // Program and command names are dropped, so for "info BASE" args[0] is BASE.
        int status = command.run(tools::Arguments(argv + 2, argv + argc));
        // A subcommand returns 2 without printing anything itself, so its usage is shown here.
        if (status == 2) std::fprintf(stderr, "usage: orvoisam %s\n", command.usage);
        return status;
    }
    return usage();
}
