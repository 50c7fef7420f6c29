/*
 * Finds the data driver, loads it and fills a table of function pointers from its exports.
 * driver_library is the entry point: its first call runs load, which opens the library through
 * open_driver and resolves the exports one by one, and later calls get the stored outcome. A
 * caller receives either a table with every slot filled or a null pointer with an error text, not
 * a partly filled table. load_beside_program does the search by place and is also open to callers
 * outside this file.
 */
#include "host/library.h"

#include <mutex>
#include <string_view>

#include "platform/platform.h"

namespace host {
namespace {

// Cuts at the last slash of either kind: "/opt/bin/prog" gives "/opt/bin" and a bare "prog" gives
// ".". "/prog" gives an empty string, which still forms a root path once the caller adds "/" and a
// name.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void* open_driver(std::string* tried) {
    const std::string chosen = platform::environment("ORVO_DRIVER");
    if (!chosen.empty()) {
        *tried = chosen;
        return platform::load_library(chosen);
    }
    return load_beside_program(platform::library_file_name("orvosqi"), tried);
}

// Only the first name not found is kept in missing, because later failures see it already filled.
// The lookups go on regardless, and load turns a non-empty missing into the error.
template <typename F>
bool resolve(void* library, const char* name, F* slot, std::string* missing) {
    *slot = reinterpret_cast<F>(platform::find_symbol(library, name));
    if (*slot == nullptr && missing->empty()) *missing = name;
    return *slot != nullptr;
}

struct Loaded {
    Sqi sqi = {};
    std::string error;
};

Loaded load() {
    Loaded loaded;
    std::string tried;
    void* library = open_driver(&tried);
    if (library == nullptr) {
        loaded.error = "cannot load the data driver " + tried;
        return loaded;
    }
    Sqi& s = loaded.sqi;
    std::string missing;
    resolve(library, "SQIOpen", &s.open, &missing);
    resolve(library, "SQIClose", &s.close, &missing);
    resolve(library, "SQIConnect", &s.connect, &missing);
    resolve(library, "SQIDisconnect", &s.disconnect, &missing);
    resolve(library, "SQIStartTransaction", &s.start_transaction, &missing);
    resolve(library, "SQIEndTransaction", &s.end_transaction, &missing);
    resolve(library, "SQIOpenIterator", &s.open_iterator, &missing);
    resolve(library, "SQIResetIterator", &s.reset_iterator, &missing);
    resolve(library, "SQICloseIterator", &s.close_iterator, &missing);
    resolve(library, "SQIFetch", &s.fetch, &missing);
    resolve(library, "SQIGetData", &s.get_data, &missing);
    resolve(library, "SQITables", &s.tables, &missing);
    resolve(library, "SQIColumns", &s.columns, &missing);
    resolve(library, "SQIStatistics", &s.statistics, &missing);
    resolve(library, "SQISpecialColumns", &s.special_columns, &missing);
    resolve(library, "SQIGetTableInfo", &s.get_table_info, &missing);
    resolve(library, "SQIGetColumnInfo", &s.get_column_info, &missing);
    resolve(library, "SQIStartQuery", &s.start_query, &missing);
    resolve(library, "SQIInsert", &s.insert, &missing);
    resolve(library, "SQIUpdateRow", &s.update_row, &missing);
    resolve(library, "SQIDeleteRow", &s.delete_row, &missing);
    if (!missing.empty()) loaded.error = "the data driver has no export " + missing;
    return loaded;
}

}  // namespace

void* load_beside_program(const std::string& name, std::string* tried) {
    // Only its address is used: it lies in the module this code is linked into, so the search
    // starts there even when that module is a library inside another program.
    static const int anchor = 0;
    const std::string here = folder_of(platform::module_path(&anchor));
    for (const std::string& path : {here + "/" + name, here + "/../lib/" + name}) {
        if (void* library = platform::load_library(path)) return library;
    }
    *tried = name + " (beside " + here + " and in the library path)";
    return platform::load_library(name);
}

const Sqi* driver_library(std::string* error) {
    static std::once_flag once;
    static Loaded loaded;
    // A failure is kept as well: later calls return the same error without searching again.
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.error.empty()) {
        *error = loaded.error;
        return nullptr;
    }
    return &loaded.sqi;
}

}  // namespace host
