/*
 * Locks a file set from outside the record operations and copies its files into memory. A SetLock
 * opens the set's lock file and then takes either the shared or the exclusive hold; copy_set
 * expects a lock it is given to be open already. The copy notes the change counter and file sizes
 * first, then compares the counter again before each chunk, and stops once it has moved. Lock
 * failures inside run come back as the holder's error number.
 */
#include "isam/islive.h"

#include <algorithm>

#include "isam/isbytes.h"
#include "isam/isdict.h"
#include "isam/islock.h"
#include "isam/issystem.h"
#include "platform/platform.h"

namespace isam {
namespace {

constexpr int kRetryMilliseconds = 10;
constexpr int kSharedWaitMilliseconds = 1000;
// Bounds how much is read under one hold of the index lock, and so how long a writer waits.
constexpr std::size_t kCopyChunk = 1 << 20;

// One file being copied: its size as the first locked look saw it.
struct Source {
    FileHold file;
    std::uint64_t size = 0;
    // Not owned. Its size is also the progress of the copy: the next chunk starts at that offset.
    std::vector<std::uint8_t>* out = nullptr;
};

// The change counter, or 0 when the dictionary is too short to hold one.
std::uint32_t change_counter(const FileHold& index) {
    std::uint8_t bytes[4] = {};
    std::size_t done = 0;
    platform::read_at(index.fd, kDictChangeCounter, bytes, sizeof bytes, &done);
    return done == sizeof bytes ? load4(bytes) : 0;
}

// The first look: which files there are and how long they are.
void measure(const std::string& name, Source& index, Source& data, SetCopy* out) {
    platform::file_size(index.file.fd, &index.size);
    std::uint8_t length[2] = {};
    std::size_t done = 0;
    platform::read_at(index.file.fd, kDictRecordLength, length, sizeof length, &done);
    // A record length of 0 means an index-only set: the data source then keeps no descriptor and
    // copy_set passes over it.
    out->has_data = done == sizeof length && load2u(length) != 0;
    if (!out->has_data) return;
    out->data_error =
        platform::open_file(name + ".dat", platform::OpenMode::kReadOnly, &data.file.fd);
    if (out->data_error == 0) out->data_error = platform::file_size(data.file.fd, &data.size);
}

// Copies the next chunk of source; 0 or a system error number.
int copy_chunk(Source& source) {
    std::size_t at = source.out->size();
    // The last chunk is what remains: 2,500,000 bytes are read as 1,048,576 twice and then
    // 402,848.
    std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, source.size - at));
    source.out->resize(at + count);
    std::size_t done = 0;
    int error = platform::read_at(source.file.fd, at, source.out->data() + at, count, &done);
    // A file is never shortened; a short read means it was, and ends the copy there.
    source.out->resize(at + done);
    // Lowering the size ends the caller's loop, which would otherwise ask for the same missing
    // bytes again and again.
    if (done < count) source.size = at + done;
    return error;
}

int open_lock_file(SetLock& lock, const std::string& name) {
    lock.holder.mode = ISAM_INOUT;
    bool done = run(lock.holder, OperationKind::kOpenClose,
                    [&](IsamFile& f) { create_kind(f, FileKind::kLock, name + ".lck"); });
    return done ? 0 : lock.holder.error_number;
}

}  // namespace

FileHold::~FileHold() {
    if (fd != platform::kNoFile) platform::close_file(fd);
}

SetLock::~SetLock() {
    if (holder.lock_fd != platform::kNoFile) platform::close_file(holder.lock_fd);
}

