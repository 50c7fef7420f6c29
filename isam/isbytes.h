// Big-endian load and store helpers: the only way the engine turns integers
// into file bytes and back. Every integer the engine stores itself is
// big-endian, most significant byte first.
#pragma once

#include <cstdint>

namespace isam {

// The unsigned value of n bytes (0 to 4); 0 for n = 0.
std::uint32_t load_n(const std::uint8_t* p, int n);
// The low n bytes of value, most significant first.
void store_n(std::uint8_t* p, int n, std::uint32_t value);

// Signed 16-bit value, sign-extended.
inline std::int16_t load2(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((p[0] << 8) | p[1]));
}
inline std::uint16_t load2u(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline void store2(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
}
inline std::uint32_t load4(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}
inline void store4(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

}  // namespace isam
