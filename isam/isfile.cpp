/*
 * Carries an operation from access check to result: run_operation takes the index lock, refreshes
 * the handle, calls the work and releases the lock. A failure below it arrives as a thrown
 * IsamError or bad_alloc and goes through abandon, so callers see only false plus the error number
 * in the handle and errno. Sections count their levels so that an unmatched leave is harmless, and
 * the handle table is reached through such a section.
 */
#include "isam/isfile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>

#include "isam/islock.h"
#include "isam/ispath.h"
#include "isam/isrefresh.h"

namespace isam {

namespace {

std::atomic<ReportHook> report_hook{nullptr};

void report(const char* text) {
    if (ReportHook hook = report_hook.load()) hook(text);
}

// Only reads and writes depend on the access bits. Mode 0x8002 masks to 2 and allows both, while a
// handle opened for output may still position.
bool access_allows(std::uint32_t mode, OperationKind kind) {
    std::uint32_t access = mode & kAccessMask;
    if (kind == OperationKind::kRead) return access != kAccessOutput;
    if (kind == OperationKind::kWrite) return access != kAccessInput;
    return true;
}

// Runs one cleanup step of the error exit; a failure inside it was already
// reported as a crash (no operation is recorded any more) and is dropped.
template <class Step>
void cleanup_step(Step&& step) {
    try {
        step();
    } catch (const IsamError&) {
    }
}

// Forgets everything an abandoned write-type operation changed but did not write.
void forget_unwritten(IsamFile& file) {
    cleanup_step([&] { discard_unwritten(file); });
}

// The error is stored twice because a cleanup step that fails goes through error_exit and
// overwrites it; the caller must see the first failure. Unwritten changes are dropped while the
// index lock is still held.
void abandon(IsamFile& file, OperationKind kind, const IsamError& failure) {
    file.operation = OperationKind::kNone;
    file.error_number = failure.error;
    file.extra_error = failure.extra;
    if (kind == OperationKind::kWrite) forget_unwritten(file);
    cleanup_step([&] { release_index_lock(file); });
    file.error_number = failure.error;
    file.extra_error = failure.extra;
    errno = failure.error;
}

}  // namespace

void make_section(Section& section) {
    section.lock = platform::make_critical_section();
    section.depth = 0;
}

void enter(Section& section) {
    platform::enter(*section.lock);
    ++section.depth;
}

// Entering first makes the depth safe to read. From depth 1 the OS lock goes to two levels and
// back to none; at depth 0 only the level taken here is undone.
void leave(Section& section) {
    platform::enter(*section.lock);
    if (section.depth > 0) {
        platform::leave(*section.lock);
        --section.depth;
    }
    platform::leave(*section.lock);
}

void set_report_hook(ReportHook hook) {
    report_hook.store(hook);
}

void check_report(const char* module, int number) {
    char text[256];
    std::snprintf(text, sizeof text, "fatal isam error %s(%d)", module, number);
    report(text);
}

void check_failed(IsamFile& file, const char* module, int number) {
    check_report(module, number);
    error_exit(file, kErrBadFile);
}

void error_exit(IsamFile& file, int error, std::uint32_t extra) {
    if (file.operation == OperationKind::kNone) {
        char text[256];
        // Shows the earlier error still in the handle, so this must run before the new one is
        // stored.
        std::snprintf(text, sizeof text, "isam crash [%d/%x]", static_cast<int>(file.error_number),
                      static_cast<unsigned>(file.extra_error));
        report(text);
    }
    file.error_number = error;
    file.extra_error = extra;
    errno = error;
    throw IsamError{error, extra};
}

bool entry_check(IsamFile& file, OperationKind kind) {
    file.error_number = 0;
    file.extra_error = 0;
    if (access_allows(file.mode, kind)) return true;
    file.error_number = kErrBadArgument;
    errno = kErrBadArgument;
    return false;
}

bool run_operation(IsamFile& file, OperationKind kind, OperationWork work, void* context) {
    if (!entry_check(file, kind)) return false;
    file.operation = kind;
    try {
        if (kind == OperationKind::kRead || kind == OperationKind::kPosition) {
            lock_index_shared(file);
            refresh(file);
        } else if (kind == OperationKind::kWrite) {
            // The lock comes before the refresh, so that no other opener can change the index
            // between the refresh and the work.
            lock_index_exclusive(file);
            refresh(file);
        }
        work(file, context);
        release_index_lock(file);
        return true;
    } catch (const IsamError& failure) {
        abandon(file, kind, failure);
        return false;
    } catch (const std::bad_alloc&) {
        // Running out of memory leaves the operation like any other failure:
        // locks released, unwritten changes dropped.
        abandon(file, kind, IsamError{ENOMEM, 0});
        return false;
    }
}

OpenFileTable& open_file_table() {
    static OpenFileTable table;
    return table;
}

void initialise() {
    // Created once: a later call must not disturb a lock another thread may hold.
    static const bool created = [] {
        make_section(open_file_table().lock);
        return true;
    }();
    (void)created;
}

IsamFile* look_up(std::int32_t isfd) {
    OpenFileTable& table = open_file_table();
    initialise();
    // The lock must exist before it is entered, hence initialise above. The hold ends on return,
    // and the table keeps ownership of the handle.
    SectionHold hold(table.lock);
    if (isfd < 0 || static_cast<std::size_t>(isfd) >= table.slots.size()) return nullptr;
    return table.slots[static_cast<std::size_t>(isfd)].file.get();
}

}  // namespace isam
