// orvoisam check BASE [--progress]: lists every consistency problem of an
// ISAM file set, one per line on stdout, or one summary line when it is
// sound. Exit 0 sound, 1 problems found, 3 not readable. The check copies
// the files under the shared lock, so it can run while others use them;
// --progress keeps a progress line on stderr.
#include <cstdio>
#include <string>

#include "isam/ischeck.h"
#include "tools/orvoisam.h"
#include "tools/record_text.h"

namespace tools {
namespace {

// Apart from 2, which the dispatcher reads as bad usage.
constexpr int kUnreadableStatus = 3;

// Redraws the line only when the percentage moves.
struct ProgressLine {
    std::string stage;
    int percent = -1;
    bool drawn = false;
    void show(const char* now, std::uint64_t done, std::uint64_t total) {
        int at = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        if (stage == now && at == percent) return;
        stage = now;
        percent = at;
        drawn = true;
        std::fprintf(stderr, "\r%-8s %3d%%", now, at);
    }
    ~ProgressLine() {
        if (drawn) std::fprintf(stderr, "\n");
    }
};

}  // namespace

int run_check(const Arguments& args) {
    bool progress = args.size() == 2 && args[1] == "--progress";
    if (args.size() != 1 && !progress) return 2;
    isam::CheckOptions options;
    isam::CheckReport report;
    {
        ProgressLine line;
        if (progress)
            options.progress = [&](const char* stage, std::uint64_t done, std::uint64_t total) {
                line.show(stage, done, total);
            };
        report = isam::check_file(set_base(args[0]), options);
    }
    bool unreadable = report.status == isam::CheckStatus::kUnreadable;
    for (const std::string& line : report.problems) {
        if (unreadable) {
            std::fprintf(stderr, "orvoisam check: %s\n", line.c_str());
        } else {
            std::printf("%s\n", line.c_str());
        }
    }
    if (report.unlocked) {
        std::fprintf(stderr,
                     "orvoisam check: the lock file could not be used: checked without locks\n");
    }
    if (report.status == isam::CheckStatus::kSound) {
        std::printf("sound: %s index%s, %s record%s\n", grouped(report.indexes).c_str(),
                    report.indexes == 1 ? "" : "es", grouped(report.records).c_str(),
                    report.records == 1 ? "" : "s");
    }
    return unreadable ? kUnreadableStatus : static_cast<int>(report.status);
}

}  // namespace tools
