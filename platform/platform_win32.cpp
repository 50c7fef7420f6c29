// The OS layer on Windows: files by byte offset, byte-range locks per handle,
// path text, critical sections, the driver's mutex, the clock and DLLs. Paths
// are UTF-8 inside the project and UTF-16 at every Windows call. Win32 error
// codes become the errno values the callers test (ENOENT, EAGAIN, ...); one
// with no counterpart is EIO.
//
// Mapped reads are not offered here: map_file answers ENOSYS, so the engine
// reads index and data files with ReadFile. A Windows mapping would make
// another program's attempt to shorten the file fail (ERROR_USER_MAPPED_FILE)
// and cannot leave room to grow into without growing the file itself.
#include <windows.h>
// After windows.h, which they need.
#include <io.h>
#include <psapi.h>
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/seam.h"
#include "platform/win32_text.h"

namespace platform {
namespace {

struct ErrorPair {
    DWORD win32;
    int error;
};

constexpr ErrorPair kErrors[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},      {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_NAME, ENOENT},        {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},       {ERROR_MOD_NOT_FOUND, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},       {ERROR_WRITE_PROTECT, EACCES},
    {ERROR_SHARING_VIOLATION, EACCES},   {ERROR_LOCK_VIOLATION, EAGAIN},
    {ERROR_FILE_EXISTS, EEXIST},         {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_DISK_FULL, ENOSPC},           {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_INVALID_HANDLE, EBADF},       {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},         {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE}, {ERROR_FILE_TOO_LARGE, EFBIG},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},    {ERROR_DIRECTORY, ENOTDIR},
};

// The one place a failed call's Win32 error becomes our error number; never 0.
int error_of(DWORD win32) {
    for (const ErrorPair& pair : kErrors) {
        if (pair.win32 == win32) return pair.error;
    }
    return EIO;
}

int last_error() {
    return error_of(::GetLastError());
}

// Windows calls are never interrupted, but an injected EINTR is retried as the
// POSIX layer retries a real one. Returns 0 or the error number.
template <class Call>
int robust(CallKind kind, Call call) {
    for (;;) {
        int error = seam::take(kind);
        if (error == 0) error = call();
        if (error != EINTR) return error;
    }
}

using win32::narrow;
using win32::wide;

// A NUL inside a path would make the system open a shorter, different path.
bool system_path(std::string_view path, std::wstring* out) {
    if (path.find('\0') != std::string_view::npos) return false;
    *out = wide(native_path(path));
    return true;
}

// Kernel handles fit in 32 bits and may be sign-extended back (the 64-bit
// Windows interoperability rule), so a File is the handle's low half and
// INVALID_HANDLE_VALUE is kNoFile.
HANDLE handle_of(File file) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file));
}

File file_of(HANDLE handle) {
    return static_cast<File>(reinterpret_cast<std::intptr_t>(handle));
}

struct OpenHow {
    DWORD access;
    DWORD disposition;
    bool owner_only;
};

// Indexed by OpenMode. An append handle has FILE_APPEND_DATA without
// FILE_WRITE_DATA, so the system puts every write at the end.
constexpr OpenHow kOpenHow[] = {
    {GENERIC_READ, OPEN_EXISTING, false},
    {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, false},
    {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, false},
    {FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, false},
    {FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, true},
};

// Other programs may read, write, rename and delete the files we hold open, as
// on POSIX; byte-range locks are what keeps them apart.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The SDDL text of the access list of a new private file: full access for
// this process's user and the system, nothing for anyone else.
std::wstring owner_only_sddl() {
    std::wstring sddl = L"D:P(A;;FA;;;SY)";
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return sddl;
    union {
        TOKEN_USER user;
        unsigned char bytes[256];
    } info{};
    DWORD size = 0;
    wchar_t* sid = nullptr;
    if (::GetTokenInformation(token, TokenUser, &info, sizeof info, &size) &&
        ::ConvertSidToStringSidW(info.user.User.Sid, &sid)) {
        sddl += L"(A;;FA;;;" + std::wstring(sid) + L")";
        ::LocalFree(sid);
    }
    ::CloseHandle(token);
    return sddl;
}

struct OwnerOnly {
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    OwnerOnly() {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                owner_only_sddl().c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
            attributes.lpSecurityDescriptor = descriptor;
        }
    }
    ~OwnerOnly() { ::LocalFree(attributes.lpSecurityDescriptor); }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;
};

OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(offset);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

