// A connection that the SQLite ODBC driver opened for one of this system's
// data sources. The setup library gives each data source the database
// "file:orvo?vfs=memdb&orvo_dsn=NAME" (private to each connection, nothing on
// disk) and liborvohost.so to load there. Loaded into such a connection, the
// extension reads the data source's connection string from odbc.ini and makes
// every table and view of its LINC databases a virtual table twice: in main
// as "SALES.CUSTOMER" (what the ODBC driver's catalog calls list, since it
// lists main alone) and as CUSTOMER in the attached schema SALES (what SQL
// written as SALES.CUSTOMER finds). Each connect reads lincdb.ini afresh, so
// tables added there since appear. orvo_connection() gives the data source's
// connection string, for the catalog functions.
#pragma once

#include <string>

#include "host/sqlite.h"

namespace host {

// NAME from main's URI, or empty when main names no data source.
std::string data_source_of(sqlite3* db);

// Registers the host on db and brings in the data source's tables. When the
// data source, its connection or its table list cannot be had, *error says
// why and only orvo_connect_error() is registered, giving that reason (the
// result is SQLITE_OK then, so that SQLite keeps the library loaded; an error
// code only when even that fails). Tables that cannot be created are passed
// over and named in orvo_warnings().
int register_for_data_source(sqlite3* db, const std::string& dsn, std::string* error);

}  // namespace host
