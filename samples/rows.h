// A table's rows read straight from its ISAM file through the access layer,
// in the order of the table's own key, only those whose profile flag is "Y",
// and cut into the columns the host sees, ROWID (the record number) first.
#pragma once

#include <ostream>

#include "dictionary/dfn.h"

namespace sample {

// False when the file cannot be opened or read to its end.
bool print_rows(const dictionary::TableDescriptor& descriptor, std::ostream& out);

}  // namespace sample
