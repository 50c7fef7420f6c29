/*
 * Gives a test its own ODBC configuration and reads back what the installer wrote and posted. The
 * constructor fills the process's folder and points the environment at it; the destructor deletes
 * the folder with its contents. Since the path is shared by the whole process, only one OdbcFiles
 * may be alive at a time. Stored values are parsed from the files themselves, while errors come
 * from the installer's own queue.
 */
#include "dialog/odbc_fixture.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/platform.h"

namespace fixture {

namespace {

namespace fs = std::filesystem;

using ReadInstallerError = short (*)(unsigned short, unsigned int*, char*, unsigned short,
                                     unsigned short*);
constexpr unsigned short kMostErrors = 8;

// A file that is missing or empty gives an empty string, so the readers below treat both alike.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

// Reads errors 1.. until the installer has no more; the last one read is kept.
int read_errors(InstallerError* last) {
    static void* library = platform::load_library("libodbcinst.so.2");
    auto read =
        reinterpret_cast<ReadInstallerError>(platform::find_symbol(library, "SQLInstallerError"));
    int count = 0;
    // Stops at the first result other than 0, or after 8 errors, so the count returned is at most
    // 8. With no error, or no function to call, last stays untouched.
    for (unsigned short number = 1; read != nullptr && number <= kMostErrors; ++number) {
        InstallerError entry;
        char message[512] = {};
        unsigned short length = 0;
        if (read(number, &entry.code, message, sizeof message, &length) != 0) break;
        entry.message = message;
        *last = entry;
        ++count;
    }
    return count;
}

// One folder per process: unixODBC reads $ODBCSYSINI once per process and
// keeps that folder, so each test empties and refills the same one.
const fs::path& process_folder() {
    static const fs::path folder =
        fs::temp_directory_path() / ("orvo_odbc_" + std::to_string(std::random_device()()));
    return folder;
}

}  // namespace

OdbcFiles::OdbcFiles(const std::string& setup_library) {
    folder_ = process_folder();
    fs::create_directories(folder_);
    std::ofstream(folder_ / "odbcinst.ini")
        << "[Orvo]\nDescription = Orvo III\nDriver = " << setup_library
        << "\nSetup = " << setup_library << "\n";
    // Opening for output truncates, so both files start empty, and each temporary stream closes at
    // the end of its statement.
    std::ofstream(folder_ / "odbc.ini") << "";
    std::ofstream(folder_ / "user.ini") << "";
    setenv("ODBCSYSINI", folder_.c_str(), 1);
    setenv("ODBCINI", (folder_ / "user.ini").c_str(), 1);
}

OdbcFiles::~OdbcFiles() {
    // The overload taking an error code keeps a failed removal from throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::string OdbcFiles::stored(const std::string& dsn, const std::string& key,
                              const char* file) const {
    std::istringstream lines(read_file(folder_ / file));
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("[")) {
            // The header must match the whole line, including case. Any other header ends the
            // section.
            inside = line == "[" + dsn + "]";
            continue;
        }
        // Only the first equals sign splits the line, so "Key = a=b" yields "a=b". A key with
        // nothing after the sign yields an empty string, not "<absent>".
        const auto equals = line.find('=');
        if (inside && equals != std::string::npos && trimmed(line.substr(0, equals)) == key) {
            return trimmed(line.substr(equals + 1));
        }
    }
    return "<absent>";
}

bool OdbcFiles::has_section(const std::string& dsn, const char* file) const {
    return read_file(folder_ / file).find("[" + dsn + "]") != std::string::npos;
}

InstallerError last_installer_error() {
    InstallerError last;
    read_errors(&last);
    return last;
}

int installer_error_count() {
    InstallerError last;
    return read_errors(&last);
}

}  // namespace fixture
