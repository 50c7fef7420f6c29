// SQIInsert: one new row from the host's qualifier list (one value per
// column), with the maintenance column set to 'A' and the profile flags
// computed from the row, written through the engine, which gives the row its
// record number.
#pragma once

#include <cstdint>

#include "frame/sqi.h"

namespace modify {

int insert(SqiIterator* vdi, SqiTableInfo* dti, int qualifier_count, SqiQualifier* qualifiers,
           std::int32_t* change_count);

}  // namespace modify