int hold_shared(SetLock& lock, const std::string& name) {
    if (int error = open_lock_file(lock, name)) return error;
    bool held_elsewhere = false;
    bool done = run(lock.holder, OperationKind::kOpenClose, [&](IsamFile& f) {
        // Drawing an id waits as long as someone has the set to itself; a
        // check says so instead. The counter is held only briefly by others.
        for (int waited = 0; !lock_range(f, kOpenRegion, kCounterLength, false);
             waited += kRetryMilliseconds) {
            // Gives up at the first failed try once 1000 ms of sleeps have been counted, that is
            // after 100 sleeps of 10 ms. The return leaves only the lambda, so run still succeeds
            // and the flag tells this case from a lock error.
            held_elsewhere = waited >= kSharedWaitMilliseconds;
            if (held_elsewhere) return;
            platform::sleep_milliseconds(kRetryMilliseconds);
        }
        // The counter range was only a probe. What stays held is the byte of the id that
        // take_open_lock draws.
        unlock_range(f, kOpenRegion, kCounterLength);
        take_open_lock(f);
    });
    if (!done) return lock.holder.error_number;
    return held_elsewhere ? kErrFileLocked : 0;
}

int read_locked(SetLock& lock, const std::function<void()>& read) {
    bool done = run(lock.holder, OperationKind::kOpenClose, [&](IsamFile& f) {
        lock_index_shared(f);
        read();
        release_index_lock(f);
    });
    return done ? 0 : lock.holder.error_number;
}

int hold_exclusive(SetLock& lock, const std::string& name, int wait_ms) {
    if (int error = open_lock_file(lock, name)) return error;
    bool held = false;
    bool done = run(lock.holder, OperationKind::kOpenClose, [&](IsamFile& f) {
        // Tries before looking at the time, so a wait of 0 still makes one attempt; 50 makes six
        // attempts with five sleeps between them.
        for (int waited = 0;; waited += kRetryMilliseconds) {
            held = lock_range(f, kOpenRegion, kRegionLength, false);
            if (held || waited >= wait_ms) break;
            platform::sleep_milliseconds(kRetryMilliseconds);
        }
        // Nobody else holds an open byte, so nobody can be inside an operation.
        if (held) lock_range(f, kIndexRegion, kRegionLength, true);
    });
    if (!done) return lock.holder.error_number;
    return held ? 0 : kErrFileLocked;
}

// True means only that the counter was not seen to move; it is also the result when a file cannot
// be read, so callers must look at the two error fields as well.
bool copy_set(const std::string& name, SetLock* lock, bool one_hold, const CopyProgress& progress,
              SetCopy* out) {
    *out = SetCopy{};
    Source index, data;
    index.out = &out->index;
    data.out = &out->data;
    out->index_error =
        platform::open_file(name + ".idx", platform::OpenMode::kReadOnly, &index.file.fd);
    if (out->index_error) return true;
    auto locked = [&](const std::function<void()>& read) {
        // With one_hold the caller of copy_all already has the lock. A nested read_locked would
        // release it at its end and leave the rest of the copy unprotected.
        if (lock && !one_hold) {
            read_locked(*lock, read);
        } else {
            read();
        }
    };
    bool steady = true;
    auto copy_all = [&] {
        std::uint32_t first = 0;
        locked([&] {
            // Read under the same hold as the sizes, so that both describe one state of the files.
            first = change_counter(index.file);
            measure(name, index, data, out);
        });
        std::uint64_t total = index.size + data.size;
        for (Source* source : {&index, &data}) {
            while (steady && source->file.fd != platform::kNoFile &&
                   source->out->size() < source->size) {
                int error = 0;
                locked([&] {
                    // The comparison and the read share one hold; between separate holds a writer
                    // could change the files unnoticed.
                    steady = change_counter(index.file) == first;
                    if (steady) error = copy_chunk(*source);
                });
                // An error ends the copy of this file only; the loop still goes on to the other
                // one.
                if (error) (source == &index ? out->index_error : out->data_error) = error;
                if (error) break;
                // Runs between holds, so a slow callback does not keep writers waiting, except
                // with one_hold.
                if (progress) progress(out->index.size() + out->data.size(), total);
            }
        }
    };
    if (lock && one_hold) {
        read_locked(*lock, copy_all);
    } else {
        copy_all();
    }
    return steady;
}

}  // namespace isam
