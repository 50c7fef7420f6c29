/*
 * Loads the connect prompt library at run time, shows its dialog over the given connection string
 * and hands back the string the dialog completed. The given text goes in as an attribute list and
 * the answer comes back as that list's SQITarget1 attribute. The dialog's result then decides
 * between completed, cancelled and failed.
 */
#include "orvosql/connect_prompt.h"

#include <memory>

#include "host/library.h"
#include "platform/platform.h"
#include "prompt/orvoext.h"

namespace orvosql {

PromptResult prompt_connection(const std::string& given, std::string* out, std::string* error) {
    std::string tried;
    // Stays loaded: the dialog toolkit it brings in keeps state for the process.
    void* library = host::load_beside_program("liborvoext.so", &tried);
    auto complete =
        reinterpret_cast<decltype(&complete_info)>(platform::find_symbol(library, "complete_info"));
    // Covers a library that did not load as well as one without the function.
    if (complete == nullptr) {
        *error = "--prompt needs the connect prompt library " +
                 (library == nullptr ? tried : std::string("liborvoext.so (no complete_info)"));
        return PromptResult::kFailed;
    }
    // The deleter frees the list and its texts on whichever return is taken.
    std::unique_ptr<NvMemory, void (*)(NvMemory*)> memory(nv_mem_alloc_handle(0),
                                                          nv_mem_release_handle);
    NvAttrList* list = nullptr;
    if (!given.empty() &&
        (parse_connection_string(&list, memory.get(), given.c_str(), -3, 0, 0) != 0 || !list)) {
        *error = "malformed connection string '" + given + "' (expected KEYWORD=value;...)";
        return PromptResult::kFailed;
    }
    OrvoextContext context{0, memory.get()};
    const int result = complete(&list, 0, nullptr, 0, &context);
    if (result == ORVOEXT_CANCELLED) return PromptResult::kCancelled;
    // The text belongs to the memory handle, so it is copied into *out before the function
    // returns.
    const char* target = result == ORVOEXT_COMPLETED && list != nullptr
                             ? get_attribute_value(list, "SQITarget1")
                             : nullptr;
    if (target == nullptr) {
        *error = result == ORVOEXT_NOT_SHOWN
                     ? "the connection dialog cannot be shown (no display is available)"
                     : "the connect prompt returned no connection string";
        return PromptResult::kFailed;
    }
    *out = target;
    return PromptResult::kCompleted;
}

}  // namespace orvosql
