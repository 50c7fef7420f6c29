// Whole files as text, over the calls of each system's file layer.
#include "platform/platform.h"

namespace platform {

int read_text_file(std::string_view path, std::string* out) {
    out->clear();
    File file;
    if (const int error = open_file(path, OpenMode::kReadOnly, &file)) return error;
    char chunk[16384];
    std::size_t got = sizeof chunk;
    int error = 0;
    while (got == sizeof chunk && error == 0) {
        error = read_at(file, out->size(), chunk, sizeof chunk, &got);
        out->append(chunk, error == 0 ? got : 0);
    }
    close_file(file);
    if (error != 0) out->clear();
    return error;
}

}  // namespace platform
