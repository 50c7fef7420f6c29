/*
 * Builds attribute lists from connection strings or single pairs, and looks up, changes and
 * enumerates their pairs. Parsing and appending create the list on first use under the caller's
 * memory handle; from then on new texts go under the handle stored in the list. Functions
 * returning int give kOk or kFailed, except attribute_count.
 */
#include "nvsupp/attrlist.h"

#include <algorithm>

#include "nvsupp/connstr.h"
#include "nvsupp/memory.h"
#include "nvsupp/text.h"

namespace nvsupp {

namespace {

// Index of the first pair with that keyword, or -1.
int pair_index(const NvAttrList& list, std::string_view keyword) {
    auto found = std::ranges::find_if(
        list.pairs, [&](const AttrPair& pair) { return equal_nocase(pair.keyword, keyword); });
    return found == list.pairs.end() ? -1 : static_cast<int>(found - list.pairs.begin());
}

// The caller's list, made under mem when it does not exist yet.
NvAttrList* list_for_adding(NvAttrList** list, NvMemory* mem) {
    // The handle matters only when there is no list yet: without one the result stays null and the
    // caller fails, while an existing list is returned whatever mem is.
    if (*list == nullptr && mem != nullptr) *list = new_list(*mem);
    return *list;
}

void add_pair(NvAttrList& list, std::string_view keyword, std::string_view value) {
    list.pairs.push_back({keep_text(*list.mem, keyword), keep_text(*list.mem, value)});
}

}  // namespace

}  // namespace nvsupp

using nvsupp::guarded;
using nvsupp::kFailed;
using nvsupp::kOk;

extern "C" {

int parse_connection_string(NvAttrList** list, NvMemory* mem, const char* text, int length,
                            int /*reserved1*/, int /*reserved2*/) {
    return guarded(kFailed, [&] {
        std::string_view whole;
        if (list == nullptr || !nvsupp::c_text(text, length, &whole)) return kFailed;
        std::vector<nvsupp::TextPair> pairs;
        // The whole string is split into a local vector before the list is created or touched, so
        // a malformed string leaves the caller's list as it was.
        if (!nvsupp::split_connection_string(whole, &pairs)) return kFailed;
        NvAttrList* target = nvsupp::list_for_adding(list, mem);
        if (target == nullptr) return kFailed;
        target->pairs.reserve(target->pairs.size() + pairs.size());
        for (const auto& pair : pairs) nvsupp::add_pair(*target, pair.keyword, pair.value);
        return kOk;
    });
}

// A null result means the keyword is absent; a keyword with an empty value gives "" instead.
const char* get_attribute_value(const NvAttrList* list, const char* keyword) {
    if (list == nullptr || keyword == nullptr) return nullptr;
    const int index = nvsupp::pair_index(*list, keyword);
    return index < 0 ? nullptr : list->pairs[index].value;
}

// No check is made for an existing keyword: a repeated one is added at the end, where lookups keep
// finding the earlier pair. An empty value is accepted, an empty keyword is not.
int append_pair(NvAttrList** list, const char* keyword, const char* value, NvMemory* mem) {
    return guarded(kFailed, [&] {
        if (list == nullptr || keyword == nullptr || *keyword == '\0' || value == nullptr) {
            return kFailed;
        }
        NvAttrList* target = nvsupp::list_for_adding(list, mem);
        if (target == nullptr) return kFailed;
        nvsupp::add_pair(*target, keyword, value);
        return kOk;
    });
}

// Never adds a pair: an unknown keyword fails. The handle argument is unused, as the new text is
// kept under the list's own.
int modify_connection_string(NvAttrList** list, const char* keyword, const char* value,
                             NvMemory* /*mem*/) {
    return guarded(kFailed, [&] {
        if (list == nullptr || *list == nullptr || keyword == nullptr || value == nullptr) {
            return kFailed;
        }
        NvAttrList& target = **list;
        const int index = nvsupp::pair_index(target, keyword);
        if (index < 0) return kFailed;
        target.pairs[index].value = nvsupp::keep_text(*target.mem, value);
        return kOk;
    });
}

int attribute_count(const NvAttrList* list) {
    return list == nullptr ? 0 : static_cast<int>(list->pairs.size());
}

// Both outputs are set on success and neither on failure.
int attribute_at(const NvAttrList* list, int index, const char** keyword, const char** value) {
    if (list == nullptr || keyword == nullptr || value == nullptr || index < 0 ||
        index >= attribute_count(list)) {
        return kFailed;
    }
    *keyword = list->pairs[index].keyword;
    *value = list->pairs[index].value;
    return kOk;
}

}  // extern "C"
