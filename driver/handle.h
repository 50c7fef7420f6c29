// The driver handle (SQIINFO): one per host connection object, created by
// SQIOpen and freed by SQIClose. It embeds the connection state the layers
// below work on (reporting context, settings, database list, open-table
// cache) and adds what only the driver uses: the connection mutex and the
// settings it merely echoes. The host sees it only as an opaque pointer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "dictionary/cache.h"
#include "frame/sqi.h"
#include "frame/trace.h"
#include "platform/platform.h"

using MutexHandle = std::unique_ptr<platform::Mutex, void (*)(platform::Mutex*)>;

struct SQIINFO {
    // Shared with the iterators opened on it, so that an iterator the host
    // has not closed stays usable after SQIClose.
    std::shared_ptr<dictionary::ConnectionState> connection;
    int max_index_columns = 0;
    MutexHandle connection_mutex{nullptr, nullptr};
    // The thread that holds the connection mutex and how often it connected,
    // so that a second connect from that thread does not wait on itself.
    std::atomic<std::thread::id> mutex_owner{};
    int mutex_depth = 0;
};

namespace driver {

namespace trace = frame::trace;

// The reporting context of a handle; nullptr for none.
inline const frame::ReportContext* report_of(const SQIINFO* dh) {
    return dh != nullptr ? &dh->connection->report : nullptr;
}

// Reports an error code of the message table against the handle's dbc.
void report(const SQIINFO* dh, int code, std::string_view text = {});

// A new handle with its connection mutex, or nullptr when memory runs out.
std::unique_ptr<SQIINFO> new_handle(SqiHostHandle dbc, SqiHostFunction hf);

// SQIOpen and SQIClose. open_driver initialises the ISAM engine's process-wide
// state first; close_driver frees only the handle (disconnect comes before).
int open_driver(SqiHostHandle dbc, SQIINFO** dh, SqiHostFunction hf);
int close_driver(SQIINFO* dh);

// Copies at most max characters of text into field.
void assign_bounded(std::string* field, std::string_view text, std::size_t max);

}  // namespace driver
