/*
 * Asks the installer library for one key at a time, with an empty default, so a missing key and an
 * empty one look alike to the code. The answers are joined into *out, or failure is told through
 * *error and a false result. The flag keys are weighed last, when it is known whether FLAGS was
 * there.
 */
#include "host/dsn.h"

#include "platform/platform.h"

namespace host {
namespace {

using GetProfileString = int (*)(const char* section, const char* entry, const char* fallback,
                                 char* out, int out_size, const char* file);

constexpr const char* kKeys[] = {"INI",      "DATE",   "FLAGS", "PROFILEVIS",
                                 "OVERRIDE", "DBNAME", "MAXIDX"};

// The FLAGS bits as the unixODBC property sheet stores them, one Yes/No key each.
constexpr struct {
    const char* key;
    int bit;
} kFlagKeys[] = {{"VisibleProfileFlags", 1},
                 {"UseOrvoMAINT", 2},
                 {"PhysicalDeletion", 4},
                 {"OverrideDirectory", 8},
                 {"SingleDatabase", 16}};

std::string value(GetProfileString get, const std::string& name, const char* key) {
    char buffer[1024] = {};
    get(name.c_str(), key, "", buffer, sizeof buffer, "odbc.ini");
    return buffer;
}

}  // namespace

bool dsn_connection_string(const std::string& name, std::string* out, std::string* error) {
    void* library = platform::load_library(platform::odbc_installer_library());
    auto get = reinterpret_cast<GetProfileString>(
        platform::find_symbol(library, "SQLGetPrivateProfileString"));
    if (get == nullptr) {
        *error = "data sources need unixODBC's libodbcinst.so.2 (Debian package odbcinst)";
        return false;
    }
    *out = value(get, name, "target_string1");
    // A non-empty target_string1 is returned as it stands; neither kKeys nor the flag keys are
    // read then.
    if (out->empty()) {
        for (const char* key : kKeys) {
            const std::string v = value(get, name, key);
            if (!v.empty()) *out += (out->empty() ? "" : ";") + std::string(key) + "=" + v;
        }
        int flags = 0;
        for (const auto& f : kFlagKeys) {
            const std::string v = value(get, name, f.key);
            if (!v.empty() && (v[0] == 'Y' || v[0] == 'y' || v[0] == '1')) flags |= f.bit;
        }
        // VisibleProfileFlags=Yes with SingleDatabase=1 gives 1 | 16, so ";FLAGS=17" is added. The
        // flag keys alone make no string: without one of kKeys the entry still fails below.
        if (flags != 0 && value(get, name, "FLAGS").empty() && !out->empty()) {
            *out += ";FLAGS=" + std::to_string(flags);
        }
    }
    if (out->empty()) {
        *error = "no data source " + name + " with a connection string in odbc.ini";
        return false;
    }
    return true;
}

}  // namespace host
