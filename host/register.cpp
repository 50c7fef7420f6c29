/*
 * Adds the module, the catalog and two SQL functions to a connection, stopping at the first step
 * that fails and returning its code. Each registration made here owns a heap copy of Shared, which
 * SQLite hands back to free_shared. The copies share one Registry, so it lives at least as long as
 * the last of them.
 */
#include "host/register.h"

#include "host/attach.h"
#include "host/catalog.h"
#include "host/vtab.h"

namespace host {
namespace {

void free_shared(void* shared) {
    delete static_cast<Shared*>(shared);
}

void warnings_function(sqlite3_context* ctx, int, sqlite3_value**) {
    const auto* shared = static_cast<const Shared*>(sqlite3_user_data(ctx));
    std::string text;
    for (const std::string& warning : take_warnings(shared->registry.get())) {
        text += (text.empty() ? "" : "\n") + warning;
    }
    if (text.empty()) {
        sqlite3_result_null(ctx);
    } else {
        // SQLITE_TRANSIENT makes SQLite copy the text, which is destroyed when this function
        // returns.
        sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
}

}  // namespace

int register_host(sqlite3* db, std::shared_ptr<Registry> registry) {
    const Shared shared{std::move(registry)};
    // SQLite calls free_shared even when the registration fails, so the new copy must not be
    // deleted here as well.
    int rc = sqlite3_create_module_v2(db, "orvo", table_module(), new Shared(shared), free_shared);
    if (rc == SQLITE_OK) rc = register_catalog(db, shared);
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function_v2(db, "orvo_attach", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                        new Shared(shared), attach_function, nullptr, nullptr,
                                        free_shared);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function_v2(db, "orvo_warnings", 0, SQLITE_UTF8, new Shared(shared),
                                        warnings_function, nullptr, nullptr, free_shared);
    }
    return rc;
}

}  // namespace host
