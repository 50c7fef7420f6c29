/*
 * Lists a connection's tables through the driver and runs SQL that gives each one a virtual table
 * under an attached schema. attach_function takes the connection string from SQL and hands it to
 * attach_databases, which opens the connection, fills the table list through list_tables and
 * passes it on to attach_listed. Each step runs only if the one before succeeded, and the first to
 * fail leaves its text in the shared error string.
 */
#include "host/attach.h"

#include <cctype>
#include <set>

#include "host/values.h"
#include "host/vtab.h"

namespace host {
namespace {

// Driver columns count from 1: the listing starts with the catalog column, so schema and name are
// 2 and 3.
constexpr std::int32_t kTablesSchema = 2;
constexpr std::int32_t kTablesName = 3;

bool exec(sqlite3* db, const std::string& sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    *error = message != nullptr ? message : sqlite3_errmsg(db);
    // The text was copied into error above, and sqlite3_free accepts null.
    sqlite3_free(message);
    return false;
}

// Names are folded to upper case, so a schema attached as sales is found as SALES.
std::set<std::string> attached_schemas(sqlite3* db) {
    std::set<std::string> names;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA database_list", -1, &statement, nullptr) != SQLITE_OK) {
        return names;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        names.insert(name);
    }
    sqlite3_finalize(statement);
    return names;
}

}  // namespace

bool list_tables(DriverConnection* connection, std::vector<ListedTable>* out, std::string* error) {
    const Sqi& sqi = *connection->sqi;
    Diagnostics d;
    SqiIterator* vdi = sqi.open_iterator(&d, connection->dh);
    if (vdi == nullptr) {
        *error = "out of memory";
        return false;
    }
    // Null names with length 0 put no restriction on the listing.
    std::int32_t result = sqi.tables(vdi, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    while (result == SQI_SUCCESS && (result = sqi.fetch(vdi)) == SQI_SUCCESS) {
        ListedTable t;
        bool is_null = false;
        if (read_column_text(sqi, vdi, kTablesSchema, &t.schema, &is_null) == SQI_ERROR ||
            read_column_text(sqi, vdi, kTablesName, &t.name, &is_null) == SQI_ERROR) {
            // A failed read takes the same exit as a failed fetch, so the iterator is closed
            // before the error is reported.
            result = SQI_ERROR;
            break;
        }
        out->push_back(t);
    }
    // The iterator was opened with the address of d, a local, and so must be closed before this
    // function returns.
    sqi.close_iterator(vdi);
    if (result == SQI_ERROR) {
        *error = "cannot list the tables of '" + connection->attributes +
                 "': " + error_text(d, "HY000 the driver failed");
        return false;
    }
    keep_warnings(connection->registry, &d);
    return true;
}

std::string create_table_sql(const std::string& target, const std::string& attributes,
                             const ListedTable& table) {
    return "CREATE VIRTUAL TABLE IF NOT EXISTS " + target + " USING orvo(" +
           quote_literal(attributes) + ", " + quote_literal(table.schema) + ", " +
           quote_literal(table.name) + ")";
}

bool attach_listed(sqlite3* db, const std::string& attributes,
                   const std::vector<ListedTable>& tables, Naming naming, std::string* error) {
    std::set<std::string> schemas = attached_schemas(db);
    std::string failures;
    const auto create = [&](const std::string& target, const ListedTable& t) {
        std::string message;
        if (exec(db, create_table_sql(target, attributes, t), &message)) return;
        failures += (failures.empty() ? "" : "; ") + message;
    };
    for (const ListedTable& t : tables) {
        std::string message;
        // insert reports true only for a name not yet in the set, so SALES.CUSTOMER and
        // SALES.ORDERS cause one ATTACH, and a schema found at the start causes none.
        if (schemas.insert(t.schema).second &&
            !exec(db, "ATTACH DATABASE ':memory:' AS " + quote_identifier(t.schema), &message)) {
            *error = "cannot attach " + t.schema + ": " + message;
            return false;
        }
        create(quote_identifier(t.schema) + "." + quote_identifier(t.name), t);
        // Here schema and name form a single identifier with a dot inside it, not a qualified
        // name.
        if (naming == Naming::kSchemasAndMain)
            create("main." + quote_identifier(t.schema + "." + t.name), t);
    }
    *error = failures;
    return failures.empty();
}

bool attach_databases(sqlite3* db, Registry* registry, const std::string& attributes,
                      std::vector<ListedTable>* tables, std::string* error) {
    DriverConnection* connection = open_connection(registry, attributes, error);
    return connection != nullptr && list_tables(connection, tables, error) &&
           attach_listed(db, attributes, *tables, Naming::kSchemas, error);
}

void attach_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const auto* shared = static_cast<const Shared*>(sqlite3_user_data(ctx));
    // A wrong argument count and an SQL NULL both end as a null text and get the usage message.
    const auto* text =
        argc == 1 ? reinterpret_cast<const char*>(sqlite3_value_text(argv[0])) : nullptr;
    if (text == nullptr) {
        sqlite3_result_error(ctx, "orvo_attach('connection string')", -1);
        return;
    }
    std::vector<ListedTable> tables;
    std::string error;
    if (!attach_databases(sqlite3_context_db_handle(ctx), shared->registry.get(), text, &tables,
                          &error)) {
        sqlite3_result_error(ctx, error.c_str(), -1);
        return;
    }
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(tables.size()));
}

}  // namespace host
