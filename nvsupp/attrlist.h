// Attribute lists: keyword and value pairs in the order they were added. A list
// and its texts belong to the memory handle that made the list; changing a
// value leaves the old text alive until that handle is released, so a value
// pointer once handed out never dangles before then. Keywords match without
// regard to case; when a keyword occurs more than once, the first pair is the
// one that lookups and changes see.
#pragma once

#include <string_view>
#include <vector>

#include "support/support.h"

namespace nvsupp {

struct AttrPair {
    const char* keyword;  // owned by the list's memory handle
    const char* value;
};

}  // namespace nvsupp

struct NvAttrList {
    NvMemory* mem = nullptr;
    std::vector<nvsupp::AttrPair> pairs;
};
