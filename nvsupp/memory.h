// Memory handles: an arena that owns every attribute list and every text made
// under it, so that releasing the handle frees them all at once. Nothing made
// under a handle is freed before the handle itself is released, which keeps
// every text pointer handed out valid until then.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "support/support.h"

struct NvMemory {
    std::vector<std::unique_ptr<char[]>> texts;
    std::vector<std::unique_ptr<NvAttrList>> lists;
    ~NvMemory();  // where NvAttrList is complete
};

namespace nvsupp {

// A zero-terminated copy of text owned by mem.
const char* keep_text(NvMemory& mem, std::string_view text);

// A new empty attribute list owned by mem.
NvAttrList* new_list(NvMemory& mem);

// Results of the calls that return int.
constexpr int kOk = 0;
constexpr int kFailed = -1;

// Runs fn, turning any exception into the failed result: nothing thrown may
// cross the library's C boundary.
template <typename Result, typename Fn>
Result guarded(Result failed, Fn&& fn) noexcept {
    try {
        return fn();
    } catch (...) {
        return failed;
    }
}

}  // namespace nvsupp
