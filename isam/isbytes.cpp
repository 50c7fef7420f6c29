/*
 * Converts integers to and from big-endian byte runs whose width is chosen at run time, one byte
 * per step.
 */
#include "isam/isbytes.h"

namespace isam {

std::uint32_t load_n(const std::uint8_t* p, int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = (value << 8) | p[i];
    return value;
}

void store_n(std::uint8_t* p, int n, std::uint32_t value) {
    for (int i = n - 1; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

}  // namespace isam
