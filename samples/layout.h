// Where a table's columns lie in its records, taken from the table descriptor
// the driver's dictionary builds from the definition files: the same column
// names and offsets the host will see.
#pragma once

#include <memory>
#include <string>

#include "dictionary/dfn.h"
#include "dictionary/lincdb.h"
#include "tests/fixture/ispec.h"

namespace sample {

// The descriptor of a table (an Ispec or one of its profiles), or none when
// the database list does not offer it or its files cannot be read.
std::unique_ptr<dictionary::TableDescriptor> table_descriptor(const dictionary::DatabaseList& list,
                                                              const std::string& schema,
                                                              const std::string& table);

}  // namespace sample
