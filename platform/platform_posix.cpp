// The OS layer on POSIX (Linux): files, byte-range locks, path text and shared
// libraries. The only source of the system that includes OS headers.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/seam.h"

namespace platform {
namespace {

// The one place a failed call's errno becomes our error number; never 0, so a
// failure cannot pass for success.
int last_error() {
    return errno != 0 ? errno : EIO;
}

// Repeats a call the system interrupted. Returns its result, or minus the error.
template <class Call>
long long retrying(Call call) {
    for (;;) {
        const long long result = call();
        if (result >= 0) return result;
        if (errno != EINTR) return -last_error();
    }
}

// As retrying, with every attempt passing the fault seam first, so an injected
// EINTR is retried like a real one.
template <class Call>
long long robust(CallKind kind, Call call) {
    return retrying([&]() -> long long {
        if (const int injected = seam::take(kind)) {
            errno = injected;
            return -1;
        }
        return call();
    });
}

// A NUL inside a path would make the system open a shorter, different path.
bool system_path(std::string_view path, std::string* out) {
    if (path.find('\0') != std::string_view::npos) return false;
    *out = native_path(path);
    return true;
}

bool to_offset(std::uint64_t offset, std::size_t advance, off_t* out) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (offset > kMax || advance > kMax - offset) return false;
    *out = static_cast<off_t>(offset + advance);
    return true;
}

struct OpenFlags {
    int flags;
    mode_t permissions;
};

// Indexed by OpenMode. O_CLOEXEC: a program the host starts must not inherit a
// descriptor, and with it the locks of its open file description.
constexpr OpenFlags kOpenFlags[] = {
    {O_RDONLY, 0},
    {O_RDWR, 0},
    {O_RDWR | O_CREAT, 0666},
    {O_WRONLY | O_CREAT | O_APPEND, 0666},
    {O_WRONLY | O_CREAT | O_APPEND, 0600},
};

// Classic F_SETLK locks are not usable here: they belong to the process, so two
// opens of one file inside a process never conflict, and closing any descriptor
// of the file drops every lock the process holds on it. The engine needs locks
// that belong to one open, so it uses open file description locks (F_OFD_SETLK,
// l_pid must be 0), which conflict between opens and survive other closes.
int set_lock(File file, short type, std::uint32_t offset, std::uint32_t length, CallKind kind) {
    if (length == 0) return EINVAL;  // 0 would mean "to the end of all offsets"
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    lock.l_pid = 0;
    auto call = [&]() -> long long { return ::fcntl(file, F_OFD_SETLK, &lock); };
    const long long result = robust(kind, call);
    if (result >= 0) return 0;
    const int error = static_cast<int>(-result);
    return error == EACCES ? EAGAIN : error;  // both mean "held by another open"
}

// A mapped file that another program shortens raises SIGBUS on the pages
// past its new end. A copy out of a mapping arms a guard naming the bytes it
// touches; the handler jumps back out of a fault inside them and hands every
// other SIGBUS to the handler that was there before.
struct BusGuard {
    sigjmp_buf back;
    const std::uint8_t* low;
    const std::uint8_t* high;
};

thread_local BusGuard* armed_guard = nullptr;
struct sigaction earlier_bus_action {};

void on_bus_error(int signal, siginfo_t* info, void* context) {
    BusGuard* guard = armed_guard;
    const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
    if (guard && at >= guard->low && at < guard->high) siglongjmp(guard->back, 1);
    if ((earlier_bus_action.sa_flags & SA_SIGINFO) && earlier_bus_action.sa_sigaction) {
        earlier_bus_action.sa_sigaction(signal, info, context);
        return;
    }
    if (earlier_bus_action.sa_handler != SIG_DFL && earlier_bus_action.sa_handler != SIG_IGN) {
        earlier_bus_action.sa_handler(signal);
        return;
    }
    // Returning repeats the access, which now ends the process as it would have.
    ::signal(SIGBUS, SIG_DFL);
}

void install_bus_guard() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = on_bus_error;
        // SA_NODEFER: jumping out of the handler must not leave SIGBUS blocked.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &earlier_bus_action);
    });
}

