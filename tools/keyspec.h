// Key descriptions as command-line text, both ways: "FLAGS/PARTS", FLAGS a
// comma list of dups, dupcompress, lead, trail, zerofill, nullkey (may be
// empty), PARTS one or more START.LENGTH.TYPE joined by '+', TYPE one of
// char, int16, int32, double, float, nint16, nint32, string, numtext, with '-'
// for descending and, for a null key, "=HH" for the part's hex fill byte
// (default 0x20 for char and numtext, 0x00 for the rest).
// Example: "dups,lead/0.1.char+10.8.numtext-".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "isam/isam.h"

namespace tools {

// Parses text into key; false with a message in error.
bool parse_key_spec(std::string_view text, KeyDescriptor* key, std::string* error);
std::string format_key_spec(const KeyDescriptor& key);
// A key built by the description, as a person reads it: its parts joined by
// '|', text quoted (pad left out), numbers in decimal.
std::string format_key(const KeyDescriptor& description, const std::uint8_t* key);

// Comma lists of named bits (key flags, file flags): parse and format.
struct FlagName {
    const char* name;
    std::uint16_t bit;
};
bool parse_flags(std::string_view text, const FlagName* names, std::size_t count,
                 std::uint16_t* flags, std::string* error);
std::string format_flags(std::uint16_t flags, const FlagName* names, std::size_t count);

extern const FlagName kFileFlagNames[3];

}  // namespace tools
