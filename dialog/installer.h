// The ODBC installer (unixODBC's libodbcinst.so.2, odbccp32.dll on Windows),
// whose functions are looked up by name when first needed. A function that
// cannot be found makes its call fail and post nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace installer {

// Installer error codes posted by this system.
inline constexpr unsigned kGeneralError = 1;
inline constexpr unsigned kInvalidRequestType = 5;
inline constexpr unsigned kInvalidName = 7;
inline constexpr unsigned kInvalidKeywordValue = 8;

bool write_dsn_to_ini(const std::string& dsn, const std::string& driver);
bool remove_dsn_from_ini(const std::string& dsn);
bool valid_dsn(const std::string& dsn);
// Writes entry=value into section of file ("ODBC.INI" for data sources).
bool write_profile_string(const std::string& section, const char* entry, const std::string& value,
                          const char* file);
// The stored text, or fallback when absent or the installer is missing.
std::string profile_string(const std::string& section, const char* entry, const char* fallback,
                           const char* file);
bool post_error(unsigned code, const char* message);
// Posts again each pending installer error 1 to 8 that the installer reports.
void repost_errors();

// Looks the functions up in library from now on (tests use a missing one).
void use_library(std::string_view library);

}  // namespace installer
