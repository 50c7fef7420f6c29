// The SQLite ODBC driver this driver wraps, loaded once per process: its
// functions by name. Every ODBC call this library does not answer itself goes
// straight on to it with the same handles.
#pragma once

// The ODBC functions this library exports.
#define ORVO_ODBC_EXPORT extern "C" __attribute__((visibility("default")))

namespace odbc {

// The wrapped driver's function, or nullptr when the driver or the function
// cannot be found.
void* wrapped(const char* name);

template <typename Fn>
Fn wrapped_function(const char* name) {
    return reinterpret_cast<Fn>(wrapped(name));
}

}  // namespace odbc
