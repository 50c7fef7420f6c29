// orvoisam check BASE: lists every consistency problem of an ISAM file set,
// one per line on stdout. Exit 0 sound, 1 problems found, 3 not readable.
#include <cstdio>
#include <string>

#include "isam/ischeck.h"
#include "tools/orvoisam.h"

namespace tools {

// Apart from 2, which the dispatcher reads as bad usage.
constexpr int kUnreadableStatus = 3;

int run_check(const Arguments& args) {
    if (args.size() != 1) return 2;
    isam::CheckReport report = isam::check_file(args[0]);
    bool unreadable = report.status == isam::CheckStatus::kUnreadable;
    for (const std::string& line : report.problems) {
        if (unreadable) {
            std::fprintf(stderr, "orvoisam check: %s\n", line.c_str());
        } else {
            std::printf("%s\n", line.c_str());
        }
    }
    return unreadable ? kUnreadableStatus : static_cast<int>(report.status);
}

}  // namespace tools
