#include "query/fetch.h"

#include "frame/messages.h"
#include "frame/trace.h"
#include "query/iterator.h"

namespace query {

int fetch(SqiIterator* vdi) {
    constexpr char kName[] = "[SQIFetch]";
    frame::trace::entry(report_of(vdi), kName);
    if (vdi->empty || is_end(vdi->kind)) {
        return frame::trace::exit_code(report_of(vdi), kName, SQI_NO_DATA);
    }
    if (kind_name(vdi->kind) == nullptr) {
        frame::report_error(report_of(vdi), vdi->sh, frame::kBadIteratorType);
        return frame::trace::exit_code(report_of(vdi), kName, SQI_ERROR);
    }
    // The row sources of the kinds are not part of this driver yet.
    frame::report_error(report_of(vdi), vdi->sh, frame::kNotSupported);
    return frame::trace::exit_code(report_of(vdi), kName, SQI_ERROR);
}

}  // namespace query
