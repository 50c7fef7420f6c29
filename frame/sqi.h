/* The data driver's public interface for hosts: the 38 SQI exports, their
   result codes, the host callback with its request codes and request records,
   and the records through which tables, columns, conditions and values cross.

   Conventions:
   1. Every export with a result returns one of the SQI_* result codes; before
      returning SQI_ERROR it has posted a diagnostic through the host callback
      (request SQI_REQ_DIAGNOSTIC), unless the host callback is null.
   2. The host allocates and owns every record it passes (SqiTableInfo,
      SqiColumnInfo, SqiQualifier, SqiValue, pk_ids, cols); the driver reads and
      fills them only during the call and never touches the fields marked
      "host" below. The driver owns SQIINFO and SqiIterator handles.
   3. Texts are zero-terminated single-byte strings. An argument whose name ends
      in _length gives the length of the text before it; SQI_NTS (-3) means the
      text is zero-terminated.
   4. One driver handle, and its iterators, serve one host thread at a time.
   5. Integers in the records are little-endian host integers. On a 32-bit
      build every pointer is 4 bytes and the records have exactly the offsets
      and sizes checked at the end of this header. On a 64-bit build pointer
      fields widen to 8 bytes and every other field keeps its order; the
      qualifier record stays 48 bytes and the value record 104 bytes, and the
      table and column records do not change at all.
   6. The handle values the host names itself with (dbc, sh, hdbc) are opaque
      pointer-sized values.

   Usable from C (C99 with _Static_assert, or C11) and C++. */
#ifndef ORVO_FRAME_SQI_H
#define ORVO_FRAME_SQI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ORVO_SQI_BUILD) && defined(__GNUC__) && !defined(_WIN32)
#define SQI_API __attribute__((visibility("default")))
#else
#define SQI_API
#endif

/* Result codes of the exports. */
#define SQI_SUCCESS 0
#define SQI_SUCCESS_WITH_INFO 1
#define SQI_NO_DATA 2
#define SQI_ERROR 3
#define SQI_NOT_FOUND 4

#define SQI_NTS (-3)

/* Host callback requests. */
#define SQI_REQ_DIAGNOSTIC 1   /* SqiDiagnostic */
#define SQI_REQ_VALUE_LENGTH 3 /* SqiValueLength */
#define SQI_REQ_VALUE_READ 4   /* SqiValueRead */
#define SQI_REQ_SET_TYPE 7     /* SqiSetType */
#define SQI_REQ_VALUE_REWIND 8 /* SqiValueRewind */

/* SQL type codes the driver asks the host to set (request 7). */
#define SQI_TYPE_CHAR 1
#define SQI_TYPE_LONG_VARCHAR (-1)
#define SQI_TYPE_NUMERIC 2
#define SQI_TYPE_INTEGER 4
#define SQI_TYPE_TIMESTAMP 93

/* SQIGetInfo info types; SQISetInfo knows only SQI_INFO_ODBC_VERSION. */
#define QUAL_MASK 1
#define WEIGHTING 2
#define HAS_NUMERICS 3
#define SQI_INFO_4 4
#define SQI_INFO_ODBC_VERSION 0

/* Qualifier operator codes. */
#define SQI_OP_LT 7
#define SQI_OP_GT 8
#define SQI_OP_GE 9
#define SQI_OP_LE 10
#define SQI_OP_EQ 11
#define SQI_OP_NE 12

/* Value type codes (SqiValue.type). */
#define SQI_VALUE_INT32 1
#define SQI_VALUE_STRING 3
#define SQI_VALUE_NUMERIC 10
#define SQI_VALUE_INT64 12
#define SQI_VALUE_LONG 29

/* Column number of the ROWID pseudo-column in qualifiers. */
#define SQI_ROWID_COLUMN (-2)

typedef void* SqiHostHandle;
typedef struct SQIINFO SQIINFO;
typedef struct SqiIterator SqiIterator;
struct NvAttrList;

/* The host callback: request code and request record; the result is not used. */
typedef int32_t (*SqiHostFunction)(int32_t request, void* record);

/* Request 1: post one diagnostic. The texts live until hf returns. */
typedef struct SqiDiagnostic {
    SqiHostHandle handle; /* dbc, or the iterator's sh */
    const char* origin;
    int32_t native_error; /* always 0 */
    const char* sqlstate; /* five characters */
    const char* message;
} SqiDiagnostic;

