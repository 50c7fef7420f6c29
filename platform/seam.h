// The fault seam's state: per-kind call counters and one armed fault per kind.
// Internal to platform/; tests reach it through fail_call, clear_faults and
// calls_made in platform.h.
#pragma once

#include <atomic>

#include "platform/platform.h"

namespace platform::seam {

// Off until a test first arms or clears the seam; production never pays more
// than this one load and compare per system call.
extern std::atomic<bool> watching;

int take_slow(CallKind kind);

// Counts one system call of the kind and returns the error number to fail it
// with, or 0 to make the real call.
inline int take(CallKind kind) {
    if (!watching.load(std::memory_order_relaxed)) return 0;
    return take_slow(kind);
}

}  // namespace platform::seam
