// --prompt: the connect prompt of liborvoext.so, loaded at run time from
// beside orvosql (its own folder, then ../lib) or the library path, shown over
// a starting connection string; on OK the completed SQITarget1 string.
#pragma once

#include <string>

namespace orvosql {

enum class PromptResult { kCompleted, kCancelled, kFailed };

// kCompleted with *out; kFailed with *error (no library, no display).
PromptResult prompt_connection(const std::string& given, std::string* out, std::string* error);

}  // namespace orvosql