/* Request 3: length of a long value the host holds. */
typedef struct SqiValueLength {
    void* value_ref; /* in */
    int32_t length;  /* out */
} SqiValueLength;

/* Request 4: copy a long value into the driver's buffer. */
typedef struct SqiValueRead {
    void* value_ref;  /* in */
    void* buffer;     /* in */
    int32_t capacity; /* in */
    int32_t count;    /* out */
    int32_t status;   /* out */
} SqiValueRead;

/* Request 7: set a column's SQL type and its defaults in the type block. */
typedef struct SqiSetType {
    void* type_area; /* in: the type block of one SqiColumnInfo */
    int32_t sql_type;
} SqiSetType;

/* Request 8: prepare a long value for reading from its start. */
typedef struct SqiValueRewind {
    void* value_ref;
} SqiValueRewind;

/* Table info record (dti), 392 bytes.
   offset 0    catalog[128]   empty after SQIGetTableInfo when a catalog was passed
   offset 128  schema[128]    LINC database name
   offset 256  name[128]      table name
   offset 384  column_count   columns the host sees (filled by SQIGetTableInfo)
   offset 388  one            always 1 after SQIGetTableInfo */
typedef struct SqiTableInfo {
    char catalog[128];
    char schema[128];
    char name[128];
    int32_t column_count;
    int32_t one;
} SqiTableInfo;

/* Column info record (dci), 1064 bytes. Bytes 512-1047 are the type block the
   host's type service fills (request 7); the driver then overwrites only the
   named fields inside it.
   offset 0     catalog[128]
   offset 128   schema[128]
   offset 256   table[128]
   offset 384   column[128]     upper case, "." replaced by "_"
   offset 524   display_size
   offset 528   numeric_zero    set to 0 for numeric columns
   offset 796   column_size
   offset 800   precision
   offset 804   scale
   offset 828   k_zero          set to 0 for K columns
   offset 832   octet_length
   offset 1048  index           zero-based column index
   offset 1052  12 bytes host */
typedef struct SqiColumnInfo {
    char catalog[128];
    char schema[128];
    char table[128];
    char column[128];
    unsigned char type_head[12]; /* host */
    int32_t display_size;
    int32_t numeric_zero;
    unsigned char type_middle[264]; /* host */
    int32_t column_size;
    int32_t precision;
    int32_t scale;
    unsigned char type_gap[20]; /* host */
    int32_t k_zero;
    int32_t octet_length;
    unsigned char type_tail[212]; /* host */
    int32_t index;
    unsigned char host_tail[12]; /* host */
} SqiColumnInfo;

/* Numeric value (value type 10): magnitude least significant byte first. */
typedef struct SqiNumeric {
    uint8_t precision;
    int8_t scale;
    uint8_t sign; /* 1 positive, 0 negative */
    uint8_t magnitude[16];
} SqiNumeric;

/* Date and timestamp values; the time fields that follow are ignored. */
typedef struct SqiDate {
    int16_t year;
    uint16_t month;
    uint16_t day;
} SqiDate;

/* Value record, 104 bytes (both builds).
   offset 4   type       value type code
   offset 36  is_null    non-zero: NULL
   offset 72  data[32]   the value, laid out by type */
typedef struct SqiValue {
    int32_t host_a; /* host */
    int32_t type;
    unsigned char host_b[28]; /* host */
    int32_t is_null;
    unsigned char host_c[32]; /* host */
    union {
        int32_t int32;
        const char* string;
        SqiNumeric numeric;
        int64_t int64; /* low word first */
        void* long_value;
        SqiDate date;
        unsigned char bytes[32];
    } data;
} SqiValue;

/* Qualifier and modifier record, 48 bytes (both builds).
   32-bit: 0 column_info, 4 col_num, 8 column_info2, 16 op, 24 value.
   64-bit: 0 column_info, 8 col_num, 16 column_info2, 28 op, 32 value. */
typedef struct SqiQualifier {
    SqiColumnInfo* column_info;
    int32_t col_num; /* 1-based host column, or SQI_ROWID_COLUMN */
#if UINTPTR_MAX > 0xFFFFFFFFu
    int32_t pad_a;
#endif
    SqiColumnInfo* column_info2; /* traced only */
    int32_t host_a;              /* host */
    int32_t op;                  /* SQI_OP_* */
#if UINTPTR_MAX > 0xFFFFFFFFu
    SqiValue* value; /* may be null in insert and update lists */
    unsigned char host_b[8];
#else
    int32_t host_b; /* host */
    SqiValue* value;
    unsigned char host_c[20];
#endif
} SqiQualifier;

