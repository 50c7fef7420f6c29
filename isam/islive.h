// Locks on a file set for programs that read or replace its files outside
// the record operations (the checker and the rebuild). They take the same
// lock-file ranges as every opener (see islock.h), through a lock file
// descriptor of their own:
//   shared:    the open byte of a lock id drawn as any opener draws one, and
//              for each read the shared index byte, so writers wait for one
//              read at most and an exclusive holder keeps them out;
//   exclusive: the whole open region and the whole index region, which no
//              one can have while any other opener holds its open byte.
// The locks go when the holder ends: closing the descriptor drops them all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "isam/isfile.h"

namespace isam {

// A descriptor closed when the scope ends.
struct FileHold {
    platform::File fd = platform::kNoFile;
    FileHold() = default;
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;
    ~FileHold();
};

struct SetLock {
    IsamFile holder;  // only its lock descriptor, lock id and lock state
    SetLock() = default;
    SetLock(const SetLock&) = delete;
    SetLock& operator=(const SetLock&) = delete;
    ~SetLock();
};

// Opens name + ".lck" (created when missing) and takes the shared open lock.
// 0, 113 when another program has the set to itself (for a second), or a
// system error number.
int hold_shared(SetLock& lock, const std::string& name);
// Runs read under the shared index lock; 0 or the error number of a failed lock.
int read_locked(SetLock& lock, const std::function<void()>& read);
// Takes the exclusive open and index regions, trying for up to wait_ms
// milliseconds; 0, 113 when other openers stay, or a system error number.
int hold_exclusive(SetLock& lock, const std::string& name, int wait_ms);

// A copy of a file set's files as they stood between two writes.
struct SetCopy {
    std::vector<std::uint8_t> index;
    std::vector<std::uint8_t> data;
    bool has_data = false;  // the dictionary gives a record length
    int index_error = 0;    // a system error number when a file cannot be read
    int data_error = 0;
};

using CopyProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Copies name + ".idx" and, when it has data records, name + ".dat", a
// chunk at a time, each chunk under the shared index lock (lock may be
// nullptr: no locking), so a writer waits for one chunk at most. With
// one_hold the lock is held for the whole copy instead. False when another
// program changed the files between two chunks (the change counter moved):
// the copy is then not one state of the files.
bool copy_set(const std::string& name, SetLock* lock, bool one_hold, const CopyProgress& progress,
              SetCopy* out);

}  // namespace isam