// Room mapped beyond the file so that it can grow without a new mapping.
std::uint64_t capacity_for(std::uint64_t size) {
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t wanted = size + size / 4 + (std::uint64_t{1} << 20);
    return (wanted + page - 1) / page * page;
}

}  // namespace

int map_file(File file, Mapping* mapping) {
    struct stat status {};
    if (::fstat(file, &status) != 0) return last_error();
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size <= mapping->capacity && mapping->base != nullptr) {
        mapping->length = size;
        return 0;
    }
    unmap_file(mapping);
    if (size == 0) return 0;
    const std::uint64_t capacity = capacity_for(size);
    if (capacity > std::numeric_limits<std::size_t>::max()) return EFBIG;
    install_bus_guard();
    void* base = ::mmap(nullptr, static_cast<std::size_t>(capacity), PROT_READ,
                        MAP_SHARED | MAP_POPULATE, file, 0);
    if (base == MAP_FAILED) return last_error();
    mapping->base = static_cast<const std::uint8_t*>(base);
    mapping->length = size;
    mapping->capacity = capacity;
    return 0;
}

void unmap_file(Mapping* mapping) {
    if (mapping->base != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(mapping->base),
                 static_cast<std::size_t>(mapping->capacity));
    }
    *mapping = Mapping{};
}

int read_mapped(const Mapping& mapping, std::uint64_t offset, void* buffer, std::size_t count) {
    if (const int injected = seam::take(CallKind::kRead)) return injected;
    if (offset > mapping.length || count > mapping.length - offset) return EINVAL;
    BusGuard guard;
    guard.low = mapping.base + offset;
    guard.high = guard.low + count;
    if (sigsetjmp(guard.back, 0) != 0) {
        armed_guard = nullptr;
        return EFAULT;
    }
    // The fences keep the compiler from moving the copy out of the armed span.
    armed_guard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(buffer, guard.low, count);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    armed_guard = nullptr;
    return 0;
}

int open_file(std::string_view path, OpenMode mode, File* out) {
    *out = kNoFile;
    const auto index = static_cast<std::size_t>(mode);
    std::string native;
    if (index >= std::size(kOpenFlags) || !system_path(path, &native)) return EINVAL;
    const OpenFlags& how = kOpenFlags[index];
    const long long fd = robust(CallKind::kOpen, [&]() -> long long {
        return ::open(native.c_str(), how.flags | O_CLOEXEC, how.permissions);
    });
    if (fd < 0) return static_cast<int>(-fd);
    *out = static_cast<File>(fd);
    return 0;
}

int close_file(File file) {
    // Linux frees the descriptor even when close reports EINTR; closing again
    // could close a file another thread has just opened under the same number.
    if (::close(file) == 0 || errno == EINTR) return 0;
    return last_error();
}

int read_at(File file, std::uint64_t offset, void* buffer, std::size_t count, std::size_t* done) {
    *done = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (*done < count) {
        off_t at;
        if (!to_offset(offset, *done, &at)) return EINVAL;
        const long long got = robust(CallKind::kRead, [&]() -> long long {
            return ::pread(file, bytes + *done, count - *done, at);
        });
        if (got < 0) return static_cast<int>(-got);
        if (got == 0) break;  // end of file
        *done += static_cast<std::size_t>(got);
    }
    return 0;
}

