/* Values crossing between PostgreSQL and the driver: datums turned into the
   driver's value records (conditions, and the columns an INSERT or UPDATE
   writes), and one column of the current row read with SQIGetData as a datum
   of the foreign table column's type.

   LINC column shapes, by the SQL type the driver describes a column with:
     INTEGER           a whole number (integer)
     NUMERIC, scale 0  a whole number (bigint, or numeric(p,0) past 18 digits)
     NUMERIC, scale s  numeric(p,s)
     CHAR, LONG        varchar(n), read without trailing blanks
     TIMESTAMP         date
   A blank field reads as NULL. */
#ifndef ORVO_PGFDW_VALUES_H
#define ORVO_PGFDW_VALUES_H

#include "driver.h"
#include "fmgr.h"
#include "lib/stringinfo.h"

typedef enum OrvoKind { ORVO_INTEGER, ORVO_NUMERIC, ORVO_TEXT, ORVO_DATE } OrvoKind;

OrvoKind orvo_kind(const SqiColumnInfo* column);
/* The PostgreSQL type a column is imported as ("varchar(30)", "numeric(9,2)" ...). */
char* orvo_type_name(const SqiColumnInfo* column);

/* One value record with the storage it points into. */
typedef struct OrvoBound {
    SqiValue value;
    char* text;
    int32_t record_number;
    OrvoLongValue long_value;
} OrvoBound;

/* Fills b from a datum of type type_id for the column. A condition whose
   value the field cannot hold exactly gives false (it narrows nothing; the
   executor checks every row anyway); a value to write that the field cannot
   hold raises an ERROR naming the column. */
bool orvo_bind(Datum datum, bool is_null, Oid type_id, const SqiColumnInfo* column, bool condition,
               OrvoBound* b);
/* A value whose data is the address of a record number, as the update and
   delete calls read the row's ROWID. */
void orvo_bind_row_address(int32_t record_number, OrvoBound* b);

/* How one column of the current row becomes a datum. */
typedef struct OrvoReader {
    int32_t col_num; /* host column number */
    OrvoKind kind;
    Oid type_id;
    FmgrInfo input;
    Oid io_param;
    int32 typmod;
    StringInfoData text; /* kept from row to row */
    int raw_length;      /* of a text field before its trailing blanks went */
    StringInfoData scratch;
} OrvoReader;

/* In the memory context that is to hold the reader's buffers. */
void orvo_reader_init(OrvoReader* r, int32_t col_num, const SqiColumnInfo* column, Oid type_id,
                      int32 typmod);
/* False when the driver refused (its diagnostic went to the iterator's sh). */
bool orvo_read(const OrvoSqi* s, SqiIterator* vdi, OrvoReader* r, Datum* out, bool* is_null);
bool orvo_read_rowid(const OrvoSqi* s, SqiIterator* vdi, int32_t* record_number);

#endif
