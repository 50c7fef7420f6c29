// SQIGetInfo and SQISetInfo: the few facts the host asks of the driver, and the
// ODBC version the host works to (only 3 is accepted).
//
//   info_type  name          value written through info
//   1          QUAL_MASK     32-bit integer 0
//   2          WEIGHTING     64-bit floating point 1.0
//   3          HAS_NUMERICS  32-bit integer 1
//   4          -             32-bit integer 1
#pragma once

#include <cstdint>

#include "frame/sqi.h"

namespace driver {

inline constexpr std::int32_t kOdbcVersion = 3;

int get_info(SQIINFO* dh, int info_type, void* info);
int set_info(SQIINFO* dh, int info_type, std::int32_t info);

}  // namespace driver
