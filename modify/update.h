// SQIUpdateRow and SQIDeleteRow: the row named by the ROWID of the first
// qualifier is read with a record lock, changed (new values, maintenance
// column 'C', profile flags) and rewritten, or deleted: removed from the file
// under the connection's physical deletion, otherwise marked 'D' in its
// maintenance column. A row that cannot be found or locked changes nothing
// (result 0, change count 0). No record lock outlives the call.
#pragma once

#include <cstdint>

#include "frame/sqi.h"

namespace modify {

int update_row(SqiIterator* vdi, SqiTableInfo* dti, int qualifier_count, SqiQualifier* qualifiers,
               int modifier_count, SqiQualifier* modifiers, std::int32_t* change_count);

int delete_row(SqiIterator* vdi, SqiTableInfo* dti, int qualifier_count, SqiQualifier* qualifiers,
               std::int32_t* change_count);

}  // namespace modify
