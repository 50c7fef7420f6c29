// The operating-system layer: files, byte-range locks, path text, locks,
// clock and shared libraries. Nothing outside platform/ includes an OS header.
//
// Conventions:
//  1. Calls that can fail return 0 on success or the raw system error number
//     (an errno value on POSIX; on Windows the errno value nearest the Win32
//     error); there is no other error channel.
//  2. A File is an opaque signed 32-bit number, kNoFile (-1) when not open, so
//     engine records can keep it in the 32-bit descriptor fields they own.
//  3. Paths may use '\' as a directory separator; every call that opens a file
//     turns it into the native separator first.
//  4. Every read, write, lock and open goes through the fault seam, so a test
//     can make the N-th call of a kind fail with a chosen error number. The
//     seam counts system call attempts: a retry after EINTR and each further
//     transfer of a partial read or write is one more call, and a read that
//     stops short at end of file has made one extra call that returned 0.
//     try_lock is a lock call and unlock an unlock call; close, size, stat and
//     remove are not counted and cannot be failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

using File = std::int32_t;
inline constexpr File kNoFile = -1;

enum class OpenMode {
    kReadOnly,         // existing file only
    kReadWrite,        // existing file only
    kCreateReadWrite,  // created (mode 0666 before umask) when missing
    kAppend,           // created when missing; every write goes to the end
    kAppendPrivate,    // as kAppend, but a new file is readable by its owner only
};

int open_file(std::string_view path, OpenMode mode, File* out);
int close_file(File file);

// Reads up to count bytes at offset; *done receives the bytes read (short at
// end of file). EINTR is retried.
int read_at(File file, std::uint64_t offset, void* buffer, std::size_t count, std::size_t* done);
// Writes all count bytes at offset (or at the end for an append-mode file).
int write_at(File file, std::uint64_t offset, const void* buffer, std::size_t count);
int file_size(File file, std::uint64_t* size);

// A read-only shared mapping of a file, so reads need no system call. What
// write_at writes through any descriptor of the file is what the mapping
// shows. length is the file's size when last looked at; capacity the bytes
// mapped, room for the file to grow into.
struct Mapping {
    const std::uint8_t* base = nullptr;
    std::uint64_t length = 0;
    std::uint64_t capacity = 0;
};
// Looks at the file's size again and maps it, with room to grow, when it has
// grown past the capacity. An empty file maps nothing.
int map_file(File file, Mapping* mapping);
void unmap_file(Mapping* mapping);
// Copies [offset, offset + count) of the mapped file, which must lie within
// length. Counted by the fault seam as a read. EFAULT when the bytes are no
// longer there (another program shortened the file since its size was
// taken): the access is caught, the process goes on.
int read_mapped(const Mapping& mapping, std::uint64_t offset, void* buffer, std::size_t count);
// Modification time in seconds since the epoch, by path.
int modification_time(std::string_view path, std::int64_t* seconds);
bool file_exists(std::string_view path);
// Whole file as text (for configuration and definition files).
int read_text_file(std::string_view path, std::string* out);
int remove_file(std::string_view path);
// Puts from in the place of to in one step: a program opening to finds either
// the old file or the new one, never a part of either.
int rename_file(std::string_view from, std::string_view to);
// Whether the open file is still the one the path names (false when the path
// names another file or none, as after a rename over it).
bool same_file(File file, std::string_view path);

// Non-blocking exclusive lock of [offset, offset + length) held by this open
// File, not by the process: two Files on one path conflict even inside one
// process, and closing one File leaves the other's locks alone. Offsets go up
// to 0x7FFFFFFF; a length of 0 is EINVAL. Returns 0, or EAGAIN when someone
// else holds part of the range. Locks through one File do not stack: locking a
// range it already holds succeeds, and one unlock frees it.
int try_lock(File file, std::uint32_t offset, std::uint32_t length);
int unlock(File file, std::uint32_t offset, std::uint32_t length);

// Path text.
std::string native_path(std::string_view path);  // '\' becomes '/' on POSIX
std::string short_path(std::string_view path);   // identity on POSIX

// Re-entrant lock (a critical section). Not copyable; enter/leave pair on one thread.
struct CriticalSection;
std::unique_ptr<CriticalSection, void (*)(CriticalSection*)> make_critical_section();
void enter(CriticalSection& section);
void leave(CriticalSection& section);

// Unnamed mutex: wait blocks until it is free and takes it; release frees it,
// also from a thread other than the one that took it.
struct Mutex;
std::unique_ptr<Mutex, void (*)(Mutex*)> make_mutex();
void wait(Mutex& mutex);
void release(Mutex& mutex);

std::int64_t now_seconds();
void sleep_milliseconds(int milliseconds);

// The file name of the shared library called name: "libNAME.so" on POSIX,
// "NAME.dll" on Windows.
std::string library_file_name(std::string_view name);
// The ODBC installer's library: unixODBC's libodbcinst.so.2, or odbccp32.dll.
const char* odbc_installer_library();

// Shared libraries by name; nullptr when absent.
void* load_library(std::string_view name);
void* find_symbol(void* library, const char* name);
void unload_library(void* library);
// Path of the shared library or program that holds address; empty when unknown.
std::string module_path(const void* address);

// A value of the system's configuration store under key (a path such as
// "SOFTWARE\Norvale Orvo III\Configuration\Orvo SQI"): on Windows the
// registry, the current user's value before the machine-wide one, text or a
// 32-bit number (as decimal text). False when there is none; POSIX keeps no
// such store.
bool stored_setting(std::string_view key, std::string_view name, std::string* value);

// Process environment and terminal.
std::string environment(const char* name);  // empty when unset
// Sets name to value for this process (and what it starts); nullptr removes it.
int set_environment(const char* name, const char* value);
bool is_terminal(int descriptor);  // 0 standard input, 1 output, 2 error
// Runs handler (on the interrupted thread, as a signal handler: it may only
// set flags and call what is safe there) when the user presses the interrupt
// key (Ctrl-C). A read from the terminal it interrupts fails instead of
// going on.
void on_interrupt(void (*handler)());
// From inside the handler: end the process as the interrupt key does by default.
void end_by_interrupt();
// The most memory the process has held resident so far, in bytes.
std::uint64_t peak_resident_bytes();
// The memory resident now that no file backs (heap, stacks: not the pages of
// mapped files), in bytes; 0 when the system does not tell.
std::uint64_t private_resident_bytes();

// Fault seam. fail_call(kind, n, error) makes the n-th call of that kind from
// now on (1 = the next one) fail with error; with sticky it and every later
// call fail. clear_faults() disarms everything. Unarmed, the seam costs one
// load and compare per call; counting starts with the first fail_call or
// clear_faults.
enum class CallKind { kOpen, kRead, kWrite, kLock, kUnlock, kCount };
void fail_call(CallKind kind, int n, int error, bool sticky = false);
// Runs hook on the calling thread right before the n-th call of that kind from
// now on (1 = the next one), so a test can pause a thread between two steps.
// One hook per kind; clear_faults() disarms it.
void on_call(CallKind kind, int n, std::function<void()> hook);
void clear_faults();
// Calls of a kind made since the last clear_faults(), so a test can fail each in turn.
int calls_made(CallKind kind);

}  // namespace platform
