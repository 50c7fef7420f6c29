// The sample's records as SQL: one INSERT per record of the text files, in
// the columns the host sees (profile flags and MAINT left out, so the driver
// computes them), and, for a large copy, generated customers and orders.
//
// Record texts become SQL literals by the column's LINC type: alphanumeric
// text without trailing blanks, numbers as decimal literals, dates (day,
// month, year as the sample writes them) as ISO text; an empty or blank text
// leaves the column out, so the driver writes its blank form.
#pragma once

#include <string>

#include "dictionary/dfn.h"
#include "samples/sample.h"

namespace sample {

// Appends the INSERT statements of one Ispec's records to *sql; false with
// *error naming the file line whose text cannot be read.
bool append_inserts(const dictionary::TableDescriptor& descriptor, const std::string& schema,
                    const fixture::Ispec& ispec, const RecordFile& file, std::string* sql,
                    std::string* error);

// rows generated customers (numbers from 200001) and one order each, for benchmarks.
void append_generated(long rows, std::string* sql);

}  // namespace sample
