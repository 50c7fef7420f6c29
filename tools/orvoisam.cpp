// orvoisam: command-line tool for ISAM file sets.
#include "tools/orvoisam.h"

#include <cstdio>
#include <cstring>

namespace {

// One row serves both dispatch and help, so a new subcommand needs just its function and an entry
// in kCommands.
struct Command {
    const char* name;
    int (*run)(const tools::Arguments& args);
    // Printed straight after "orvoisam ", so it starts with the command's name; further lines
    // carry their own indent.
    const char* usage;
};

const Command kCommands[] = {
    {"create", tools::run_create,
     "create BASE --record-length N [--node-size 1024] [--serial-width 4] [--max-length M]\n"
     "         [--file-flags keymask,noreuse,compress] [--no-primary] --key SPEC [--key SPEC ...]\n"
     "         SPEC: FLAGS/START.LENGTH.TYPE[-][+...], FLAGS from dups,dupcompress,lead,trail,\n"
     "         zerofill,nullkey; TYPE char,int16,int32,double,float,nint16,nint32,string,numtext"},
    {"info", tools::run_info, "info BASE"},
    {"dump", tools::run_dump, "dump BASE [--key N] [--def FILE.dfn]"},
    {"check", tools::run_check, "check BASE [--progress]"},
    {"rebuild", tools::run_rebuild, "rebuild BASE [--wait SECONDS]"},
    {"exec", tools::run_exec,
     "exec BASE [--mode M]   (stdin: write HEX | rewrite HEX | delete | read MODE [lock] [HEX]\n"
     "         | start KEYINFO LENGTH MODE [HEX] | goto RECNUM | release | unlock | keyinfo N)"},
};

// Returns the bad-usage status so that main can pass it on directly.
int usage() {
    std::fprintf(stderr, "usage (BASE: the file set's name, with or without .idx or .dat):\n");
    for (const Command& command : kCommands) std::fprintf(stderr, "  orvoisam %s\n", command.usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    for (const Command& command : kCommands) {
        if (std::strcmp(argv[1], command.name) != 0) continue;
        // Drops the program and command names: "orvoisam info X" passes {"X"}, and a bare
        // "orvoisam info" passes an empty list.
        int status = command.run(tools::Arguments(argv + 2, argv + argc));
        // Status 2 adds this command's usage alone; other statuses pass through unchanged.
        if (status == 2) std::fprintf(stderr, "usage: orvoisam %s\n", command.usage);
        return status;
    }
    // Reached when no name matched exactly, so the whole list is shown.
    return usage();
}
