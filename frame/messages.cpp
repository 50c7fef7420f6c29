/*
 * Turns error codes into diagnostic records and delivers them to the host. report_error finds the
 * table row, chooses the SQLSTATE and builds the text, then calls the post_diagnostic overload
 * that takes a context; that one traces the record and passes it to the overload that calls the
 * host. The null pointer and bad index reports skip the table and join at the tracing step.
 */
#include "frame/messages.h"

#include <array>
#include <cstdio>
#include <string>

#include "frame/trace.h"
#include "isam/isam.h"

namespace frame {
namespace {

// Lookup compares codes, so gaps and row order do not matter. The array size must equal the number
// of rows: a larger one would add rows with code 0 and null strings, which a lookup of 0 would
// find.
constexpr std::array<Message, 16> kMessages = {{
    {1, "IM001", "Function not supported in data driver.", MessageKind::kFixed},
    {2, "HY000", "File Error %d on %s", MessageKind::kFormatted},
    {3, "01000", "", MessageKind::kCallerText},
    {4, "HY000", "Invalid profile flag : %s", MessageKind::kFormatted},
    {7, "HY000", "INI missing from connection string", MessageKind::kFixed},
    {8, "HY000", "INI file missing or locked", MessageKind::kFixed},
    {9, "HY000", "Read failed : %s", MessageKind::kFormatted},
    {10, "HY000", "Bad iterator type - refer to Norvale", MessageKind::kFixed},
    {11, "HY000", "Delete failed : %s", MessageKind::kFormatted},
    {17, "HY000", "Update failed : %s", MessageKind::kFormatted},
    {19, "22003", "Numeric value out of range.", MessageKind::kFixed},
    {20, "22008", "Datetime field overflow.", MessageKind::kFixed},
    {21, "HY000", "Duplicated key, the duplicate may not be visible.", MessageKind::kFixed},
    {23, "HY000", "The definition files have changed, you must close the connection.",
     MessageKind::kFixed},
    {25, "HY000", "Null value invalid.", MessageKind::kFixed},
    {26, "", "", MessageKind::kCallerState},
}};

}  // namespace

const Message* find_message(int code) {
    for (const Message& message : kMessages) {
        if (message.code == code) return &message;
    }
    return nullptr;
}

std::string format_message(const Message& message, std::string_view text) {
    std::string out;
    switch (message.kind) {
        case MessageKind::kFixed:
            out = message.text;
            break;
        case MessageKind::kCallerText:
        case MessageKind::kCallerState:
            out = text;
            break;
        case MessageKind::kFormatted: {
            // snprintf needs a terminated string, which a string_view does not promise.
            const std::string caller(text);
            char buffer[kMaxMessage + 1];
            // Code 2 is the one row with two placeholders, the number before the name. Any other
            // formatted row must hold exactly one %s.
            if (message.code == kFileError) {
                std::snprintf(buffer, sizeof buffer, message.text, isam_last_error, caller.c_str());
            } else {
                std::snprintf(buffer, sizeof buffer, message.text, caller.c_str());
            }
            out = buffer;
            break;
        }
    }
    // Formatted text was already cut by the buffer; this limits caller text, which can have any
    // length.
    if (out.size() > kMaxMessage) out.resize(kMaxMessage);
    return out;
}

void post_diagnostic(SqiHostFunction hf, SqiHostHandle handle, const char* origin,
                     const char* sqlstate, const char* message) {
    if (hf == nullptr) return;
    // The record lives on the stack and only points to its strings, so the host must copy what it
    // wants to keep.
    SqiDiagnostic record{handle, origin, 0, sqlstate, message};
    hf(SQI_REQ_DIAGNOSTIC, &record);
}

void post_diagnostic(const ReportContext* report, SqiHostHandle handle, const char* origin,
                     const char* sqlstate, const char* message) {
    trace::line(report, trace::kDiagnostic, "[CBERROR] %s/%d/%s/%s\n", origin, 0, sqlstate,
                message);
    post_diagnostic(report != nullptr ? report->hf : nullptr, handle, origin, sqlstate, message);
}

void report_error(const ReportContext* report, SqiHostHandle handle, int code,
                  std::string_view text, const char* sqlstate) {
    const Message* message = find_message(code);
    // Codes without a row, such as 22, end here with neither a trace line nor a post.
    if (message == nullptr) return;
    // Only code 26 takes the caller's SQLSTATE, with HY000 when none is given; for other codes
    // that argument is ignored.
    const char* state = message->kind == MessageKind::kCallerState
                            ? (sqlstate != nullptr ? sqlstate : "HY000")
                            : message->sqlstate;
    const std::string body = format_message(*message, text);
    post_diagnostic(report, handle, kOrigin, state, body.c_str());
}

void report_null_pointer(const ReportContext* report, SqiHostHandle handle) {
    post_diagnostic(report, handle, kOrigin, kNullPointerState, kNullPointerMessage);
}

void report_bad_index(const ReportContext* report, SqiHostHandle handle) {
    post_diagnostic(report, handle, kOrigin, kBadIndexState, kBadIndexMessage);
}

}  // namespace frame
