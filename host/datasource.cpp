/*
 * Sets up an SQLite connection from the data source named in its main database's URI.
 * data_source_of extracts the name; register_for_data_source then resolves it to a connection
 * string, connects, lists the tables, registers the host and attaches the tables. The registry
 * created here carries the driver connection through these steps and is shared with the registered
 * host.
 */
#include "host/datasource.h"

#include <memory>
#include <vector>

#include "host/attach.h"
#include "host/dsn.h"
#include "host/register.h"

namespace host {

namespace {

// SQLite calls this when the function is dropped, and also when creating it fails, so the string
// passed with new is not freed here by the caller.
void free_text(void* text) {
    delete static_cast<std::string*>(text);
}

void text_function(sqlite3_context* ctx, int, sqlite3_value**) {
    const auto* text = static_cast<const std::string*>(sqlite3_user_data(ctx));
    // SQLITE_TRANSIENT makes SQLite copy the text, so the result does not depend on the string's
    // lifetime.
    sqlite3_result_text(ctx, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
}

}  // namespace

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
    // The order matters: each step uses what the one before it produced, and the first failure
    // skips the rest with its reason in *error.
    if (!dsn_connection_string(dsn, &attributes, error) ||
        (connection = open_connection(registry.get(), attributes, error)) == nullptr ||
        !list_tables(connection, &tables, error)) {
        *error = "data source " + dsn + ": " + *error;
        // The reason stays answerable in the connection; the ODBC driver asks for it.
        const int rc = sqlite3_create_function_v2(db, "orvo_connect_error", 0, SQLITE_UTF8,
                                                  new std::string(*error), text_function, nullptr,
                                                  nullptr, free_text);
        return rc == SQLITE_OK ? SQLITE_OK : SQLITE_ERROR;
    }
    // orvo_connection() first: when it cannot be made, nothing is registered yet.
    int rc = sqlite3_create_function_v2(db, "orvo_connection", 0, SQLITE_UTF8,
                                        new std::string(attributes), text_function, nullptr,
                                        nullptr, free_text);
    if (rc == SQLITE_OK) rc = register_host(db, registry);
    if (rc != SQLITE_OK) {
        *error = "data source " + dsn + ": " + sqlite3_errstr(rc);
        return rc;
    }
    std::string failures;
    // A table that fails does not fail the connection: the reasons become one warning and the
    // result stays SQLITE_OK.
    if (!attach_listed(db, attributes, tables, Naming::kSchemasAndMain, &failures))
        registry->warnings.push_back("data source " + dsn + ": " + failures);
    return SQLITE_OK;
}

}  // namespace host
