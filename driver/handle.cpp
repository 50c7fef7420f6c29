/*
 * Creates and frees the handle the host works with, and offers two small helpers for error reports
 * and bounded text. open_driver builds the handle through new_handle, starts its trace and passes
 * ownership out through dh; close_driver takes it back and deletes it. Failures before a handle
 * exists go straight to the host callback, as there is no reporting context yet.
 */
#include "driver/handle.h"

#include <new>

#include "dictionary/cache.h"
#include "frame/messages.h"
#include "isam/isam.h"

namespace driver {
namespace {

constexpr char kName[] = "[SQIOpen]";

}  // namespace

std::unique_ptr<SQIINFO> new_handle(SqiHostHandle dbc, SqiHostFunction hf) {
    std::unique_ptr<SQIINFO> dh(new (std::nothrow) SQIINFO);
    if (dh == nullptr) return nullptr;
    dh->connection = std::make_shared<dictionary::ConnectionState>();
    dh->connection->report.dbc = dbc;
    dh->connection->report.hf = hf;
    dh->connection_mutex = platform::make_mutex();
    return dh;
}

void report(const SQIINFO* dh, int code, std::string_view text) {
    frame::report_error(report_of(dh), dh->connection->report.dbc, code, text);
}

// Text shorter than max, or empty, is taken whole; "abcde" with max 3 leaves "abc".
void assign_bounded(std::string* field, std::string_view text, std::size_t max) {
    field->assign(text.substr(0, max));
}

int open_driver(SqiHostHandle dbc, SQIINFO** dh, SqiHostFunction hf) {
    isam_init();
    if (dh == nullptr) {
        frame::post_diagnostic(hf, dbc, frame::kOrigin, frame::kNullPointerState,
                               frame::kNullPointerMessage);
        return SQI_ERROR;
    }
    std::unique_ptr<SQIINFO> handle;
    // The handle's own allocation yields nullptr, but make_shared inside new_handle throws; both
    // cases meet in the null check below.
    try {
        handle = new_handle(dbc, hf);
    } catch (const std::bad_alloc&) {
        handle.reset();
    }
    if (handle == nullptr) {
        frame::post_diagnostic(hf, dbc, "Orvo Data Driver", "HY001", "Memory allocation error");
        return SQI_ERROR;
    }
    // A trace that cannot start costs only the trace: the host gets a warning and the open still
    // succeeds.
    if (!trace::start(&handle->connection->report.trace)) {
        report(handle.get(), frame::kWarning, "Error opening file for logging, log disabled");
    }
    trace::line(report_of(handle.get()), trace::kEntry, "\n%s Entry\n", kName);
    trace::line(report_of(handle.get()), trace::kEntry, "%s dbc = %p\n", kName, dbc);
    *dh = handle.release();
    // The host owns the handle from here and the local pointer is empty, so it is reached through
    // *dh.
    trace::line(report_of(*dh), trace::kExit, "%s Exit with a handle %p\n", kName,
                static_cast<void*>(*dh));
    return SQI_SUCCESS;
}

int close_driver(SQIINFO* dh) {
    if (dh == nullptr) return SQI_SUCCESS;
    trace::entry(report_of(dh), "[SQIClose]");
    // A host that closes without disconnecting would otherwise leave the
    // cached tables' ISAM files open in the process-wide table.
    dictionary::release_all(dh->connection->cache);
    // Stopped explicitly because the delete below drops just one share of the connection state.
    trace::stop(&dh->connection->report.trace);
    delete dh;
    return SQI_SUCCESS;
}

}  // namespace driver
