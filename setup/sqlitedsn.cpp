/*
 * Works out two texts without opening anything: a URI carrying the data source's name, and a path
 * found from the address of a static object inside this library.
 */
#include "setup/sqlitedsn.h"

#include <cctype>

#include "platform/platform.h"

namespace orvoset {

std::string memory_database(const std::string& dsn) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:orvo?vfs=memdb&orvo_dsn=";
    for (const char c : dsn) {
        // Without the cast a byte above 127 could be negative, which isalnum() does not allow.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += c;
        } else {
            // A space becomes %20 and '&' becomes %26, so a name cannot begin another URI
            // parameter.
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 15];
        }
    }
    return uri;
}

std::string host_extension() {
    static const int anchor = 0;
    const std::string here = platform::module_path(&anchor);
    const std::size_t slash = here.find_last_of("/\\");
    return (slash == std::string::npos ? std::string(".") : here.substr(0, slash)) + "/" +
           platform::library_file_name("orvohost");
}

}  // namespace orvoset
