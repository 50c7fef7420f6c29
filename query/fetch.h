// Fetch and column data: SQIFetch moves an iterator to its next row (by the
// iterator's kind: a table scan in the planned order up to the first row a
// stop entry fires on, a ROWID scan, a direct ROWID read, or a catalog
// listing), SQIFetchRow re-reads one row by record number, and SQIGetData cuts
// one column out of the current row and converts it to the host's type.
//
// A scan reads into the iterator's work buffer and keeps only rows whose
// active flag byte is "Y"; the row is then copied to the row buffer, where
// SQIGetData finds it. Only running out of records (ISAM errors 110 and 111)
// ends a scan; any other read error, a closed file (101) or a lost position
// (112) included, is reported as message 9 naming it, never taken for the end
// of the data. A direct ROWID read and SQIFetchRow return a record only when
// it is one of the table's (or view's) rows, as a scan would.
#pragma once

#include <cstdint>

#include "frame/sqi.h"

namespace query {

int fetch(SqiIterator* vdi);
// A change made to record through the iterator while it holds a scan of the
// same file: the read-ahead's copy of the record becomes image (record length
// bytes), or is dropped when image is nullptr (the record was deleted).
void note_change(SqiIterator* vdi, std::int32_t record, const char* image);
int fetch_row(SqiIterator* vdi, SqiTableInfo* dti, int qualifier_count, SqiQualifier* qualifiers,
              int lock_mode, void* concur_buffer);
int get_data(SqiIterator* vdi, int col_num, int target, void* retptr, std::int32_t buflen,
             std::int32_t* len_ptr);

}  // namespace query
