// The driver's catalog as table-valued functions:
//   orvo_tables('conn' [, 'SCHEMA'])                 SQITables
//   orvo_columns('conn', 'SCHEMA', 'TABLE')          SQIColumns
//   orvo_statistics('conn', 'SCHEMA', 'TABLE' [, unique])  SQIStatistics (unique defaults to 1)
//   orvo_special_columns('conn', 'SCHEMA', 'TABLE')  SQISpecialColumns (identifier type 1)
// Their columns are the result sets' columns; numeric ones come as integers.
// orvo_columns gives each column's type as the virtual table declares it
// (ODBC's codes: INTEGER 4, BIGINT -5, NUMERIC 2 with precision and scale,
// VARCHAR 12 with its length, DATE 91) and NULLABLE 0: a LINC field holds no
// NULL. The ROWID row stays as the driver gives it.
#pragma once

#include "host/sqlite.h"
#include "host/vtab.h"

namespace host {

int register_catalog(sqlite3* db, const Shared& shared);

}  // namespace host
