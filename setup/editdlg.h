// The setup dialog (template 102): shows a data source's settings, checks and
// saves them to its ODBC.INI entry.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"
#include "setup/attrlist.h"

namespace orvoset {

struct SetupRequest {
    AttrList attributes;  // from the installer
    std::string driver;   // the driver name ConfigDSN was given
    bool adding = false;
    int kept_flags = 0;  // stored FLAGS bits the dialog has no box for
};

// Shows the dialog modally; false (with an installer error posted) when it
// could not be shown.
bool run_setup_dialog(void* parent, SetupRequest& request);

std::intptr_t edit_dialog_procedure(window::Dialog* dialog, unsigned message, std::uintptr_t wparam,
                                    std::intptr_t lparam);

// Writes Description (when given), "SQI Count", "target_driver1",
// "target_string1", and the SQLite ODBC driver's "Database" and "LoadExt"
// into dsn's section; false when the installer refused one.
bool write_data_source(const std::string& dsn, const std::string* description,
                       const std::string& target);

}  // namespace orvoset
