/*
 * Opens the trace file the configuration names and writes formatted lines to it. start fills the
 * bits and the file handle of a Trace; the header's inline tests read the bits, while write_line
 * checks only the handle. stop clears both, so later trace calls write nothing.
 */
#include "frame/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/support.h"

namespace frame::trace {
namespace {

constexpr char kConfigKey[] = "SOFTWARE\\Norvale Orvo III\\Configuration";
constexpr char kSection[] = "Orvo SQI";
constexpr int kValueSize = 512;

std::string config_value(NvRegistry* registry, const char* name, const char* fallback) {
    char value[kValueSize] = {};
    if (registry != nullptr) {
        get_profile_string(registry, 1, kSection, name, fallback, value, kValueSize);
        value[kValueSize - 1] = '\0';
        return value;
    }
    return fallback;
}

}  // namespace

bool start(Trace* trace) {
    NvRegistry* registry = open_registry();
    if (registry != nullptr) set_config(registry, kConfigKey);
    const std::string logging = config_value(registry, "logging", "0");
    const std::string logfile = config_value(registry, "logfile", "c:\\orvosqi.log");
    if (registry != nullptr) close_registry(registry);

    // Bits add up: "9" gives kEntry (1) and kDiagnostic (8). Text without a leading number reads
    // as 0 and leaves tracing off.
    trace->bits = static_cast<int>(std::strtol(logging.c_str(), nullptr, 10));
    if (trace->bits == 0) return true;
    if (platform::open_file(logfile, platform::OpenMode::kAppendPrivate, &trace->file) != 0) {
        trace->file = platform::kNoFile;
        trace->bits = 0;
        return false;
    }
    return true;
}

void stop(Trace* trace) {
    if (trace->file != platform::kNoFile) platform::close_file(trace->file);
    trace->file = platform::kNoFile;
    trace->bits = 0;
}

void write_line(const ReportContext* report, const char* format, ...) {
    if (report == nullptr || report->trace.file == platform::kNoFile) return;
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the formatting pass needs its own copy.
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed > 0) {
        // One extra byte holds the terminator vsnprintf writes; the resize drops it, so a line of
        // four characters needs five bytes but writes four.
        std::string text(static_cast<std::size_t>(needed) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(needed));
        platform::write_at(report->trace.file, 0, text.data(), text.size());
    }
    va_end(again);
}

void text_argument(const ReportContext* report, const char* name, const char* label,
                   const char* text) {
    // A null pointer must not reach %s, so it is traced by address alone.
    if (text != nullptr) {
        line(report, kEntry, "%s %s = %p (%s)\n", name, label, static_cast<const void*>(text),
             text);
    } else {
        line(report, kEntry, "%s %s = %p\n", name, label, static_cast<const void*>(text));
    }
}

}  // namespace frame::trace
