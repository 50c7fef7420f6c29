// Trace output of a driver handle. The configuration value "logging" gives the
// trace bits and "logfile" the file the lines go to; with no bits set nothing
// is opened or written. Trace lines may hold row data, so a new trace file is
// readable by its owner only. Every line is written whole at once.
#pragma once

#include "driver/sqi.h"
#include "platform/platform.h"

namespace driver::trace {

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

// Reads "logging" and "logfile" of the configuration section "Orvo SQI" and
// opens the file when the bits are not 0. Returns false when the file could
// not be opened; the bits are then cleared.
bool start(Trace* trace);
void stop(Trace* trace);

bool enabled(const SQIINFO* dh, int bit);
void line(const SQIINFO* dh, int bit, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Lines every export writes: "%s Entry\n" and "%s Exit with retcode %d\n".
void entry(const SQIINFO* dh, const char* name);
int exit_code(const SQIINFO* dh, const char* name, int code);
// "%s <label> = %p (%s)\n", or without the text when it is null.
void text_argument(const SQIINFO* dh, const char* name, const char* label, const char* text);

}  // namespace driver::trace
