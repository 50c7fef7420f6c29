// Opening and closing ISAM files and the key-information query. Handles of
// one process on the same base name (byte for byte) share one SharedFile and
// its index, data and lock descriptors; only the first open of a name opens
// the files and takes the open lock, only the last close closes them.
//
// A base name is redirected when base + ".lnk" can be read: its first line
// (at most 254 characters) replaces the base before a suffix is appended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "isam/isfile.h"

namespace isam {

inline constexpr std::size_t kLinkLineMax = 254;

// The base the file names are derived from, after ".lnk" redirection.
std::string resolve_base(std::string_view base);

// A registered handle, or nullptr with the error number in errno.
IsamFile* open_isam_file(std::string_view base, std::int32_t mode);
// True when closed; the handle no longer exists then.
bool close_isam_file(IsamFile* file);
// Number 0 fills a DictionaryInfo, n >= 1 a KeyDescriptor.
bool key_info(IsamFile& file, void* buffer, std::int32_t number);

}  // namespace isam
