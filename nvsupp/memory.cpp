/*
 * Creates and releases memory handles and puts texts and lists under them. Lists and texts are
 * held through pointers, so the addresses handed out stay the same when the vectors grow.
 */
#include "nvsupp/memory.h"

#include <cstring>

#include "nvsupp/attrlist.h"

NvMemory::~NvMemory() = default;

namespace nvsupp {

const char* keep_text(NvMemory& mem, std::string_view text) {
    auto copy = std::make_unique_for_overwrite<char[]>(text.size() + 1);
    if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    mem.texts.push_back(std::move(copy));
    return mem.texts.back().get();
}

NvAttrList* new_list(NvMemory& mem) {
    auto list = std::make_unique<NvAttrList>();
    // The list remembers its handle, so code given just the list can reach the arena.
    list->mem = &mem;
    mem.lists.push_back(std::move(list));
    return mem.lists.back().get();
}

}  // namespace nvsupp

extern "C" {

NvMemory* nv_mem_alloc_handle(int /*flags*/) {
    return nvsupp::guarded<NvMemory*>(nullptr, [] { return new NvMemory(); });
}

void nv_mem_release_handle(NvMemory* mem) {
    delete mem;
}

}  // extern "C"
