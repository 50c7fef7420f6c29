/* ANALYZE: one full scan through the driver, a reservoir sample of its rows
   for PostgreSQL's column statistics, and the row count, which PostgreSQL
   keeps in pg_class for every session's estimates. */
/* clang-format off: PostgreSQL's own header comes before every other. */
#include "postgres.h"
/* clang-format on */

#include "access/htup_details.h"
#include "miscadmin.h"
#include "orvo_fdw.h"
#include "utils/memutils.h"
#include "utils/sampling.h"
#include "values.h"

/* What one ANALYZE scan needs, kept in the frame of acquire_sample_rows. The iterator is opened
   with the address of diagnostics, so the struct has to stay in place until the iterator is
   closed. */
typedef struct Sampler {
    const OrvoSqi* sqi;
    OrvoRelation rel;
    SqiIterator* vdi;
    OrvoDiagnostics diagnostics; /* sh */
    OrvoReader* readers;         /* per attribute; col_num 0 when unmapped */
} Sampler;

static void start(Relation relation, Sampler* s) {
    TupleDesc desc = RelationGetDescr(relation);
    int i;
    s->sqi = orvo_sqi();
    orvo_open_relation(relation, &s->rel);
    /* Counts the connection as in use until the current memory context is reset, so that a changed
       server does not close it under the scan. */
    orvo_hold(s->rel.connection);
    s->readers = palloc0(sizeof(OrvoReader) * Max(desc->natts, 1));
    for (i = 0; i < desc->natts; i++) {
        Form_pg_attribute attr = TupleDescAttr(desc, i);
        const int col_num = s->rel.col_num[i];
        /* The reader stays zeroed, and read_row gives such an attribute as null. */
        if (col_num == 0) continue;
        /* col_num counts from 1 and dci from 0: column 3 is described by dci[2]. */
        orvo_reader_init(&s->readers[i], col_num, &s->rel.table->dci[col_num - 1], attr->atttypid,
                         attr->atttypmod);
    }
    s->vdi = s->sqi->open_iterator(&s->diagnostics, s->rel.connection->dh);
    if (s->vdi == NULL) ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
}

static void scan_failed(Sampler* s, const char* fallback) pg_attribute_noreturn();
static void scan_failed(Sampler* s, const char* fallback) {
    orvo_raise_table(&s->diagnostics, fallback, s->rel.connection, s->rel.table);
}

/* The current row into values and nulls, in the row context. */
static void read_row(Sampler* s, int natts, Datum* values, bool* nulls) {
    int i;
    for (i = 0; i < natts; i++) {
        nulls[i] = true;
        if (s->readers[i].col_num == 0) continue;
        if (!orvo_read(s->sqi, s->vdi, &s->readers[i], &values[i], &nulls[i]))
            scan_failed(s, "the LINC data driver cannot read a column");
    }
}

/* Keeps a uniform random sample in one pass without knowing the row count beforehand. The first
   targrows rows fill the array; after that, a chosen row replaces a random earlier one. seen
   counts every row fetched, sampled or not. */
static int sample(Relation relation, Sampler* s, HeapTuple* rows, int targrows, double* seen) {
    TupleDesc desc = RelationGetDescr(relation);
    MemoryContext row_context =
        AllocSetContextCreate(CurrentMemoryContext, "orvo_fdw analyze row", ALLOCSET_DEFAULT_SIZES);
    Datum* values = palloc0(sizeof(Datum) * Max(desc->natts, 1));
    bool* nulls = palloc0(sizeof(bool) * Max(desc->natts, 1));
    ReservoirStateData reservoir;
    double skip = -1;
    int count = 0;
    int32_t result;
    reservoir_init_selection_state(&reservoir, targrows);
    s->diagnostics.count = 0;
    if (s->sqi->start_query(s->vdi, &s->rel.table->dti, s->rel.table->dci, NULL, 0, NULL) ==
        SQI_ERROR) {
        scan_failed(s, "the LINC data driver cannot start the scan");
    }
    while ((result = s->sqi->fetch(s->vdi)) == SQI_SUCCESS) {
        MemoryContext caller;
        int at = count;
        CHECK_FOR_INTERRUPTS();
        if (count >= targrows) {
            /* skip is the number of rows to pass over before the next replacement, and below 0 a
               new one is drawn. A draw of 2 passes over two rows (skip 2, then 1), replaces with
               the third (skip 0) and leaves -1, so the row after it draws again. */
            if (skip < 0) skip = reservoir_get_next_S(&reservoir, *seen, targrows);
            at = skip <= 0 ? (int)(targrows * sampler_random_fract(&reservoir.randstate)) : -1;
            skip -= 1;
        }
        *seen += 1;
        /* Rows passed over are counted, but their columns are not read. */
        if (at < 0) continue;
        /* Frees the values of the row read before. The tuple formed below is a copy in the
           caller's context, so it outlives this reset. */
        MemoryContextReset(row_context);
        caller = MemoryContextSwitchTo(row_context);
        read_row(s, desc->natts, values, nulls);
        MemoryContextSwitchTo(caller);
        if (at < count) heap_freetuple(rows[at]);
        rows[at] = heap_form_tuple(desc, values, nulls);
        if (at == count) count++;
    }
    /* The loop also ends on an error; without this test a broken scan would pass for a complete,
       smaller table. */
    if (result != SQI_NO_DATA) scan_failed(s, "the LINC data driver cannot read the next row");
    MemoryContextDelete(row_context);
    return count;
}

static int acquire_sample_rows(Relation relation, int elevel, HeapTuple* rows, int targrows,
                               double* totalrows, double* totaldeadrows) {
    Sampler s = {0};
    double seen = 0;
    int count = 0;
    start(relation, &s);
    PG_TRY();
    { count = sample(relation, &s, rows, targrows, &seen); }
    /* Runs after an error as well, so the iterator is closed before the error goes on. */
    PG_FINALLY();
    { s.sqi->close_iterator(s.vdi); }
    PG_END_TRY();
    /* Also kept with the table's description, where orvo_table starts it at -1 for not counted. */
    s.rel.table->rows = seen;
    *totalrows = seen;
    *totaldeadrows = 0;
    ereport(elevel, (errmsg("\"%s\": %.0f rows read through the LINC data driver, %d sampled",
                            RelationGetRelationName(relation), seen, count)));
    return count;
}

/* Returning true tells PostgreSQL that the table can be analyzed. The page count is a fixed 1, not
   a measured size. */
static bool analyze_table(Relation relation, AcquireSampleRowsFunc* func, BlockNumber* pages) {
    *func = acquire_sample_rows;
    *pages = 1;
    return true;
}

void orvo_analyze_routines(FdwRoutine* routine) {
    routine->AnalyzeForeignTable = analyze_table;
}
