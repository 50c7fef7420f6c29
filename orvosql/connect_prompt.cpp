/*
 * Obtains a connection string through a dialog in a library loaded at run time, then merges in the
 * attributes the dialog does not handle. The user's string is first checked, then travels whole as
 * the SQITarget1 value of an attribute list, and the dialog's answer is read back from the same
 * attribute. completed_string takes that answer as its base and the user's string as the source of
 * what is left over. The lists are built in memory handles that unique_ptr releases on every
 * return.
 */
#include "orvosql/connect_prompt.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string_view>

#include "host/library.h"
#include "platform/platform.h"

namespace orvosql {

namespace {

constexpr int kZeroTerminated = -3;

// The keys the dialog shows and writes back, and DSN, which only names a
// data source.
constexpr std::array<std::string_view, 8> kDialogKeys = {
    "INI", "DATE", "PROFILEVIS", "FLAGS", "OVERRIDE", "DBNAME", "MAXIDX", "DSN"};

// Compares in upper case, so ini and INI are the same key; the cast to unsigned char is needed
// because toupper is undefined for negative values.
bool dialog_key(std::string_view keyword) {
    std::string upper;
    for (char c : keyword) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::ranges::find(kDialogKeys, upper) != kDialogKeys.end();
}

using Memory = std::unique_ptr<NvMemory, void (*)(NvMemory*)>;

}  // namespace

bool prompt_list(const std::string& given, NvMemory* memory, NvAttrList** list) {
    if (given.empty()) return true;  // no driver named: the dialog starts empty
    NvAttrList* check = nullptr;
    // The parse is only a check: its list belongs to scratch and goes away with it, so a malformed
    // string adds nothing to the caller's list.
    Memory scratch(nv_mem_alloc_handle(0), nv_mem_release_handle);
    if (parse_connection_string(&check, scratch.get(), given.c_str(), kZeroTerminated, 0, 0) != 0 ||
        check == nullptr) {
        return false;
    }
    return append_pair(list, "SQICount", "1", memory) == 0 &&
           append_pair(list, "SQIDriver1", "orvo_sqi", memory) == 0 &&
           append_pair(list, "SQITarget1", given.c_str(), memory) == 0;
}

std::string completed_string(const std::string& given, const std::string& dialog_string) {
    std::string completed = dialog_string;
    Memory memory(nv_mem_alloc_handle(0), nv_mem_release_handle);
    NvAttrList* list = nullptr;
    if (!given.empty())
        parse_connection_string(&list, memory.get(), given.c_str(), kZeroTerminated, 0, 0);
    // No FLAGS given and no box checked: the string sets none, as typed
    // strings without FLAGS do, so orvosql's own default still applies.
    const std::size_t flags = completed.find(";FLAGS=0;");
    // INI=/a;FLAGS=0;DATE=x becomes INI=/a;DATE=x. The search includes the closing semicolon so
    // that the whole value must be 0, but only the eight characters before it are erased, which
    // keeps the separator.
    if (get_attribute_value(list, "FLAGS") == nullptr && flags != std::string::npos)
        completed.erase(flags, std::string_view(";FLAGS=0").size());
    // Dialog keys are skipped because the dialog's version of them counts: given INI=/a;FOO=1 and
    // the dialog's INI=/b;FLAGS=32, the result is INI=/b;FLAGS=32;FOO=1.
    for (int i = 0; i < attribute_count(list); ++i) {
        const char* keyword = nullptr;
        const char* value = nullptr;
        if (attribute_at(list, i, &keyword, &value) != 0 || keyword == nullptr ||
            dialog_key(keyword))
            continue;
        completed += ";" + std::string(keyword) + "=" + (value != nullptr ? value : "");
    }
    return completed;
}

PromptResult prompt_connection(const std::string& given, std::string* out, std::string* error) {
    std::string tried;
    // Stays loaded: the dialog toolkit it brings in keeps state for the process.
    void* library = host::load_beside_program("liborvoext.so", &tried);
    auto complete =
        reinterpret_cast<decltype(&complete_info)>(platform::find_symbol(library, "complete_info"));
    // One test covers both a library that did not load and one that lacks the function; the
    // message tells them apart by library.
    if (complete == nullptr) {
        *error = "--prompt needs the connect prompt library " +
                 (library == nullptr ? tried : std::string("liborvoext.so (no complete_info)"));
        return PromptResult::kFailed;
    }
    Memory memory(nv_mem_alloc_handle(0), nv_mem_release_handle);
    NvAttrList* list = nullptr;
    if (!prompt_list(given, memory.get(), &list)) {
        *error = "malformed connection string '" + given + "' (expected KEYWORD=value;...)";
        return PromptResult::kFailed;
    }
    OrvoextContext context{0, memory.get()};
    const int result = complete(&list, 0, nullptr, 0, &context);
    // Cancelling is not an error, so *error and *out stay as they were.
    if (result == ORVOEXT_CANCELLED) return PromptResult::kCancelled;
    const char* target =
        result == ORVOEXT_COMPLETED ? get_attribute_value(list, "SQITarget1") : nullptr;
    // A dialog that reports completion but leaves no SQITarget1 fails here too. Otherwise target
    // is copied into *out before memory, which the list depends on, is released.
    if (target == nullptr) {
        *error = result == ORVOEXT_NOT_SHOWN
                     ? "the connection dialog cannot be shown (no display is available)"
                     : "the connect prompt returned no connection string";
        return PromptResult::kFailed;
    }
    *out = completed_string(given, target);
    // Goes to stderr, apart from anything written to standard output.
    std::fprintf(stderr, "orvosql: connection: %s\n", out->c_str());
    return PromptResult::kCompleted;
}

}  // namespace orvosql
