#include "query/fetch.h"

#include "driver/handle.h"
#include "driver/messages.h"
#include "driver/trace.h"
#include "query/iterator.h"

namespace query {

int fetch(SqiIterator* vdi) {
    constexpr char kName[] = "[SQIFetch]";
    driver::trace::entry(vdi->dh, kName);
    if (vdi->empty || is_end(vdi->kind)) {
        return driver::trace::exit_code(vdi->dh, kName, SQI_NO_DATA);
    }
    if (kind_name(vdi->kind) == nullptr) {
        driver::report_error(vdi->dh, vdi->sh, driver::kBadIteratorType);
        return driver::trace::exit_code(vdi->dh, kName, SQI_ERROR);
    }
    // The row sources of the kinds are not part of this driver yet.
    driver::report_error(vdi->dh, vdi->sh, driver::kNotSupported);
    return driver::trace::exit_code(vdi->dh, kName, SQI_ERROR);
}

}  // namespace query
