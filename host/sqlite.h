// The host's one way into SQLite. Built as a loadable extension, every SQLite
// call goes through the routine table the loading program hands over (so the
// module runs inside whichever SQLite loaded it); linked into orvosql, the
// calls go straight to the library.
#pragma once

#ifdef ORVO_HOST_EXTENSION
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3
#else
#include <sqlite3.h>
#endif
