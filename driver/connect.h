// Connections: SQIConnect reads the connection attributes into the driver
// handle, checks lincdb.ini, writes the completed attribute string back and
// reads the database list; SQIDisconnect releases what the connection built.
//
// Attributes (absent or empty takes the default):
//   INI         directory of lincdb.ini (required)
//   DATE        0 International, 1 United States, 2 United Kingdom (default 2)
//   FLAGS       bits: 1 visible profile flags, 2 use MAINT, 4 physical deletion,
//               8 override directory, 16 single database, 32 key ranges
//               (query planning may start any key, query/planning.h) (default 0)
//   PROFILEVIS  0 Ispec, 1 non-conditional, 2 conditional, 3 all (default 3)
//   OVERRIDE    directory replacing DBPATH under FLAGS bit 8 (default empty)
//   DBNAME      the one section read under FLAGS bit 16 (default empty)
//   MAXIDX      maximum index columns, echoed only (default -1)
#pragma once

#include <string>

#include "frame/sqi.h"

namespace driver {

inline constexpr char kCompletedFormat[] =
    "INI=%s;OVERRIDE=%s;PROFILEVIS=%d;FLAGS=%d;DATE=%d;DBNAME=%s;MAXIDX=%d";

int connect(SQIINFO* dh, const NvAttrList* cs, char* out_str, int max_len);
int disconnect(SQIINFO* dh);

// The completed attribute string of a connected handle. A value that holds a
// ';', starts with '{' or has blanks at either end is written in braces (cut
// at a '}' of its own), so that it reads back as the one value it is.
std::string completed_string(const SQIINFO& dh);

}  // namespace driver
