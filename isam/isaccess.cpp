// The access layer: isfd numbers to handles, one engine operation per call,
// and the process-wide last-result values. No exception leaves it.
#include <cerrno>
#include <new>

#include "isam/isam.h"
#include "isam/isbatch.h"
#include "isam/isfile.h"
#include "isam/isopen.h"
#include "isam/isread.h"
#include "isam/iswrite.h"

namespace {

// One copy per thread, so a call on another thread cannot change a result between a call and the
// reading of its error. isam.h reaches both values through the location functions below.
thread_local std::int32_t last_recnum = 0;
thread_local std::int32_t last_error = 0;

using isam::IsamFile;

// Runs an operation on the handle of isfd and publishes its results.
template <class Operation>
int on_file(int isfd, Operation&& operation) {
    IsamFile* file = isam::look_up(isfd);
    // With no handle there is no per-file error number, so the reason goes to the thread's value
    // alone, and isam_last_recnum keeps what the last call left there.
    if (!file) {
        isam_last_error = isam::kErrNotOpen;
        return -1;
    }
    isam_last_error = 0;
    bool ok;
    try {
        ok = operation(*file);
    } catch (const std::bad_alloc&) {
        // Memory failure becomes an ordinary error number here, because an exception must not
        // cross the C interface.
        file->error_number = ENOMEM;
        ok = false;
    }
    // Published after success and failure alike, so the thread's values match those of the file
    // the call was made on.
    isam_last_recnum = file->record_number;
    isam_last_error = file->error_number;
    return ok ? 0 : -1;
}

}  // namespace

extern "C" {

int32_t* isam_last_recnum_location(void) {
    return &last_recnum;
}

int32_t* isam_last_error_location(void) {
    return &last_error;
}

void isam_init(void) {
    isam::initialise();
}

int isam_open(const char* base_name, int32_t mode) {
    IsamFile* file = nullptr;
    try {
        // A null name is passed on as an empty one, since the name may be turned into a string.
        file = isam::open_isam_file(base_name ? base_name : "", mode);
    } catch (const std::bad_alloc&) {
        // file is still null here, so the failure path below picks the number up from errno like
        // any other open error.
        errno = ENOMEM;
    }
    if (!file) {
        isam_last_error = errno;
        return -1;
    }
    isam_last_recnum = file->record_number;
    // Slots count from 1 and isfds from 0: slot 1 is isfd 0, which leaves -1 free to mean failure.
    return static_cast<int>(file->slot - 1);
}

int isam_close(int isfd) {
    IsamFile* file = isam::look_up(isfd);
    if (!file) {
        isam_last_error = isam::kErrNotOpen;
        return -1;
    }
    isam_last_error = 0;
    bool ok = false;
    try {
        ok = isam::close_isam_file(file);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    }
    isam_last_error = errno;
    return ok ? 0 : -1;
}

int isam_start(int isfd, const KeyDescriptor* key, int32_t key_length, void* record, int32_t mode) {
    return on_file(isfd, [&](IsamFile& f) {
        return isam::start_file(f, key, key_length, static_cast<const uint8_t*>(record), mode);
    });
}

int isam_goto(int isfd, int32_t record_number) {
    return on_file(isfd, [&](IsamFile& f) { return isam::position_record(f, record_number); });
}

int isam_read(int isfd, void* record, int32_t mode) {
    return on_file(isfd, [&](IsamFile& f) {
        return isam::read_record(f, static_cast<uint8_t*>(record), static_cast<uint32_t>(mode));
    });
}

int isam_read_batch(int isfd, void* records, int32_t record_size, int32_t* record_numbers,
                    int32_t count, int32_t mode) {
    // Declared outside the operation because on_file hands back only 0 or -1; the count travels
    // through this variable.
    std::uint32_t done = 0;
    int result = on_file(isfd, [&](IsamFile& f) {
        // Must come before the casts: a count of -1 would turn into 4294967295 and pass as a huge
        // batch. The check sits inside on_file so that the error also lands in the file's own
        // number.
        if (record_size < 0 || count < 0) {
            f.error_number = isam::kErrBadArgument;
            return false;
        }
        return isam::read_batch(f, static_cast<std::uint8_t*>(records),
                                static_cast<std::uint32_t>(record_size), record_numbers,
                                static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(mode),
                                &done);
    });
    return result == 0 ? static_cast<int>(done) : -1;
}

int isam_write(int isfd, const void* record) {
    return on_file(isfd, [&](IsamFile& f) {
        return isam::write_record(f, static_cast<const uint8_t*>(record));
    });
}

int isam_rewrite(int isfd, const void* record) {
    return on_file(isfd, [&](IsamFile& f) {
        return isam::rewrite_record(f, static_cast<const uint8_t*>(record));
    });
}

int isam_delete(int isfd) {
    return on_file(isfd, [](IsamFile& f) { return isam::delete_record(f); });
}

int isam_release(int isfd) {
    return on_file(isfd, [](IsamFile& f) { return isam::release_locks(f); });
}

int isam_unlock(int isfd) {
    return on_file(isfd, [](IsamFile& f) { return isam::unlock_current(f); });
}

int isam_keyinfo(int isfd, void* buffer, int32_t number) {
    return on_file(isfd, [&](IsamFile& f) { return isam::key_info(f, buffer, number); });
}

const int32_t* isam_recnum_of(int isfd) {
    IsamFile* file = isam::look_up(isfd);
    // An isfd that is not open yields the address of the calling thread's value, so the caller can
    // read through the result without a null check.
    return file ? &file->record_number : &isam_last_recnum;
}

const int32_t* isam_error_of(int isfd) {
    IsamFile* file = isam::look_up(isfd);
    return file ? &file->error_number : &isam_last_error;
}

}  // extern "C"
