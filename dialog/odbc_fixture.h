// Test fixture: unixODBC's configuration files in a fresh temporary folder
// (the same path for every test of a process, emptied in between)
// ($ODBCSYSINI for odbcinst.ini and the system odbc.ini, $ODBCINI for the
// user's), a driver "Orvo" whose Setup= names a given setup library, and
// readers for what the installer stored and posted.
#pragma once

#include <filesystem>
#include <string>

namespace fixture {

class OdbcFiles {
public:
    explicit OdbcFiles(const std::string& setup_library);
    ~OdbcFiles();
    OdbcFiles(const OdbcFiles&) = delete;
    OdbcFiles& operator=(const OdbcFiles&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    // A value as the file holds it ("<absent>" when it does not), read from
    // the file itself: the installer's reads may answer from a cache.
    std::string stored(const std::string& dsn, const std::string& key,
                       const char* file = "user.ini") const;
    // Whether the file has a section for dsn.
    bool has_section(const std::string& dsn, const char* file = "user.ini") const;

private:
    std::filesystem::path folder_;
};

struct InstallerError {
    unsigned code = 0;
    std::string message;
};
// The newest error in unixODBC's queue (which keeps every error posted in
// the process), code 0 when there is none.
InstallerError last_installer_error();
// How many errors the queue holds.
int installer_error_count();

}  // namespace fixture
