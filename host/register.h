// Everything the host adds to one SQLite connection: the "orvo" module, the
// catalog functions, orvo_attach and orvo_warnings() (the driver's warnings
// since the last call, one per line, or NULL). All share one Registry of
// driver handles, which closes them when the connection closes.
#pragma once

#include <memory>

#include "host/connection.h"
#include "host/sqlite.h"

namespace host {

int register_host(sqlite3* db, std::shared_ptr<Registry> registry);

}  // namespace host
