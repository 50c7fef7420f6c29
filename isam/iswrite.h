// The modifying record operations: write a new record, rewrite or delete the
// current one, on files with data records and on index-only files. Each runs
// under the exclusive index lock and changes nothing on disk before its end,
// where it writes in this order: audit records, held-back nodes, the data
// slot, B-tree nodes, free lists, the dictionary.
#pragma once

#include <cstdint>

#include "isam/isfile.h"

namespace isam {

bool write_record(IsamFile& file, const std::uint8_t* record);
bool rewrite_record(IsamFile& file, const std::uint8_t* record);
bool delete_record(IsamFile& file);

}  // namespace isam
