#include "driver/handle.h"

#include <new>

#include "dictionary/cache.h"
#include "driver/messages.h"
#include "isam/isam.h"

namespace driver {
namespace {

constexpr char kName[] = "[SQIOpen]";

}  // namespace

std::unique_ptr<SQIINFO> new_handle(SqiHostHandle dbc, SqiHostFunction hf) {
    std::unique_ptr<SQIINFO> dh(new (std::nothrow) SQIINFO);
    if (dh == nullptr) return nullptr;
    dh->dbc = dbc;
    dh->hf = hf;
    dh->connection_mutex = platform::make_mutex();
    return dh;
}

void assign_bounded(std::string* field, std::string_view text, std::size_t max) {
    field->assign(text.substr(0, max));
}

int open_driver(SqiHostHandle dbc, SQIINFO** dh, SqiHostFunction hf) {
    isam_init();
    if (dh == nullptr) {
        post_diagnostic(hf, dbc, kOrigin, kNullPointerState, kNullPointerMessage);
        return SQI_ERROR;
    }
    std::unique_ptr<SQIINFO> handle;
    try {
        handle = new_handle(dbc, hf);
    } catch (const std::bad_alloc&) {
        handle.reset();
    }
    if (handle == nullptr) {
        post_diagnostic(hf, dbc, "Orvo Data Driver", "HY001", "Memory allocation error");
        return SQI_ERROR;
    }
    if (!trace::start(&handle->trace)) {
        report_error(handle.get(), dbc, kWarning, "Error opening file for logging, log disabled");
    }
    trace::line(handle.get(), trace::kEntry, "\n%s Entry\n", kName);
    trace::line(handle.get(), trace::kEntry, "%s dbc = %p\n", kName, dbc);
    *dh = handle.release();
    trace::line(*dh, trace::kExit, "%s Exit with a handle %p\n", kName, static_cast<void*>(*dh));
    return SQI_SUCCESS;
}

int close_driver(SQIINFO* dh) {
    if (dh == nullptr) return SQI_SUCCESS;
    trace::entry(dh, "[SQIClose]");
    // A host that closes without disconnecting would otherwise leave the
    // cached tables' ISAM files open in the process-wide table.
    dictionary::release_all(dh->cache);
    trace::stop(&dh->trace);
    delete dh;
    return SQI_SUCCESS;
}

}  // namespace driver