/* Driver handle and connection. */
SQI_API int32_t SQIOpen(SqiHostHandle dbc, SQIINFO** dh, SqiHostFunction hf, const char* text);
SQI_API int32_t SQIClose(SQIINFO* dh);
SQI_API int32_t SQIConnect(SQIINFO* dh, const struct NvAttrList* cs, void* win_handle,
                           char* out_str, int32_t max_len);
SQI_API int32_t SQIDisconnect(SQIINFO* dh);
SQI_API int32_t SQIGetInfo(SQIINFO* dh, int32_t info_type, void* info);
SQI_API int32_t SQISetInfo(SQIINFO* dh, int32_t info_type, int32_t info);
SQI_API int32_t SQIStartTransaction(SqiHostHandle hdbc, SQIINFO* dh);
SQI_API int32_t SQIEndTransaction(SqiHostHandle hdbc, SQIINFO* dh, int32_t mode);

/* Iterators. */
SQI_API SqiIterator* SQIOpenIterator(SqiHostHandle sh, SQIINFO* dh);
SQI_API void SQIResetIterator(SqiIterator* vdi);
SQI_API void SQICloseIterator(SqiIterator* vdi);
SQI_API int32_t SQIFetch(SqiIterator* vdi);
SQI_API int32_t SQIFetchRow(SqiIterator* vdi, SqiTableInfo* dti, int32_t qualifier_count,
                            SqiQualifier* qualifiers, int32_t lock_mode, void* concur_buffer);
SQI_API int32_t SQIGetData(SqiIterator* vdi, int32_t col_num, int32_t target, void* retptr,
                           int32_t buflen, int32_t* len_ptr);

/* Catalog. SQITables reads no argument after table_name_length. */
SQI_API int32_t SQITables(SqiIterator* vdi, const char* catalog, int32_t catalog_length,
                          const char* schema, int32_t schema_length, const char* table_name,
                          int32_t table_name_length, const char* table_type,
                          int32_t table_type_length);
SQI_API int32_t SQIColumns(SqiIterator* vdi, const char* catalog, int32_t catalog_length,
                           const char* schema, int32_t schema_length, const char* table_name,
                           int32_t table_name_length, const char* column_name,
                           int32_t column_name_length);
SQI_API int32_t SQIStatistics(SqiIterator* vdi, const char* catalog, int32_t catalog_length,
                              const char* schema, int32_t schema_length, const char* table_name,
                              int32_t table_name_length, int32_t unique, int32_t reserved);
SQI_API int32_t SQISpecialColumns(SqiIterator* vdi, int32_t identifier_type, const char* catalog,
                                  int32_t catalog_length, const char* schema, int32_t schema_length,
                                  const char* table_name, int32_t table_name_length);
SQI_API int32_t SQIGetTableInfo(SqiHostHandle sh, SQIINFO* dh, const char* catalog,
                                const char* schema, const char* name, SqiTableInfo* dti);
SQI_API int32_t SQIGetColumnInfo(SqiHostHandle sh, SQIINFO* dh, const char* catalog,
                                 const char* schema, const char* name, int32_t dci_size,
                                 SqiColumnInfo* dci);
SQI_API int32_t SQITablePKInfo(SqiHostHandle sh, SQIINFO* dh, const char* catalog,
                               const char* schema, const char* name, int32_t num_cols,
                               int32_t* cols, SqiTableInfo* dti, void* ci);

/* Query and modification. SQIStartQuery takes an array of pointers to
   qualifiers; the others take the records themselves, 48 bytes apart. */
SQI_API int32_t SQIStartQuery(SqiIterator* vdi, SqiTableInfo* dti, SqiColumnInfo* dci, void* pk_ids,
                              int32_t qualifier_count, SqiQualifier** qualifiers);
SQI_API int32_t SQIInsert(SqiIterator* vdi, SqiTableInfo* dti, int32_t qualifier_count,
                          SqiQualifier* qualifiers, int32_t* change_count);
SQI_API int32_t SQIUpdateRow(SqiIterator* vdi, SqiTableInfo* dti, int32_t qualifier_count,
                             SqiQualifier* qualifiers, int32_t modifier_count,
                             SqiQualifier* modifiers, int32_t* change_count);
SQI_API int32_t SQIDeleteRow(SqiIterator* vdi, SqiTableInfo* dti, int32_t qualifier_count,
                             SqiQualifier* qualifiers, int32_t* change_count);

