// The engine's frame: the open-file handle (IsamFile) with all per-open
// state, the process-wide OpenFileTable whose slot numbers are the isfd
// values, the SharedFile that all handles of one base name share inside the
// process, the operation frame with its entry check and error trap, the error
// exit, and the two diagnostic reports (internal check, crash) with their
// installable report hook.
//
// The error exit is a thrown IsamError caught only by run_operation (the
// operation boundary). Locks are held through RAII holds, so unwinding to the
// boundary releases exactly the levels the abandoned operation took.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "isam/isdict.h"
#include "isam/ispath.h"
#include "platform/platform.h"

namespace isam {

// Open-mode bits kept in IsamFile::mode.
inline constexpr std::uint32_t kAccessMask = 0x0003;
inline constexpr std::uint32_t kAccessInput = 0;
inline constexpr std::uint32_t kAccessOutput = 1;
inline constexpr std::uint32_t kLockingBits = 0x0F00;
inline constexpr std::uint32_t kManualLocking = 0x0400;
inline constexpr std::uint32_t kVariableRequest = 0x8000;
inline constexpr std::uint32_t kVariableLength = 0x0010;
inline constexpr std::uint32_t kKeyMaskMode = 0x0080;
inline constexpr std::uint32_t kCompressedMode = 0x0030;
inline constexpr std::uint32_t kCompressedBit = 0x0020;

// IsamFile::state bits.
inline constexpr std::uint16_t kStateNoPrimary = 0x01;
inline constexpr std::uint16_t kStateNextIsCurrent = 0x02;
inline constexpr std::uint16_t kStatePrevIsCurrent = 0x04;
inline constexpr std::uint16_t kStateNoReuse = 0x10;
inline constexpr std::uint16_t kStateNoCurrent = 0x40;

// Engine error numbers used inside the engine (isam.h has the public names).
inline constexpr int kErrDuplicate = 100;
inline constexpr int kErrNotOpen = 101;
inline constexpr int kErrBadArgument = 102;
inline constexpr int kErrBadKey = 103;
inline constexpr int kErrBadFile = 105;
inline constexpr int kErrLocked = 107;
inline constexpr int kErrEndOfFile = 110;
inline constexpr int kErrNoRecord = 111;
inline constexpr int kErrNoCurrent = 112;
inline constexpr int kErrFileLocked = 113;
inline constexpr int kErrTooLong = 132;

enum class OperationKind : std::uint32_t {
    kNone = 0,
    kOpenClose = 1,
    kPosition = 2,
    kRead = 3,
    kWrite = 4,
};

// A re-entrant OS critical section with the number of levels the engine holds.
struct Section {
    std::unique_ptr<platform::CriticalSection, void (*)(platform::CriticalSection*)> lock{nullptr,
                                                                                          nullptr};
    int depth = 0;
};

void make_section(Section& section);
void enter(Section& section);
// Has no effect without a matching enter (the depth guards it).
void leave(Section& section);

// Holds one level of a section for a scope.
struct SectionHold {
    explicit SectionHold(Section& section) : held(section) { enter(held); }
    ~SectionHold() { leave(held); }
    SectionHold(const SectionHold&) = delete;
    SectionHold& operator=(const SectionHold&) = delete;
    Section& held;
};

struct SharedFile {
    Section io;          // each transfer and lock call on the shared descriptors
    Section lock_table;  // the in-process record-lock check
    // Index locks taken by this process's handles (under io): locks on shared
    // descriptors do not exclude each other, so readers and a writer inside
    // the process are kept apart here.
    int index_readers = 0;
    bool index_writer = false;
    // Set once the first handle has opened the files and taken the open lock;
    // until then (or after that open failed) no other handle may share them.
    bool files_open = false;
    // Read-only mappings of the index and the data file (under io); a file
    // whose mapping failed is read with system calls from then on.
    std::array<platform::Mapping, 2> maps{};
    std::array<bool, 2> unmappable{};
};

// Free list of index nodes (kind 1) or data record numbers (kind 2).
struct FreeList {
    std::vector<std::uint8_t> buffer;  // the head list node, node-size bytes once used
    std::uint8_t state = 0;            // 0 not loaded, 1 clean, 2 changed
    std::uint32_t head = 0;
    std::uint32_t highest = 0;
    std::uint32_t fill = 0;
};

// A fragment or free-list node changed by the running operation, written at its end.
struct PendingNode {
    std::uint32_t node = 0;
    std::vector<std::uint8_t> buffer;
};

struct FragmentState {
    bool prepared = false;
    std::vector<std::uint8_t> buffer;  // one fragment node
    std::array<std::uint32_t, 5> heads{};
    bool reload = false;
    std::vector<std::uint8_t> scratch;  // compressed tails
};

inline constexpr std::size_t kAuditCopySize = 69;

struct IsamFile {
    std::string name;
    std::uint32_t mode = 0;
    std::uint16_t state = 0;
    platform::File data_fd = platform::kNoFile;
    std::uint32_t record_length = 0;
    std::uint32_t slot_size = 0;
    std::uint32_t max_length = 0;
    platform::File index_fd = platform::kNoFile;
    std::uint32_t node_size = 0;
    std::uint32_t serial_width = 0;
    std::uint32_t key_count = 0;
    std::uint32_t current_key = 0;
    platform::File lock_fd = platform::kNoFile;
    std::uint32_t lock_id = 0;
    std::uint32_t key_node = 0;
    std::uint32_t change_count = 0;
    std::uint32_t unique_id = 0;
    std::uint16_t file_flags = 0;
    std::vector<KeyCursor> cursors;
    std::vector<std::uint32_t> start_lengths;  // per cursor: key bytes searches by key compare
    FreeList node_free;
    FreeList record_free;
    std::vector<std::uint32_t> record_locks;  // 0 = free entry
    std::uint8_t lock_state = 0;
    std::uint32_t slot = 0;  // OpenFileTable slot + 1, 0 while not registered
    std::uint32_t audit_node = 0;
    std::array<std::uint8_t, kAuditCopySize> audit_copy{};
    platform::File audit_fd = platform::kNoFile;
    std::vector<std::uint8_t> audit_pending;  // records of the running operation
    FragmentState fragments;
    std::vector<PendingNode> held_nodes;
    std::uint32_t key_mask = 0;
    std::vector<std::uint8_t> dictionary;
    std::vector<std::uint8_t> record;
    std::vector<std::uint8_t> batch_slots;  // consecutive slots of a batch read, kept for the next
    OperationKind operation = OperationKind::kNone;
    std::int32_t record_number = 0;
    std::uint32_t current_length = 0;
    std::int32_t error_number = 0;
    std::uint32_t extra_error = 0;
    std::uint32_t physical_position = 0;
    SharedFile* shared = nullptr;
};

// The error exit's payload; thrown only by error_exit, caught only by run_operation.
struct IsamError {
    int error;
    std::uint32_t extra;
};

[[noreturn]] void error_exit(IsamFile& file, int error, std::uint32_t extra = 0);

// Formats "fatal isam error %s(%d)" and hands it to the report hook.
void check_report(const char* module, int number);
// Reports, then stops the operation with error 105.
[[noreturn]] void check_failed(IsamFile& file, const char* module, int number);

using ReportHook = void (*)(const char* text);
void set_report_hook(ReportHook hook);

// The work of one operation; it leaves through error_exit on failure.
using OperationWork = void (*)(IsamFile& file, void* context);

// Clears the handle's error and refuses (102) an operation of a kind the
// file's access mode does not allow.
bool entry_check(IsamFile& file, OperationKind kind);

// Entry check, error trap, index lock and refresh, the work, release. False
// when it failed; the error number is then in the handle and in errno.
bool run_operation(IsamFile& file, OperationKind kind, OperationWork work, void* context);

template <class Work>
bool run(IsamFile& file, OperationKind kind, Work&& work) {
    using Body = std::remove_reference_t<Work>;
    return run_operation(
        file, kind, [](IsamFile& f, void* c) { (*static_cast<Body*>(c))(f); }, &work);
}

struct TableSlot {
    std::unique_ptr<IsamFile> file;
    std::shared_ptr<SharedFile> shared;
};

struct OpenFileTable {
    Section lock;
    std::vector<TableSlot> slots;
};

// The process-wide table; initialise creates its lock once.
OpenFileTable& open_file_table();
void initialise();
// The handle in slot isfd, or nullptr; under the table lock.
IsamFile* look_up(std::int32_t isfd);

}  // namespace isam
