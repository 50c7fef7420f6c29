#include "driver/refused.h"

#include "driver/handle.h"
#include "driver/messages.h"
#include "driver/trace.h"
#include "query/iterator.h"

namespace driver {

int refuse_empty(SqiIterator* vdi, const char* name) {
    trace::entry(vdi->dh, name);
    trace::line(vdi->dh, trace::kEntry, "%s Not implemented (Catalog) - Error\n", name);
    vdi->empty = true;
    return trace::exit_code(vdi->dh, name, SQI_SUCCESS);
}

int refuse(SqiIterator* vdi, const char* name) {
    trace::entry(vdi->dh, name);
    report_error(vdi->dh, vdi->sh, kNotSupported);
    return trace::exit_code(vdi->dh, name, SQI_ERROR);
}

}  // namespace driver
