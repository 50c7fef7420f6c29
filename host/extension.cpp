// Entry points of the loadable extension liborvohost.so: SQLite's loader calls
// sqlite3_orvohost_init (the name it derives from the file name) or, when told
// no name, sqlite3_extension_init. Loaded into a connection whose main
// database names a data source, the extension also brings in its tables.
#include <memory>

#include "host/datasource.h"
#include "host/register.h"

SQLITE_EXTENSION_INIT1

namespace {

int initialise(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    const std::string dsn = host::data_source_of(db);
    std::string message;
    const int rc = dsn.empty() ? host::register_host(db, std::make_shared<host::Registry>())
                               : host::register_for_data_source(db, dsn, &message);
    if (rc != SQLITE_OK && error != nullptr) {
        *error =
            sqlite3_mprintf("orvo: %s", message.empty() ? sqlite3_errstr(rc) : message.c_str());
    }
    return rc;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_orvohost_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
    return initialise(db, error, api);
}

extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
    return initialise(db, error, api);
}
