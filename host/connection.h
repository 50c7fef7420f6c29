// The driver handles of one SQLite connection: one per distinct connection
// string, opened on first use and reused by every table, cursor and catalog
// function that names the same string; closed when the SQLite connection
// closes. Also the warnings the driver posted, kept until someone takes them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/callback.h"
#include "host/library.h"
#include "host/values.h"

namespace host {

struct Registry;

struct DriverConnection {
    const Sqi* sqi = nullptr;
    SQIINFO* dh = nullptr;
    Diagnostics diagnostics;  // dbc: connection-level calls post here
    std::string attributes;
    bool key_ranges = false;                      // FLAGS bit 32: the driver plans key ranges
    bool physical_deletion = false;               // FLAGS bit 4: a delete removes the record
    CodePage code_page = CodePage::kWindows1252;  // CODEPAGE: how the files hold text
    Registry* registry = nullptr;
};

struct Registry {
    std::map<std::string, std::unique_ptr<DriverConnection>> connections;
    std::vector<std::string> warnings;
    Registry() = default;
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;
};

inline constexpr int kKeyRangesFlag = 32;
inline constexpr int kPhysicalDeletionFlag = 4;

// The connection for the attribute string, connecting on first use; nullptr
// with *error ("cannot connect ...: SQLSTATE message") when that fails.
DriverConnection* open_connection(Registry* registry, const std::string& attributes,
                                  std::string* error);

// Moves the warnings posted into d to the registry and empties d.
void keep_warnings(Registry* registry, Diagnostics* d);
std::vector<std::string> take_warnings(Registry* registry);
// Adds a warning of the module's own.
void add_warning(Registry* registry, std::string text);

// The table's record (SQIGetTableInfo) and its columns (SQIGetColumnInfo),
// the ROWID last; false with *error when the table is unknown or the driver
// describes it otherwise.
bool describe_columns(DriverConnection* connection, const std::string& schema,
                      const std::string& name, SqiTableInfo* dti, std::vector<SqiColumnInfo>* dci,
                      std::string* error);

}  // namespace host
