// Fetch and column data: SQIFetch moves an iterator to its next row (by the
// iterator's kind: a table scan in the planned order up to the first row a
// stop entry fires on, a ROWID scan, a direct ROWID read, or a catalog
// listing), SQIFetchRow re-reads one row by record number, and SQIGetData cuts
// one column out of the current row and converts it to the host's type.
//
// A scan reads into the iterator's work buffer and keeps only rows whose
// active flag byte is "Y"; the row is then copied to the row buffer, where
// SQIGetData finds it. Read errors 101, 110, 111 and 112 end a scan quietly;
// any other read error is reported as message 9 naming the error.
#pragma once

#include <cstdint>

#include "frame/sqi.h"

namespace query {

int fetch(SqiIterator* vdi);
int fetch_row(SqiIterator* vdi, SqiTableInfo* dti, int qualifier_count, SqiQualifier* qualifiers,
              int lock_mode, void* concur_buffer);
int get_data(SqiIterator* vdi, int col_num, int target, void* retptr, std::int32_t buflen,
             std::int32_t* len_ptr);

}  // namespace query
