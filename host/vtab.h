// The virtual-table module "orvo": one LINC table or view as an SQLite table.
//
//   CREATE VIRTUAL TABLE [schema.]name USING orvo('connection string', 'DATABASE', 'TABLE')
//
// Columns are the ones the driver describes; the driver's ROWID (the record
// number) is the table's rowid. Scans run SQIStartQuery / SQIFetch /
// SQIGetData, changes SQIInsert / SQIUpdateRow / SQIDeleteRow, and SQLite's
// transaction calls SQIStartTransaction / SQIEndTransaction (LINC changes are
// written at once; a rollback undoes nothing).
#pragma once

#include <memory>
#include <string>

#include "host/connection.h"
#include "host/sqlite.h"

namespace host {

// What the modules and functions of one SQLite connection share; owned by
// the module registrations and freed with the last of them.
struct Shared {
    std::shared_ptr<Registry> registry;
};

const sqlite3_module* table_module();

// The text of an SQL argument: quotes removed and doubled quotes undone.
std::string dequote(const char* text);
// name in double quotes, inner ones doubled.
std::string quote_identifier(const std::string& name);
// text in single quotes, inner ones doubled.
std::string quote_literal(const std::string& text);

// Replaces vtab's error message.
void set_error(sqlite3_vtab* vtab, const std::string& message);

}  // namespace host
