// The table description calls that take the connection directly:
// SQIGetTableInfo fills a dti, SQIGetColumnInfo copies the table's dci records
// and SQITablePKInfo names ROWID as the primary key. The first two load the
// table through an iterator of their own, opened and closed within the call.
#pragma once

#include <cstdint>
#include <memory>

#include "dictionary/cache.h"
#include "frame/sqi.h"

namespace query {

// Element of SQITablePKInfo's cols that receives the ROWID column number.
inline constexpr int kPrimaryKeyColumnSlot = 32;

int get_table_info(SqiHostHandle sh, const std::shared_ptr<dictionary::ConnectionState>& connection,
                   const char* catalog, const char* schema, const char* name, SqiTableInfo* dti);
int get_column_info(SqiHostHandle sh,
                    const std::shared_ptr<dictionary::ConnectionState>& connection,
                    const char* catalog, const char* schema, const char* name, int dci_size,
                    SqiColumnInfo* dci);
int table_pk_info(SqiHostHandle sh, const std::shared_ptr<dictionary::ConnectionState>& connection,
                  const char* catalog, const char* schema, const char* name, int num_cols,
                  std::int32_t* cols, SqiTableInfo* dti, void* ci);

}  // namespace query