// One ReadFile or WriteFile moves at most this much.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// Windows locks are not POSIX locks: a handle's lock conflicts with its own
// overlapping locks, and UnlockFile frees only exactly one earlier LockFile.
// Each File's OS locks are kept here (disjoint, sorted) so that a File behaves
// as the interface promises: locking bytes it holds already succeeds (only
// the gaps are locked), and an unlock frees whatever it holds in the range.
struct Range {
    std::uint64_t begin, end;
};

struct HeldLocks {
    std::mutex guard;
    std::map<File, std::vector<Range>> ranges;
    std::vector<Range> scratch;  // reused, so steady locking allocates nothing
};

HeldLocks& held_locks() {
    static HeldLocks held;
    return held;
}

bool os_lock(File file, Range range) {
    return ::LockFile(handle_of(file), static_cast<DWORD>(range.begin),
                      static_cast<DWORD>(range.begin >> 32),
                      static_cast<DWORD>(range.end - range.begin), 0);
}

bool os_unlock(File file, Range range) {
    return ::UnlockFile(handle_of(file), static_cast<DWORD>(range.begin),
                        static_cast<DWORD>(range.begin >> 32),
                        static_cast<DWORD>(range.end - range.begin), 0);
}

void add_range(std::vector<Range>& ranges, Range range) {
    auto at = ranges.begin();
    while (at != ranges.end() && at->begin < range.begin) ++at;
    ranges.insert(at, range);
}

// Locks the parts of want that the File does not hold yet; all or none.
int lock_gaps(HeldLocks& held, File file, Range want) {
    std::vector<Range>& ranges = held.ranges[file];
    std::vector<Range>& gaps = held.scratch;
    gaps.clear();
    std::uint64_t from = want.begin;
    for (const Range& have : ranges) {
        if (have.end <= from || have.begin >= want.end) continue;
        if (have.begin > from) gaps.push_back({from, have.begin});
        from = std::max(from, have.end);
    }
    if (from < want.end) gaps.push_back({from, want.end});
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        if (os_lock(file, gaps[i])) continue;
        const int error = last_error();
        while (i-- > 0) os_unlock(file, gaps[i]);
        return error;
    }
    for (const Range& gap : gaps) add_range(ranges, gap);
    return 0;
}

// Frees every byte of free the File holds. An OS lock reaching past free is
// freed whole and its outer parts are locked again (a moment in which another
// program could take them: the engine's own unlocks always match its locks).
int unlock_range(HeldLocks& held, File file, Range free) {
    std::vector<Range>& ranges = held.ranges[file];
    std::vector<Range>& keep = held.scratch;
    keep.clear();
    for (auto at = ranges.begin(); at != ranges.end();) {
        if (at->end <= free.begin || at->begin >= free.end) {
            ++at;
            continue;
        }
        if (!os_unlock(file, *at)) return last_error();
        if (at->begin < free.begin) keep.push_back({at->begin, free.begin});
        if (at->end > free.end) keep.push_back({free.end, at->end});
        at = ranges.erase(at);
    }
    for (const Range& part : keep) {
        if (os_lock(file, part)) add_range(ranges, part);
    }
    return 0;
}

std::uint64_t unix_seconds(const FILETIME& time) {
    // 100-nanosecond ticks since 1601-01-01.
    constexpr std::uint64_t kTicksPerSecond = 10000000;
    constexpr std::uint64_t kEpochOffset = 11644473600ULL;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return ticks / kTicksPerSecond - kEpochOffset;
}

}  // namespace

int map_file(File, Mapping* mapping) {
    *mapping = Mapping{};
    return ENOSYS;
}

void unmap_file(Mapping* mapping) {
    *mapping = Mapping{};
}

int read_mapped(const Mapping&, std::uint64_t, void*, std::size_t) {
    return EINVAL;  // nothing is ever mapped
}

