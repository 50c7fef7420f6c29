/*
 * Gives the standard answers for operations the driver does not carry out, traced under the name
 * the caller passes. One marks the iterator empty and succeeds, the other posts a diagnostic and
 * fails; both need a non-null iterator.
 */
#include "driver/refused.h"

#include "driver/handle.h"
#include "frame/messages.h"
#include "frame/trace.h"
#include "query/iterator.h"

namespace driver {

int refuse_empty(SqiIterator* vdi, const char* name) {
    trace::entry(query::report_of(vdi), name);
    trace::line(query::report_of(vdi), trace::kEntry, "%s Not implemented (Catalog) - Error\n",
                name);
    vdi->empty = true;
    return trace::exit_code(query::report_of(vdi), name, SQI_SUCCESS);
}

int refuse(SqiIterator* vdi, const char* name) {
    trace::entry(query::report_of(vdi), name);
    frame::report_error(query::report_of(vdi), vdi->sh, frame::kNotSupported);
    return trace::exit_code(query::report_of(vdi), name, SQI_ERROR);
}

}  // namespace driver
