/*
 * Answers the host's queries with constants and checks the ODBC version it announces. Neither
 * function stores anything in the handle, which serves tracing and error reports. An info type
 * without a case succeeds, and get_info then leaves the target untouched.
 */
#include "driver/info.h"

#include <cstring>

#include "driver/handle.h"
#include "frame/messages.h"
#include "frame/trace.h"

namespace driver {
namespace {

// Values are copied bytewise: the host's target need not be aligned.
template <typename T>
void write_value(void* info, T value) {
    std::memcpy(info, &value, sizeof value);
}

}  // namespace

int get_info(SQIINFO* dh, int info_type, void* info) {
    constexpr char kName[] = "[SQIGetInfo]";
    trace::entry(report_of(dh), kName);
    trace::line(report_of(dh), trace::kEntry, "%s info_type = %d\n", kName, info_type);
    // A null target is an error just for types 1 to 4, which would be written; type 9 would store
    // nothing, so it succeeds. The range test relies on those four values being consecutive.
    if (info == nullptr) {
        if (info_type >= QUAL_MASK && info_type <= SQI_INFO_4) {
            frame::report_null_pointer(report_of(dh), dh->connection->report.dbc);
            return trace::exit_code(report_of(dh), kName, SQI_ERROR);
        }
        return trace::exit_code(report_of(dh), kName, SQI_SUCCESS);
    }
    switch (info_type) {
        case QUAL_MASK:
            write_value<std::int32_t>(info, 0);
            break;
        case WEIGHTING:
            write_value<double>(info, 1.0);
            break;
        case HAS_NUMERICS:
        case SQI_INFO_4:
            write_value<std::int32_t>(info, 1);
            break;
        default:
            break;
    }
    return trace::exit_code(report_of(dh), kName, SQI_SUCCESS);
}

int set_info(SQIINFO* dh, int info_type, std::int32_t info) {
    constexpr char kName[] = "[SQISetInfo]";
    trace::entry(report_of(dh), kName);
    trace::line(report_of(dh), trace::kEntry, "%s info_type = %d\n%s info = %d\n", kName, info_type,
                kName, info);
    // Version 3 passes and 2 fails; other info types succeed whatever their value.
    if (info_type == SQI_INFO_ODBC_VERSION && info != kOdbcVersion) {
        return trace::exit_code(report_of(dh), kName, SQI_ERROR);
    }
    return trace::exit_code(report_of(dh), kName, SQI_SUCCESS);
}

}  // namespace driver