int open_file(std::string_view path, OpenMode mode, File* out) {
    *out = kNoFile;
    const auto index = static_cast<std::size_t>(mode);
    std::wstring native;
    if (index >= std::size(kOpenHow) || !system_path(path, &native)) return EINVAL;
    const OpenHow& how = kOpenHow[index];
    std::unique_ptr<OwnerOnly> owner_only(how.owner_only ? new OwnerOnly : nullptr);
    HANDLE handle = INVALID_HANDLE_VALUE;
    const int error = robust(CallKind::kOpen, [&] {
        handle = ::CreateFileW(native.c_str(), how.access, kShareAll,
                               owner_only ? &owner_only->attributes : nullptr, how.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle == INVALID_HANDLE_VALUE ? last_error() : 0;
    });
    if (error != 0) return error;
    *out = file_of(handle);
    return 0;
}

int close_file(File file) {
    {
        HeldLocks& held = held_locks();
        std::lock_guard hold(held.guard);
        held.ranges.erase(file);
    }
    return ::CloseHandle(handle_of(file)) ? 0 : last_error();
}

int read_at(File file, std::uint64_t offset, void* buffer, std::size_t count, std::size_t* done) {
    *done = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (*done < count) {
        if (offset > std::numeric_limits<std::uint64_t>::max() - *done) return EINVAL;
        DWORD got = 0;
        const int error = robust(CallKind::kRead, [&] {
            OVERLAPPED where = at_offset(offset + *done);
            const auto want = static_cast<DWORD>(std::min(count - *done, kMaxTransfer));
            if (::ReadFile(handle_of(file), bytes + *done, want, &got, &where)) return 0;
            const DWORD why = ::GetLastError();
            return why == ERROR_HANDLE_EOF ? 0 : error_of(why);
        });
        if (error != 0) return error;
        if (got == 0) break;  // end of file
        *done += got;
    }
    return 0;
}

int write_at(File file, std::uint64_t offset, const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        if (offset > std::numeric_limits<std::uint64_t>::max() - done) return EINVAL;
        DWORD put = 0;
        const int error = robust(CallKind::kWrite, [&] {
            OVERLAPPED where = at_offset(offset + done);
            const auto want = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
            return ::WriteFile(handle_of(file), bytes + done, want, &put, &where) ? 0
                                                                                  : last_error();
        });
        if (error != 0) return error;
        if (put == 0) return EIO;  // no progress: never spin on it
        done += put;
    }
    return 0;
}

int file_size(File file, std::uint64_t* size) {
    LARGE_INTEGER value{};
    if (!::GetFileSizeEx(handle_of(file), &value)) return last_error();
    *size = static_cast<std::uint64_t>(value.QuadPart);
    return 0;
}

int modification_time(std::string_view path, std::int64_t* seconds) {
    std::wstring native;
    if (!system_path(path, &native)) return EINVAL;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data)) {
        return last_error();
    }
    *seconds = static_cast<std::int64_t>(unix_seconds(data.ftLastWriteTime));
    return 0;
}

