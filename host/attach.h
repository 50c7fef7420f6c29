// orvo_attach('connection string'): every LINC database of the connection
// becomes an attached in-memory schema of the same name holding one "orvo"
// virtual table per table and view, so that SELECT * FROM SALES.CUSTOMER works.
// Tables that already exist are kept. The SQL function returns the number of
// tables and views the databases hold.
#pragma once

#include <string>
#include <vector>

#include "host/connection.h"
#include "host/sqlite.h"

namespace host {

struct ListedTable {
    std::string schema;
    std::string name;
};

// The tables and views of every database of the connection, in the driver's order.
bool list_tables(DriverConnection* connection, std::vector<ListedTable>* out, std::string* error);

// CREATE VIRTUAL TABLE IF NOT EXISTS target USING orvo(...) for the table;
// target is the new table's name, already quoted.
std::string create_table_sql(const std::string& target, const std::string& attributes,
                             const ListedTable& table);

enum class Naming {
    kSchemas,         // SALES.CUSTOMER: table CUSTOMER of the attached schema SALES
    kSchemasAndMain,  // and also main."SALES.CUSTOMER", which catalogs of main list
};

// Attaches each table's schema (an in-memory database) and creates the
// table's virtual table there, and in main too when naming says so. A table
// that cannot be created is passed over: false then, with *error naming each
// such table; also false when an ATTACH fails, at once.
bool attach_listed(sqlite3* db, const std::string& attributes,
                   const std::vector<ListedTable>& tables, Naming naming, std::string* error);

// Connects, lists and attaches every table as kSchemas; false with *error
// when the connection, the listing or an attach fails.
bool attach_databases(sqlite3* db, Registry* registry, const std::string& attributes,
                      std::vector<ListedTable>* tables, std::string* error);

void attach_function(sqlite3_context* ctx, int argc, sqlite3_value** argv);

}  // namespace host
