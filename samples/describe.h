// The demo as a host of the data driver: its type service for column records
// and the description of one table as the driver reports it (table info,
// column info and the primary-key answer).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "frame/sqi.h"

namespace sample {

// The host callback the demo hands to SQIOpen: its type service fills a
// column's type block with the SQL type code in the first four bytes and a
// column size for the types whose size the driver leaves to the host;
// diagnostics are collected for print_diagnostics.
std::int32_t host_callback(std::int32_t request, void* record);

// Prints and forgets the diagnostics the driver posted; false when there
// were none.
bool print_diagnostics(std::ostream& out);

// Prints the driver's columns of the table; false when it does not find it.
bool describe_table(SQIINFO* dh, const std::string& schema, const std::string& table,
                    std::ostream& out);

}  // namespace sample