bool file_exists(std::string_view path) {
    std::wstring native;
    return system_path(path, &native) &&
           ::GetFileAttributesW(native.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int remove_file(std::string_view path) {
    std::wstring native;
    if (!system_path(path, &native)) return EINVAL;
    return ::DeleteFileW(native.c_str()) ? 0 : last_error();
}

// Replacing an open file works only where every program opened it with
// FILE_SHARE_DELETE, as open_file does.
int rename_file(std::string_view from, std::string_view to) {
    std::wstring native_from, native_to;
    if (!system_path(from, &native_from) || !system_path(to, &native_to)) return EINVAL;
    return ::MoveFileExW(native_from.c_str(), native_to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : last_error();
}

bool same_file(File file, std::string_view path) {
    std::wstring native;
    if (!system_path(path, &native)) return false;
    HANDLE named = ::CreateFileW(native.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    const bool both = ::GetFileInformationByHandle(handle_of(file), &a) &&
                      ::GetFileInformationByHandle(named, &b);
    ::CloseHandle(named);
    return both && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// The seam runs outside the guard: a test's hook may lock from another thread.
int try_lock(File file, std::uint32_t offset, std::uint32_t length) {
    if (length == 0) return EINVAL;
    HeldLocks& held = held_locks();
    return robust(CallKind::kLock, [&] {
        std::lock_guard hold(held.guard);
        return lock_gaps(held, file, {offset, std::uint64_t{offset} + length});
    });
}

int unlock(File file, std::uint32_t offset, std::uint32_t length) {
    if (length == 0) return EINVAL;
    HeldLocks& held = held_locks();
    return robust(CallKind::kUnlock, [&] {
        std::lock_guard hold(held.guard);
        return unlock_range(held, file, {offset, std::uint64_t{offset} + length});
    });
}

std::string native_path(std::string_view path) {
    std::string native(path);
    for (char& c : native) {
        if (c == '/') c = '\\';
    }
    return native;
}

std::string short_path(std::string_view path) {
    std::wstring native;
    if (!system_path(path, &native)) return std::string(path);
    const DWORD size = ::GetShortPathNameW(native.c_str(), nullptr, 0);
    if (size == 0) return std::string(path);  // missing, or no short names here
    std::wstring shorter(size, L'\0');
    const DWORD length = ::GetShortPathNameW(native.c_str(), shorter.data(), size);
    if (length == 0 || length >= size) return std::string(path);
    return narrow(std::wstring_view(shorter.data(), length));
}

struct CriticalSection {
    CRITICAL_SECTION section;
};

std::unique_ptr<CriticalSection, void (*)(CriticalSection*)> make_critical_section() {
    auto* made = new CriticalSection;
    ::InitializeCriticalSection(&made->section);
    return {made, [](CriticalSection* section) {
                ::DeleteCriticalSection(&section->section);
                delete section;
            }};
}

void enter(CriticalSection& section) {
    ::EnterCriticalSection(&section.section);
}

void leave(CriticalSection& section) {
    ::LeaveCriticalSection(&section.section);
}

// A semaphore of one, not a Win32 mutex: the driver takes it in one call and
// may release it in a later call on another thread, which ReleaseMutex refuses
// to any thread but the owner.
struct Mutex {
    HANDLE semaphore;
};

std::unique_ptr<Mutex, void (*)(Mutex*)> make_mutex() {
    return {new Mutex{::CreateSemaphoreW(nullptr, 1, 1, nullptr)}, [](Mutex* mutex) {
                ::CloseHandle(mutex->semaphore);
                delete mutex;
            }};
}

void wait(Mutex& mutex) {
    ::WaitForSingleObject(mutex.semaphore, INFINITE);
}

void release(Mutex& mutex) {
    ::ReleaseSemaphore(mutex.semaphore, 1, nullptr);
}

std::int64_t now_seconds() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return static_cast<std::int64_t>(unix_seconds(now));
}

void sleep_milliseconds(int milliseconds) {
    if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

std::string library_file_name(std::string_view name) {
    return std::string(name) + ".dll";
}

const char* odbc_installer_library() {
    return "odbccp32.dll";
}

void* load_library(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return nullptr;
    return reinterpret_cast<void*>(::LoadLibraryW(wide(native_path(name)).c_str()));
}

void* find_symbol(void* library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void unload_library(void* library) {
    if (library != nullptr) ::FreeLibrary(static_cast<HMODULE>(library));
}

std::string module_path(const void* address) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module)) {
        return {};
    }
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) return narrow(std::wstring_view(name.data(), length));
        name.resize(name.size() * 2);
    }
}

namespace {

bool read_setting(HKEY root, const std::wstring& key, const std::wstring& name,
                  std::string* value) {
    DWORD type = 0;
    DWORD size = 0;
    constexpr DWORD kTypes = RRF_RT_REG_SZ | RRF_RT_REG_DWORD;
    if (::RegGetValueW(root, key.c_str(), name.c_str(), kTypes, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegGetValueW(root, key.c_str(), name.c_str(), kTypes, &type, data.data(), &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    if (type == REG_DWORD) {
        DWORD number = 0;
        std::memcpy(&number, data.data(), sizeof number);
        *value = std::to_string(number);
    } else {
        *value = narrow(std::wstring_view(data.c_str()));
    }
    return true;
}

}  // namespace

bool stored_setting(std::string_view key, std::string_view name, std::string* value) {
    const std::wstring wide_key = wide(key);
    const std::wstring wide_name = wide(name);
    return read_setting(HKEY_CURRENT_USER, wide_key, wide_name, value) ||
           read_setting(HKEY_LOCAL_MACHINE, wide_key, wide_name, value);
}

std::string environment(const char* name) {
    const std::wstring key = wide(name);
    const DWORD size = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(key.c_str(), value.data(), size);
    return length < size ? narrow(std::wstring_view(value.data(), length)) : std::string();
}

// Through the C runtime, which passes it on to the system's environment block:
// getenv reads the runtime's copy, GetEnvironmentVariableW the system's.
int set_environment(const char* name, const char* value) {
    const std::wstring key = wide(name);
    const std::wstring text = value != nullptr ? wide(value) : std::wstring();
    return ::_wputenv_s(key.c_str(), text.c_str());
}

bool is_terminal(int descriptor) {
    return ::_isatty(descriptor) != 0;
}

namespace {
void (*interrupt_handler)() = nullptr;

// Runs on a thread of the console's own; the handler only sets flags.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT || interrupt_handler == nullptr) return FALSE;
    interrupt_handler();
    return TRUE;
}
}  // namespace

void on_interrupt(void (*handler)()) {
    interrupt_handler = handler;
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void end_by_interrupt() {
    // The status a console program ended by Ctrl-C reports.
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

std::uint64_t peak_resident_bytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<std::uint64_t>(counters.PeakWorkingSetSize);
}

std::uint64_t private_resident_bytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    auto* plain = reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters);
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), plain, sizeof counters)) return 0;
    return static_cast<std::uint64_t>(counters.PrivateUsage);
}

}  // namespace platform
