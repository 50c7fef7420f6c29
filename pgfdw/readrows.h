/* What a statement's scans read of each row they returned with its ROWID (the
   rows an UPDATE or DELETE goes on to change), kept by ROWID until the
   statement's memory goes. The change hands the values to the driver after
   the ROWID, and the driver writes only while the locked row still holds
   them: a row another program changed since it was read is refused (40001),
   never overwritten with values computed from what it held before, nor a
   record reused by another row changed in its place.

   Text goes as the field's text (trailing blanks kept), numbers and dates as
   values; a NULL (blank) field is not checked. */
#ifndef ORVO_PGFDW_READROWS_H
#define ORVO_PGFDW_READROWS_H

#include "values.h"
/* clang-format off: after postgres.h */
#include "access/attnum.h"
/* clang-format on */

typedef struct OrvoReadRow {
    int32_t rowid; /* the hash key */
    bool deleted;  /* by this statement */
    int count;
    int32_t* col_nums;
    OrvoBound* bound;
} OrvoReadRow;

/* Starts the table's log in the current memory context (the statement's),
   unless one is kept already. */
void orvo_keep_read_rows(OrvoTable* t);
/* Remembers (or replaces), when the table keeps a log, what the scan read of row rowid: count
   readers, the values and nulls of each at attnums[i] - 1. */
void orvo_remember_row(OrvoTable* t, int32_t rowid, const OrvoReader* readers, int count,
                       const AttrNumber* attnums, const Datum* values, const bool* nulls);
/* What the statement read of the row, or NULL. */
const OrvoReadRow* orvo_read_row(const OrvoTable* t, int32_t rowid);
/* Notes that the statement changed the row. A join can hand the same row
   (as read before the change) to the statement again: a second update goes
   by its ROWID alone, a second delete is skipped (orvo_row_deleted). */
void orvo_changed_row(OrvoTable* t, int32_t rowid, bool deleted);
bool orvo_row_deleted(const OrvoTable* t, int32_t rowid);

#endif
