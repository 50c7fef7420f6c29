// What the SQLite ODBC driver reads from one of this system's data sources:
// the database it opens, a private in-memory one whose URI names the data
// source, and the extension it loads there (liborvohost.so beside this
// library), which reads the data source's connection string at each connect.
#pragma once

#include <string>

namespace orvoset {

// "file:orvo?vfs=memdb&orvo_dsn=NAME", NAME percent-encoded.
std::string memory_database(const std::string& dsn);

// liborvohost.so in the folder of the library holding this code.
std::string host_extension();

}  // namespace orvoset
