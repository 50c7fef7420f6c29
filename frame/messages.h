// The message table and the one path by which the driver reports failures and
// warnings to the host: an error code becomes a diagnostic record posted
// through the host callback (request 1). Every diagnostic the driver raises
// goes through post_diagnostic, which also traces it.
#pragma once

#include <string>
#include <string_view>

#include "frame/sqi.h"
#include "frame/trace.h"

namespace frame {

inline constexpr char kOrigin[] = "Orvo III";
inline constexpr int kMaxMessage = 1023;
inline constexpr char kNullPointerState[] = "HY009";
inline constexpr char kNullPointerMessage[] = "Invalid use of null pointer";
inline constexpr char kBadIndexState[] = "07009";
inline constexpr char kBadIndexMessage[] = "Invalid descriptor index";

enum class MessageKind {
    kFixed,        // the table's message as it stands
    kFormatted,    // the table's format with the caller's text
    kCallerText,   // the caller's text, unchanged
    kCallerState,  // the caller's text and the caller's SQLSTATE
};

struct Message {
    int code;
    const char* sqlstate;
    const char* text;
    MessageKind kind;
};

// Error codes the other modules raise by number.
enum ErrorCode : int {
    kNotSupported = 1,
    kFileError = 2,
    kWarning = 3,
    kBadProfileFlag = 4,
    kIniMissing = 7,
    kIniFileMissing = 8,
    kReadFailed = 9,
    kBadIteratorType = 10,
    kDeleteFailed = 11,
    kUpdateFailed = 17,
    kNumericRange = 19,
    kDatetimeOverflow = 20,
    kDuplicateKey = 21,
    kMaintForced = 22,
    kDefinitionsChanged = 23,
    kNullInvalid = 25,
    kConversion = 26,
};

// The table row of an error code; nullptr for codes without a diagnostic
// (22 and every code outside the table).
const Message* find_message(int code);

// Builds the message text of a table row with the caller's text; code 2 also
// takes the access layer's last error number. At most kMaxMessage characters.
std::string format_message(const Message& message, std::string_view text);

// Posts one diagnostic through hf when it is set; the native code is always 0.
void post_diagnostic(SqiHostFunction hf, SqiHostHandle handle, const char* origin,
                     const char* sqlstate, const char* message);
// The same through a reporting context, tracing it first.
void post_diagnostic(const ReportContext* report, SqiHostHandle handle, const char* origin,
                     const char* sqlstate, const char* message);

// Reports error code with the caller's text (and, for code 26, the caller's
// SQLSTATE) against handle, which is dbc or an iterator's sh.
void report_error(const ReportContext* report, SqiHostHandle handle, int code,
                  std::string_view text = {}, const char* sqlstate = nullptr);

// "HY009" "Invalid use of null pointer": a record the host must pass is null.
void report_null_pointer(const ReportContext* report, SqiHostHandle handle);
// "07009" "Invalid descriptor index": a column number names no column.
void report_bad_index(const ReportContext* report, SqiHostHandle handle);

}  // namespace frame
