// Records as text for the orvoisam subcommands that go through the access
// layer (dump, exec): lowercase hex both ways, and the buffer a record of an
// open file needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

std::string to_hex(const std::uint8_t* bytes, std::size_t count);
// False when text is not an even run of hex digits.
bool from_hex(std::string_view text, std::vector<std::uint8_t>* out);

// Bytes a record buffer of the open file needs: the maximum length of a
// variable-length file, else the record length; for an index-only file the
// end of its furthest key part.
std::size_t record_buffer_size(int isfd);
// Bytes of the record last read: the full length of a variable-length
// record, else the buffer size.
std::size_t record_size(int isfd);

}  // namespace tools
