// Whether the statement that is writing through a connection asks for the
// ROWID in its RETURNING clause. SQLite works a virtual table's RETURNING
// out before the table has stored the row, so an INSERT cannot return the
// record number the file gives the new row; the module refuses such an
// INSERT rather than return a made-up number.
#pragma once

#include <string_view>

#include "host/sqlite.h"

namespace host {

// True when sql has a RETURNING clause naming rowid, oid or _rowid_ (outside
// literals and comments; quoted names count too).
bool returns_rowid(std::string_view sql);

// True when a statement of db that is running and writes returns the ROWID.
bool running_insert_returns_rowid(sqlite3* db);

}  // namespace host