int write_at(File file, std::uint64_t offset, const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        off_t at;
        if (!to_offset(offset, done, &at)) return EINVAL;
        // On Linux pwrite to an O_APPEND descriptor ignores the offset and
        // appends, which is what append mode asks for.
        const long long put = robust(CallKind::kWrite, [&]() -> long long {
            return ::pwrite(file, bytes + done, count - done, at);
        });
        if (put < 0) return static_cast<int>(-put);
        if (put == 0) return EIO;  // no progress: never spin on it
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

int file_size(File file, std::uint64_t* size) {
    struct stat status {};
    if (::fstat(file, &status) != 0) return last_error();
    *size = static_cast<std::uint64_t>(status.st_size);
    return 0;
}

int modification_time(std::string_view path, std::int64_t* seconds) {
    std::string native;
    if (!system_path(path, &native)) return EINVAL;
    struct stat status {};
    if (::stat(native.c_str(), &status) != 0) return last_error();
    *seconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    return 0;
}

bool file_exists(std::string_view path) {
    std::string native;
    struct stat status {};
    return system_path(path, &native) && ::stat(native.c_str(), &status) == 0;
}

int remove_file(std::string_view path) {
    std::string native;
    if (!system_path(path, &native)) return EINVAL;
    return ::unlink(native.c_str()) == 0 ? 0 : last_error();
}

int rename_file(std::string_view from, std::string_view to) {
    std::string native_from, native_to;
    if (!system_path(from, &native_from) || !system_path(to, &native_to)) return EINVAL;
    return ::rename(native_from.c_str(), native_to.c_str()) == 0 ? 0 : last_error();
}

bool same_file(File file, std::string_view path) {
    std::string native;
    struct stat opened {};
    struct stat named {};
    return system_path(path, &native) && ::fstat(file, &opened) == 0 &&
           ::stat(native.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

int try_lock(File file, std::uint32_t offset, std::uint32_t length) {
    return set_lock(file, F_WRLCK, offset, length, CallKind::kLock);
}

int unlock(File file, std::uint32_t offset, std::uint32_t length) {
    return set_lock(file, F_UNLCK, offset, length, CallKind::kUnlock);
}

std::string native_path(std::string_view path) {
    std::string native(path);
    for (char& c : native) {
        if (c == '\\') c = '/';
    }
    return native;
}

std::string short_path(std::string_view path) {
    return std::string(path);
}

std::string library_file_name(std::string_view name) {
    return "lib" + std::string(name) + ".so";
}

const char* odbc_installer_library() {
    return "libodbcinst.so.2";
}

void* load_library(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return nullptr;
    const std::string text(name);
    return ::dlopen(text.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* find_symbol(void* library, const char* name) {
    return library != nullptr && name != nullptr ? ::dlsym(library, name) : nullptr;
}

void unload_library(void* library) {
    if (library != nullptr) ::dlclose(library);
}

std::string module_path(const void* address) {
    Dl_info info = {};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

bool stored_setting(std::string_view, std::string_view, std::string*) {
    return false;
}

std::string environment(const char* name) {
    const char* value = ::getenv(name);
    return value != nullptr ? value : "";
}

int set_environment(const char* name, const char* value) {
    const int result = value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    return result == 0 ? 0 : last_error();
}

bool is_terminal(int descriptor) {
    return ::isatty(descriptor) == 1;
}

namespace {
void (*interrupt_handler)() = nullptr;
void on_sigint(int) {
    if (interrupt_handler != nullptr) interrupt_handler();
}
}  // namespace

void on_interrupt(void (*handler)()) {
    interrupt_handler = handler;
    struct sigaction action = {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a read at the prompt returns
    sigaction(SIGINT, &action, nullptr);
}

void end_by_interrupt() {
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}

std::uint64_t peak_resident_bytes() {
    struct rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

std::uint64_t private_resident_bytes() {
    // statm: size, resident and shared (file-backed) pages.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long long size = 0, resident = 0, shared = 0;
    const bool read = std::fscanf(statm, "%llu %llu %llu", &size, &resident, &shared) == 3;
    std::fclose(statm);
    if (!read || shared > resident) return 0;
    return (resident - shared) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace platform
