// Trace output and the reporting context of a connection. The configuration
// value "logging" gives the trace bits and "logfile" the file the lines go to;
// with no bits set nothing is opened or written. Trace lines may hold row data,
// so a new trace file is readable by its owner only. Every line is written
// whole at once.
//
// A ReportContext is what every layer needs to speak to the host: the host
// callback, the host's connection value for connection-level diagnostics, and
// the trace. The connection state embeds one; nothing below the driver sees
// the driver handle itself.
#pragma once

#include "frame/sqi.h"
#include "platform/platform.h"

namespace frame {

namespace trace {

enum Bit : int {
    kEntry = 1,       // entry and argument lines
    kExit = 2,        // exit lines
    kDetail = 4,      // structures, qualifier lists, row tests
    kDiagnostic = 8,  // every diagnostic posted to the host
};

struct Trace {
    int bits = 0;
    platform::File file = platform::kNoFile;
};

}  // namespace trace

struct ReportContext {
    SqiHostHandle dbc = nullptr;   // first field of connection-level diagnostics
    SqiHostFunction hf = nullptr;  // may be null: reports are then dropped
    trace::Trace trace;
};

namespace trace {

// Reads "logging" and "logfile" of the configuration section "Orvo SQI" and
// opens the file when the bits are not 0. Returns false when the file could
// not be opened; the bits are then cleared.
bool start(Trace* trace);
void stop(Trace* trace);

// A trace point costs one bit test while its bit is off: the tests below are
// inline, and only a line that is written is formatted, out of line.
inline bool enabled(const ReportContext* report, int bit) {
    return report != nullptr && (report->trace.bits & bit) != 0;
}

// Formats and writes one line to the trace file, when there is one.
void write_line(const ReportContext* report, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

template <typename... Args>
inline void line(const ReportContext* report, int bit, const char* format, Args... args) {
    if (enabled(report, bit)) [[unlikely]] write_line(report, format, args...);
}

// Lines every export writes: "%s Entry\n" and "%s Exit with retcode %d\n".
inline void entry(const ReportContext* report, const char* name) {
    line(report, kEntry, "%s Entry\n", name);
}
inline int exit_code(const ReportContext* report, const char* name, int code) {
    line(report, kExit, "%s Exit with retcode %d\n", name, code);
    return code;
}
// "%s <label> = %p (%s)\n", or without the text when it is null.
void text_argument(const ReportContext* report, const char* name, const char* label,
                   const char* text);

}  // namespace trace
}  // namespace frame