/* Refused operations: they read only the iterator. The first four give an
   empty result (SQI_SUCCESS, the next SQIFetch returns SQI_NO_DATA); the others
   return SQI_ERROR with "IM001" "Function not supported in data driver.". */
SQI_API int32_t SQIColumnPrivileges(SqiIterator* vdi, ...);
SQI_API int32_t SQIForeignKeys(SqiIterator* vdi, ...);
SQI_API int32_t SQIPrimaryKeys(SqiIterator* vdi, ...);
SQI_API int32_t SQITablePrivileges(SqiIterator* vdi, ...);
SQI_API int32_t SQIAddColumn(SqiIterator* vdi, ...);
SQI_API int32_t SQICreateIndex(SqiIterator* vdi, ...);
SQI_API int32_t SQICreateTable(SqiIterator* vdi, ...);
SQI_API int32_t SQIDropColumn(SqiIterator* vdi, ...);
SQI_API int32_t SQIDropIndex(SqiIterator* vdi, ...);
SQI_API int32_t SQIDropTable(SqiIterator* vdi, ...);
SQI_API int32_t SQIGrant(SqiIterator* vdi, ...);
SQI_API int32_t SQIRevoke(SqiIterator* vdi, ...);
SQI_API int32_t SQIGetTypeInfo(SqiIterator* vdi, ...);

/* Layout checks. */
#ifdef __cplusplus
#define SQI_CHECK(condition, what) static_assert(condition, what)
#else
#define SQI_CHECK(condition, what) _Static_assert(condition, what)
#endif

SQI_CHECK(sizeof(SqiTableInfo) == 392, "table info record size");
SQI_CHECK(offsetof(SqiTableInfo, column_count) == 384, "dti column count");
SQI_CHECK(offsetof(SqiTableInfo, one) == 388, "dti constant");
SQI_CHECK(sizeof(SqiColumnInfo) == 1064, "column info record size");
SQI_CHECK(offsetof(SqiColumnInfo, column) == 384, "dci column name");
SQI_CHECK(offsetof(SqiColumnInfo, type_head) == 512, "dci type block");
SQI_CHECK(offsetof(SqiColumnInfo, display_size) == 524, "dci display size");
SQI_CHECK(offsetof(SqiColumnInfo, numeric_zero) == 528, "dci numeric field");
SQI_CHECK(offsetof(SqiColumnInfo, column_size) == 796, "dci column size");
SQI_CHECK(offsetof(SqiColumnInfo, precision) == 800, "dci precision");
SQI_CHECK(offsetof(SqiColumnInfo, scale) == 804, "dci scale");
SQI_CHECK(offsetof(SqiColumnInfo, k_zero) == 828, "dci K field");
SQI_CHECK(offsetof(SqiColumnInfo, octet_length) == 832, "dci octet length");
SQI_CHECK(offsetof(SqiColumnInfo, index) == 1048, "dci index");
SQI_CHECK(sizeof(SqiValue) == 104, "value record size");
SQI_CHECK(offsetof(SqiValue, type) == 4, "value type");
SQI_CHECK(offsetof(SqiValue, is_null) == 36, "value null indicator");
SQI_CHECK(offsetof(SqiValue, data) == 72, "value data");
SQI_CHECK(sizeof(SqiNumeric) == 19, "numeric value");
SQI_CHECK(sizeof(SqiQualifier) == 48, "qualifier record size");
#if UINTPTR_MAX > 0xFFFFFFFFu
SQI_CHECK(offsetof(SqiQualifier, col_num) == 8, "qualifier column number");
SQI_CHECK(offsetof(SqiQualifier, column_info2) == 16, "qualifier second column");
SQI_CHECK(offsetof(SqiQualifier, op) == 28, "qualifier operator");
SQI_CHECK(offsetof(SqiQualifier, value) == 32, "qualifier value");
#else
SQI_CHECK(offsetof(SqiQualifier, col_num) == 4, "qualifier column number");
SQI_CHECK(offsetof(SqiQualifier, column_info2) == 8, "qualifier second column");
SQI_CHECK(offsetof(SqiQualifier, op) == 16, "qualifier operator");
SQI_CHECK(offsetof(SqiQualifier, value) == 24, "qualifier value");
SQI_CHECK(sizeof(SqiDiagnostic) == 20, "diagnostic record");
SQI_CHECK(sizeof(SqiValueRead) == 20, "long value read record");
#endif

#undef SQI_CHECK

#ifdef __cplusplus
}
#endif

#endif
