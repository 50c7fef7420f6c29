#include "driver/transaction.h"

#include "dictionary/cache.h"
#include "dictionary/lincdb.h"
#include "driver/handle.h"
#include "driver/trace.h"

namespace driver {

int start_transaction(SQIINFO* dh) {
    trace::entry(dh, "[SQIStartTransaction]");
    return trace::exit_code(dh, "[SQIStartTransaction]", SQI_SUCCESS);
}

int end_transaction(SQIINFO* dh, int mode) {
    constexpr char kName[] = "[SQIEndTransaction]";
    trace::entry(dh, kName);
    trace::line(dh, trace::kEntry, "%s mode = %d\n", kName, mode);
    if (mode == kCommit && (dh->flags & dictionary::kPhysicalDeletion) != 0) {
        dictionary::close_all_files(dh->cache);
    }
    return trace::exit_code(dh, kName, SQI_SUCCESS);
}

}  // namespace driver
