// The catalog listings: SQITables, SQIColumns, SQIStatistics and
// SQISpecialColumns turn an iterator into a catalog iterator with a result
// descriptor of its own; each fetch then formats the next result row as one
// fixed-width text line, which SQIGetData reads like a LINC record. Every row
// starts with the active flag "Y"; host column n is result column n + 1.
//
// Result rows (offset length; null rule 1 always, 2 when empty):
//   tables (66):      0 FLAG 1, 1 TABLE_CAT 0 (1), 1 TABLE_SCHEM 30, 31 TABLE_NAME 30,
//                     61 TABLE_TYPE 5, 66 REMARKS 0 (1)
//   columns (141):    0 FLAG 1, 1 TABLE_CAT 0 (1), 1 TABLE_SCHEM 30, 31 TABLE_NAME 30,
//                     61 COLUMN_NAME 30, 91 DATA_TYPE 2, 93 TYPE_NAME 20,
//                     113 COLUMN_SIZE 4, 117 BUFFER_LENGTH 4 (2), 121 DECIMAL_DIGITS 2 (2),
//                     123 NUM_PREC_RADIX 2 (2), 125 NULLABLE 1, 126 REMARKS 0 (1),
//                     126 COLUMN_DEF 0 (1), 126 SQL_DATA_TYPE 2, 128 SQL_DATETIME_SUB 2 (2),
//                     130 CHAR_OCTET_LENGTH 4 (2), 134 ORDINAL_POSITION 3,
//                     137 IS_NULLABLE 3, 140 SS_DATA_TYPE 0 (1)
//   statistics (132): 0 FLAG 1, 1 TABLE_CAT 0 (1), 1 TABLE_SCHEM 30, 31 TABLE_NAME 30,
//                     61 NON_UNIQUE 3, 64 INDEX_QUALIFIER 0 (1), 64 INDEX_NAME 30,
//                     94 TYPE 3, 97 ORDINAL_POSITION 3, 100 COLUMN_NAME 30,
//                     130 ASC_OR_DESC 1 (2), 131 CARDINALITY, PAGES, FILTER_CONDITION 0 (1)
//   special (75):     0 FLAG 1, 1 SCOPE 4, 5 COLUMN_NAME 30, 35 DATA_TYPE 4,
//                     39 TYPE_NAME 20, 59 COLUMN_SIZE 4, 63 BUFFER_LENGTH 4,
//                     67 DECIMAL_DIGITS 4 (2), 71 PSEUDO_COLUMN 4
// Name fields are cut at their first space with a NUL, so names come back
// without padding; a name longer than its field is cut to the field.
#pragma once

#include <cstdint>

#include "frame/sqi.h"

namespace query {

bool is_catalog_kind(int kind);
// Formats the next row of a catalog iterator into its work buffer; false
// when the listing is exhausted.
bool next_catalog_row(SqiIterator* vdi);

int tables(SqiIterator* vdi, const char* catalog, std::int32_t catalog_length, const char* schema,
           std::int32_t schema_length, const char* table_name, std::int32_t table_name_length);
int columns(SqiIterator* vdi, const char* catalog, std::int32_t catalog_length, const char* schema,
            std::int32_t schema_length, const char* table_name, std::int32_t table_name_length,
            const char* column_name, std::int32_t column_name_length);
int statistics(SqiIterator* vdi, const char* catalog, std::int32_t catalog_length,
               const char* schema, std::int32_t schema_length, const char* table_name,
               std::int32_t table_name_length, std::int32_t unique, std::int32_t reserved);
int special_columns(SqiIterator* vdi, std::int32_t identifier_type, const char* catalog,
                    std::int32_t catalog_length, const char* schema, std::int32_t schema_length,
                    const char* table_name, std::int32_t table_name_length);

}  // namespace query
