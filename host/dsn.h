// A data source's connection string from unixODBC's odbc.ini, read through
// libodbcinst.so.2 loaded at run time (so nothing needs unixODBC until a data
// source is asked for): the entry's "target_string1"
// when it has one, else its keys INI, DATE, FLAGS, PROFILEVIS, OVERRIDE,
// DBNAME and MAXIDX joined as KEY=value pairs, with FLAGS made from the
// property sheet's Yes/No keys (VisibleProfileFlags 1, UseOrvoMAINT 2,
// PhysicalDeletion 4, OverrideDirectory 8, SingleDatabase 16) when FLAGS itself
// is absent.
#pragma once

#include <string>

namespace host {

// false with *error when the installer library or the data source is missing.
bool dsn_connection_string(const std::string& name, std::string* out, std::string* error);

}  // namespace host
