// The interrupt key (Ctrl-C) in orvosql: while a statement runs it cancels
// that statement (sqlite3_interrupt; a second press ends orvosql); while the
// prompt waits it clears the line; at any other time it ends orvosql as
// before. The state is process-wide, as the key is.
#pragma once

#include "host/sqlite.h"

namespace orvosql {

void catch_interrupts();
// db runs a statement until statement_done.
void statement_running(sqlite3* db);
void statement_done();
// Whether the prompt is waiting for a line.
void prompt_waiting(bool waiting);
// Whether the key was pressed since the last call; clears it.
bool take_interrupt();

}  // namespace orvosql
