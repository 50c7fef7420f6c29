// Text for the orvoisam subcommands: records as lowercase hex both ways, the
// buffer a record of an open file needs, counts, and file-set names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/dfn.h"

namespace tools {

std::string to_hex(const std::uint8_t* bytes, std::size_t count);
// "1,204": a count with thousands separated.
std::string grouped(std::uint64_t count);
// The base name of a file set named by itself or by its ".idx" or ".dat" file.
std::string set_base(std::string_view name);
// False when text is not an even run of hex digits.
bool from_hex(std::string_view text, std::vector<std::uint8_t>* out);

// "NAME=text" for every field (dictionary::read_field_layout) inside the record, tab-separated,
// trailing spaces left out, bytes that are not printable as \xHH.
std::string format_fields(const std::uint8_t* record, std::size_t size,
                          const std::vector<dictionary::FieldEntry>& fields);
// Text bytes quoted the same way.
std::string printable(const std::uint8_t* bytes, std::size_t count);

// Bytes a record buffer of the open file needs: the maximum length of a
// variable-length file, else the record length; for an index-only file the
// end of its furthest key part.
std::size_t record_buffer_size(int isfd);
// Bytes of the record last read: the full length of a variable-length
// record, else the buffer size.
std::size_t record_size(int isfd);

}  // namespace tools
