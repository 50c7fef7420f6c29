// The driver handle (SQIINFO): one per host connection object, created by
// SQIOpen and freed by SQIClose. It carries the host callback, the connection
// settings, the database list, the open-table cache, the connection mutex and
// the trace. The host sees it only as an opaque pointer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "dictionary/cache.h"
#include "dictionary/lincdb.h"
#include "driver/sqi.h"
#include "driver/trace.h"
#include "platform/platform.h"

inline constexpr std::size_t kMaxIniDirectory = 511;
inline constexpr std::size_t kMaxOverrideDirectory = 255;
inline constexpr std::size_t kMaxDatabaseName = 46;

using MutexHandle = std::unique_ptr<platform::Mutex, void (*)(platform::Mutex*)>;

struct SQIINFO {
    SqiHostHandle dbc = nullptr;   // first field of connection-level diagnostics
    SqiHostFunction hf = nullptr;  // may be null: reports are then dropped
    std::string ini_directory;     // short-path form, at most kMaxIniDirectory
    // Ispec entries, their count, the single section flag and the INI time.
    dictionary::DatabaseList databases;
    int date_format = 0;
    dictionary::Cache cache;  // the open-table cache, grows by 64 elements
    int flags = 0;
    signed char profile_visibility = 0;
    std::string override_directory;  // short-path form, at most kMaxOverrideDirectory
    std::string database_name;       // as given, at most kMaxDatabaseName
    bool definitions_changed = false;
    int max_index_columns = 0;
    MutexHandle connection_mutex{nullptr, nullptr};
    // The thread that holds the connection mutex and how often it connected,
    // so that a second connect from that thread does not wait on itself.
    std::atomic<std::thread::id> mutex_owner{};
    int mutex_depth = 0;
    driver::trace::Trace trace;
};

namespace driver {

// A new handle with its connection mutex, or nullptr when memory runs out.
std::unique_ptr<SQIINFO> new_handle(SqiHostHandle dbc, SqiHostFunction hf);

// SQIOpen and SQIClose. open_driver initialises the ISAM engine's process-wide
// state first; close_driver frees only the handle (disconnect comes before).
int open_driver(SqiHostHandle dbc, SQIINFO** dh, SqiHostFunction hf);
int close_driver(SQIINFO* dh);

// Copies at most max characters of text into field.
void assign_bounded(std::string* field, std::string_view text, std::size_t max);

}  // namespace driver
