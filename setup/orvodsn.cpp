// orvodsn: adds or removes a data source through the ODBC installer
// (SQLConfigDataSource), so that the driver entry's setup library writes it.
//
//   orvodsn [--system] [--driver NAME] DSN KEYWORD=value ...   add DSN
//   orvodsn [--system] [--driver NAME] --remove DSN           remove DSN
//
// The driver entry defaults to "Orvo" (see share/orvo/odbcinst.ini). Errors
// the installer posts are printed; the status is 0 on success, else 1.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace {

using ConfigDataSource = int (*)(void* parent, unsigned short request, const char* driver,
                                 const char* attributes);
using InstallerError = short (*)(unsigned short number, unsigned int* code, char* message,
                                 unsigned short message_max, unsigned short* message_length);

// ODBC_ADD_DSN, ODBC_REMOVE_DSN, ODBC_ADD_SYS_DSN, ODBC_REMOVE_SYS_DSN.
constexpr unsigned short kAdd = 1;
constexpr unsigned short kRemove = 3;
constexpr unsigned short kAddSystem = 4;
constexpr unsigned short kRemoveSystem = 6;
constexpr unsigned short kMostErrors = 8;

int usage() {
    std::fputs(
        "usage: orvodsn [--system] [--driver NAME] DSN KEYWORD=value ...\n"
        "       orvodsn [--system] [--driver NAME] --remove DSN\n"
        "KEYWORDs: INI (the folder of lincdb.ini, required), DATE, PROFILEVIS, FLAGS,\n"
        "OVERRIDE, DBNAME, MAXIDX, Description\n",
        stderr);
    return 1;
}

void print_errors(void* odbcinst) {
    auto read =
        reinterpret_cast<InstallerError>(platform::find_symbol(odbcinst, "SQLInstallerError"));
    for (unsigned short number = 1; read != nullptr && number <= kMostErrors; ++number) {
        unsigned int code = 0;
        char message[512] = {};
        unsigned short length = 0;
        if (read(number, &code, message, sizeof message, &length) != 0) break;
        std::fprintf(stderr, "orvodsn: installer error %u: %s\n", code, message);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool system = false;
    bool remove = false;
    std::string driver = "Orvo";
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--system") {
            system = true;
        } else if (arg == "--remove") {
            remove = true;
        } else if (arg == "--driver" && i + 1 < argc) {
            driver = argv[++i];
        } else if (arg.starts_with("--")) {
            return usage();
        } else {
            words.emplace_back(arg);
        }
    }
    if (words.empty() || (remove && words.size() != 1)) return usage();
    // The installer's attribute list: KEYWORD=value texts, each ended by a zero byte.
    std::string attributes = "DSN=" + words[0] + '\0';
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i].find('=') == std::string::npos) return usage();
        attributes += words[i] + '\0';
    }
    attributes += '\0';
    void* odbcinst = platform::load_library("libodbcinst.so.2");
    auto config =
        reinterpret_cast<ConfigDataSource>(platform::find_symbol(odbcinst, "SQLConfigDataSource"));
    if (config == nullptr) {
        std::fputs("orvodsn: unixODBC's libodbcinst.so.2 is missing (Debian package odbcinst)\n",
                   stderr);
        return 1;
    }
    const unsigned short request =
        remove ? (system ? kRemoveSystem : kRemove) : (system ? kAddSystem : kAdd);
    if (config(nullptr, request, driver.c_str(), attributes.c_str()) != 0) return 0;
    print_errors(odbcinst);
    std::fprintf(stderr, "orvodsn: %s %s failed (is the driver entry %s registered?)\n",
                 remove ? "removing" : "adding", words[0].c_str(), driver.c_str());
    return 1;
}
