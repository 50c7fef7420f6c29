// orvoisam rebuild BASE [--wait SECONDS]: rebuilds every index of a file set
// from its data file (isrebuild.h), waiting up to SECONDS for other programs
// to close it. Prints what it rebuilt, every record it dropped, and the
// check of the result. Exit 0 rebuilt and sound, 1 otherwise.
#include <cstdio>
#include <cstdlib>

#include "isam/isrebuild.h"
#include "tools/orvoisam.h"
#include "tools/record_text.h"

namespace tools {

int run_rebuild(const Arguments& args) {
    bool waits = args.size() == 3 && args[1] == "--wait";
    if (args.size() != 1 && !waits) return 2;
    isam::RebuildOptions options;
    if (waits) options.wait_ms = std::atoi(args[2].c_str()) * 1000;
    std::string base = set_base(args[0]);
    isam::RebuildReport report = isam::rebuild_file(base, options);
    if (report.error) {
        std::fprintf(stderr, "orvoisam rebuild: %s: %s (%d)\n", base.c_str(),
                     report.message.c_str(), report.error);
        return 1;
    }
    std::printf("rebuilt: %s index%s, %s records, %s free record numbers\n",
                grouped(report.indexes).c_str(), report.indexes == 1 ? "" : "es",
                grouped(report.records).c_str(), grouped(report.free_records).c_str());
    for (const isam::DroppedRecord& dropped : report.dropped) {
        std::printf("dropped record %u: %s\n", dropped.record, dropped.reason.c_str());
    }
    if (!report.dropped.empty()) {
        std::printf("dropped records are kept in %s.dropped\n", base.c_str());
    }
    for (const std::string& line : report.check.problems) std::printf("%s\n", line.c_str());
    if (report.check.status != isam::CheckStatus::kSound) return 1;
    std::printf("sound: %s index%s, %s records\n", grouped(report.check.indexes).c_str(),
                report.check.indexes == 1 ? "" : "es", grouped(report.check.records).c_str());
    return 0;
}

}  // namespace tools
