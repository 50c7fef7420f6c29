/*
 * Wraps each host transaction call in entry and exit trace lines around the dictionary layer's own
 * call, and reports success in every case.
 */
#include "driver/transaction.h"

#include "dictionary/cache.h"
#include "dictionary/lincdb.h"
#include "driver/handle.h"
#include "frame/trace.h"

namespace driver {

int start_transaction(SQIINFO* dh) {
    trace::entry(report_of(dh), "[SQIStartTransaction]");
    dictionary::begin_transaction(dh->connection.get());
    return trace::exit_code(report_of(dh), "[SQIStartTransaction]", SQI_SUCCESS);
}

int end_transaction(SQIINFO* dh, int mode) {
    constexpr char kName[] = "[SQIEndTransaction]";
    trace::entry(report_of(dh), kName);
    trace::line(report_of(dh), trace::kEntry, "%s mode = %d\n", kName, mode);
    dictionary::end_transaction(dh->connection.get());
    // Any mode but 0 counts as a rollback here: the transaction still ends above, but the cached
    // files stay open.
    if (mode == kCommit && (dh->connection->flags & dictionary::kPhysicalDeletion) != 0) {
        dictionary::close_all_files(dh->connection->cache);
    }
    return trace::exit_code(report_of(dh), kName, SQI_SUCCESS);
}

}  // namespace driver
