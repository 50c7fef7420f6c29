/*
 * Keeps, per ROWID, the values a scan read from a row, so that a later change can look them up.
 * The log hangs on the OrvoTable: orvo_keep_read_rows must start it before orvo_remember_row or
 * orvo_changed_row has any effect, and it ends with the memory context it was started in.
 */
#include "readrows.h"

#include <string.h>

#include "utils/hsearch.h"
#include "utils/memutils.h"

struct OrvoReadLog {
    HTAB* rows;
    MemoryContext context;
};

static void forget(void* arg) {
    ((OrvoTable*)arg)->read_rows = NULL;
}

void orvo_keep_read_rows(OrvoTable* t) {
    HASHCTL control;
    MemoryContextCallback* callback;
    struct OrvoReadLog* log;
    if (t->read_rows != NULL) return;
    log = palloc(sizeof *log);
    log->context =
        AllocSetContextCreate(CurrentMemoryContext, "orvo_fdw rows read", ALLOCSET_DEFAULT_SIZES);
    memset(&control, 0, sizeof control);
    control.keysize = sizeof(int32_t);
    control.entrysize = sizeof(OrvoReadRow);
    control.hcxt = log->context;
    log->rows =
        hash_create("orvo_fdw rows read", 256, &control, HASH_ELEM | HASH_BLOBS | HASH_CONTEXT);
    callback = palloc0(sizeof *callback);
    callback->func = forget;
    callback->arg = t;
    /* The table must still exist when this context is reset: the callback clears its read_rows,
       which would otherwise dangle, and a new log can then be started. */
    MemoryContextRegisterResetCallback(CurrentMemoryContext, callback);
    t->read_rows = log;
}

/* The field's text as the driver gave it: the reader dropped trailing blanks. */
static void bind_field_text(const OrvoReader* r, OrvoBound* b) {
    /* With a raw_length of 10 and the text "AB", eight blanks are added and the terminator lands
       at index 10. */
    char* text = palloc(r->raw_length + 1);
    memcpy(text, r->text.data, r->text.len);
    memset(text + r->text.len, ' ', r->raw_length - r->text.len);
    text[r->raw_length] = '\0';
    memset(b, 0, sizeof *b);
    b->text = text;
    b->value.type = SQI_VALUE_STRING;
    b->value.data.string = text;
}

/* The row's entry, emptied of what was read before. */
static OrvoReadRow* entry(OrvoTable* t, int32_t rowid) {
    bool found;
    OrvoReadRow* row = hash_search(t->read_rows->rows, &rowid, HASH_ENTER, &found);
    int i;
    if (found) {
        for (i = 0; i < row->count; i++) {
            if (row->bound[i].text != NULL) pfree(row->bound[i].text);
        }
        if (row->col_nums != NULL) pfree(row->col_nums);
        if (row->bound != NULL) pfree(row->bound);
    }
    /* A new hash entry has only its key set, so these fields need values whether or not the row
       was found. */
    row->deleted = false;
    row->count = 0;
    row->col_nums = NULL;
    row->bound = NULL;
    return row;
}

void orvo_remember_row(OrvoTable* t, int32_t rowid, const OrvoReader* readers, int count,
                       const AttrNumber* attnums, const Datum* values, const bool* nulls) {
    OrvoReadRow* row;
    MemoryContext caller;
    int i;
    if (t->read_rows == NULL) return;
    row = entry(t, rowid);
    /* The bound values must last as long as the log, beyond the caller's own memory context. */
    caller = MemoryContextSwitchTo(t->read_rows->context);
    row->col_nums = palloc(sizeof(int32_t) * Max(count, 1));
    row->bound = palloc(sizeof(OrvoBound) * Max(count, 1));
    for (i = 0; i < count; i++) {
        const OrvoReader* r = &readers[i];
        const int at = attnums[i] - 1;
        OrvoBound* b = &row->bound[row->count];
        /* A skipped field does not advance count, so the arrays stay packed: of three readers with
           the second null, slots 0 and 1 hold the first and third. */
        if (nulls[at]) continue;
        if (r->kind == ORVO_TEXT)
            bind_field_text(r, b);
        else if (!orvo_bind(values[at], false, r->type_id, &t->dci[r->col_num - 1], true, b))
            continue;
        row->col_nums[row->count++] = r->col_num;
    }
    MemoryContextSwitchTo(caller);
}

const OrvoReadRow* orvo_read_row(const OrvoTable* t, int32_t rowid) {
    if (t->read_rows == NULL) return NULL;
    return hash_search(t->read_rows->rows, &rowid, HASH_FIND, NULL);
}

void orvo_changed_row(OrvoTable* t, int32_t rowid, bool deleted) {
    /* entry drops the values read before, so after an update a lookup finds the row with count 0
       and nothing to compare. */
    if (t->read_rows != NULL) entry(t, rowid)->deleted = deleted;
}

bool orvo_row_deleted(const OrvoTable* t, int32_t rowid) {
    const OrvoReadRow* row = orvo_read_row(t, rowid);
    return row != NULL && row->deleted;
}
