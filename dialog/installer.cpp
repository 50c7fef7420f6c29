/*
 * Calls the ODBC installer library through functions found by name at run time. Each wrapper asks
 * function() for its pointer on every call, so a change made by use_library takes effect with the
 * next one. The first request loads the library, and the outcome is kept until use_library resets
 * it. Name, handle and load state sit in one object behind a mutex. The wrappers turn the
 * installer's result codes into bool or text, and give false or the fallback when the function is
 * not found.
 */
#include "dialog/installer.h"

#include <array>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace installer {

namespace {

// The installer's C types on LP64 Linux: BOOL int, WORD unsigned short, DWORD
// unsigned int, RETCODE short.
using WriteDsnToIni = int (*)(const char* dsn, const char* driver);
using RemoveDsnFromIni = int (*)(const char* dsn);
using ValidDsn = int (*)(const char* dsn);
using WritePrivateProfileString = int (*)(const char* section, const char* entry, const char* value,
                                          const char* file);
using GetPrivateProfileString = int (*)(const char* section, const char* entry,
                                        const char* fallback, char* out, int out_size,
                                        const char* file);
using InstallerError = short (*)(unsigned short number, unsigned int* code, char* message,
                                 unsigned short message_max, unsigned short* message_length);
using PostInstallerError = short (*)(unsigned int code, const char* message);

constexpr short kSuccess = 0;
constexpr short kSuccessWithInfo = 1;
constexpr int kProfileSize = 4096;
constexpr unsigned short kMessageSize = 512;
constexpr unsigned short kLastErrorNumber = 8;

// The mutex guards the other members. A separate tried flag lets a failed load be remembered,
// where a null handle alone would cause a new attempt on each call.
struct Library {
    std::mutex lock;
    std::string name = platform::odbc_installer_library();
    void* handle = nullptr;
    bool tried = false;
};

Library& library() {
    static Library state;
    return state;
}

// Fn must match the C signature of the named function, since the cast checks nothing. The lock is
// released on return, before the caller uses the pointer, so use_library must not run while such a
// call is under way.
template <typename Fn>
Fn function(const char* name) {
    Library& lib = library();
    const std::lock_guard guard(lib.lock);
    if (!lib.tried) {
        lib.tried = true;
        lib.handle = platform::load_library(lib.name);
    }
    return reinterpret_cast<Fn>(platform::find_symbol(lib.handle, name));
}

}  // namespace

bool write_dsn_to_ini(const std::string& dsn, const std::string& driver) {
    auto fn = function<WriteDsnToIni>("SQLWriteDSNToIni");
    return fn != nullptr && fn(dsn.c_str(), driver.c_str()) != 0;
}

bool remove_dsn_from_ini(const std::string& dsn) {
    auto fn = function<RemoveDsnFromIni>("SQLRemoveDSNFromIni");
    return fn != nullptr && fn(dsn.c_str()) != 0;
}

bool valid_dsn(const std::string& dsn) {
    auto fn = function<ValidDsn>("SQLValidDSN");
    return fn != nullptr && fn(dsn.c_str()) != 0;
}

bool write_profile_string(const std::string& section, const char* entry, const std::string& value,
                          const char* file) {
    auto fn = function<WritePrivateProfileString>("SQLWritePrivateProfileString");
    return fn != nullptr && fn(section.c_str(), entry, value.c_str(), file) != 0;
}

std::string profile_string(const std::string& section, const char* entry, const char* fallback,
                           const char* file) {
    auto fn = function<GetPrivateProfileString>("SQLGetPrivateProfileString");
    // Both failure paths build a std::string from fallback, so it must not be null.
    if (fn == nullptr) return fallback;
    std::array<char, kProfileSize> text{};
    const int length = fn(section.c_str(), entry, fallback, text.data(), kProfileSize, file);
    if (length < 0) return fallback;
    text.back() = '\0';
    return text.data();
}

bool post_error(unsigned code, const char* message) {
    auto fn = function<PostInstallerError>("SQLPostInstallerError");
    // This result is a RETCODE, where 0 means success; the BOOL results above mean failure by 0.
    return fn != nullptr && fn(code, message) == kSuccess;
}

void repost_errors() {
    auto read = function<InstallerError>("SQLInstallerError");
    if (read == nullptr) return;
    // Read them all before posting, so that a posted error is not read back.
    struct Pending {
        unsigned int code;
        std::array<char, kMessageSize> message;
    };
    std::vector<Pending> pending;
    for (unsigned short number = 1; number <= kLastErrorNumber; ++number) {
        Pending error{};
        unsigned short length = 0;
        const short result = read(number, &error.code, error.message.data(), kMessageSize, &length);
        // A number that cannot be read is skipped, and the later ones are still tried. Success
        // with info also counts, as the error code is still delivered when the message was cut
        // short.
        if (result != kSuccess && result != kSuccessWithInfo) continue;
        error.message.back() = '\0';
        pending.push_back(error);
    }
    for (const Pending& error : pending) post_error(error.code, error.message.data());
}

void use_library(std::string_view name) {
    Library& lib = library();
    const std::lock_guard guard(lib.lock);
    // The old handle must be unloaded before it is cleared; clearing tried as well makes the next
    // lookup load the new name.
    platform::unload_library(lib.handle);
    lib.handle = nullptr;
    lib.tried = false;
    lib.name = name;
}

}  // namespace installer
