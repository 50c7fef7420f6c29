// The driver's catalog as table-valued functions:
//   orvo_tables('conn' [, 'SCHEMA'])                 SQITables
//   orvo_columns('conn', 'SCHEMA', 'TABLE')          SQIColumns
//   orvo_statistics('conn', 'SCHEMA', 'TABLE' [, unique])  SQIStatistics (unique defaults to 1)
//   orvo_special_columns('conn', 'SCHEMA', 'TABLE')  SQISpecialColumns (identifier type 1)
// Their columns are the result sets' columns; numeric ones come as integers.
#pragma once

#include "host/sqlite.h"
#include "host/vtab.h"

namespace host {

int register_catalog(sqlite3* db, const Shared& shared);

}  // namespace host
