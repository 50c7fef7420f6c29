#include "host/datasource.h"

#include <memory>
#include <vector>

#include "host/attach.h"
#include "host/dsn.h"
#include "host/register.h"

namespace host {

std::string data_source_of(sqlite3* db) {
    const char* file = sqlite3_db_filename(db, "main");
    const char* dsn = file != nullptr ? sqlite3_uri_parameter(file, "orvo_dsn") : nullptr;
    return dsn != nullptr ? dsn : "";
}

int register_for_data_source(sqlite3* db, const std::string& dsn, std::string* error) {
    auto registry = std::make_shared<Registry>();
    std::string attributes;
    std::vector<ListedTable> tables;
    DriverConnection* connection = nullptr;
    if (!dsn_connection_string(dsn, &attributes, error) ||
        (connection = open_connection(registry.get(), attributes, error)) == nullptr ||
        !list_tables(connection, &tables, error)) {
        *error = "data source " + dsn + ": " + *error;
        return SQLITE_ERROR;
    }
    const int rc = register_host(db, registry);
    if (rc != SQLITE_OK) {
        *error = "data source " + dsn + ": " + sqlite3_errstr(rc);
        return rc;
    }
    std::string failures;
    if (!attach_listed(db, attributes, tables, Naming::kSchemasAndMain, &failures))
        registry->warnings.push_back("data source " + dsn + ": " + failures);
    return SQLITE_OK;
}

}  // namespace host
