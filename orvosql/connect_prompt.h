// --prompt: the connect prompt of liborvoext.so, loaded at run time from
// beside orvosql (its own folder, then ../lib) or the library path, shown over
// a starting connection string (the one given, or a data source's) as the
// driver's stored settings; on OK the completed string, which is also shown
// on standard error.
#pragma once

#include <string>

#include "prompt/orvoext.h"

namespace orvosql {

enum class PromptResult { kCompleted, kCancelled, kFailed };

// kCompleted with *out; kFailed with *error (no library, no display).
PromptResult prompt_connection(const std::string& given, std::string* out, std::string* error);

// The host's attribute list for complete_info: SQIDriver1 orvo_sqi and the
// given string as SQITarget1, so that the dialog opens filled from it (an
// empty string names no driver: the dialog opens empty).
// false when the given string is not KEYWORD=value pairs.
bool prompt_list(const std::string& given, NvMemory* memory, NvAttrList** list);

// The dialog's string with the given string's keys that the dialog does not
// show (the module's CODEPAGE, say) kept after it. Where the given string set
// no FLAGS and the dialog none either, the result sets none.
std::string completed_string(const std::string& given, const std::string& dialog_string);

}  // namespace orvosql
