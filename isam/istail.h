// The compressed form of a variable-length record's tail (file flag 0x0004).
//
// Plain form:  byte 0 = 0x00, bytes 1-2 = length n (big-endian), then the n bytes.
// Coded form:  code bytes ending with 0x00, then the literal bytes. A code k
//              has class k / 64 and count k % 64 (1 to 63):
//                class 0  copy count literal bytes
//                class 1  count bytes 0x00
//                class 2  count spaces
//                class 3  count '0' characters
// The coded form is stored only when its code bytes (with the ending 0x00)
// are fewer than the bytes its runs save; the run that ends the string counts
// toward the saving like every other run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace isam {

// Replaces out with the compressed form of [in, in + n).
void compress_tail(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out);

// Expands [in, end) into out, which holds at most capacity bytes. Returns the
// expanded length, or -1 when the form is malformed or does not fit.
long expand_tail(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                 std::size_t capacity);

}  // namespace isam
