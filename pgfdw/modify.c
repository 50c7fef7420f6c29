/* INSERT (also COPY FROM), UPDATE and DELETE. A new row's NULL columns are
   left out (a LINC field cannot hold NULL; the driver leaves them blank); an
   UPDATE sends the columns it sets; UPDATE and DELETE name the row by its
   ROWID, carried as the ctid. INSERT and UPDATE return the values they sent
   (not what the driver filled in, such as MAINT); DELETE returns nothing. A
   change to a row another program has locked, or that is gone, fails with
   lock_not_available. */
/* clang-format off: PostgreSQL's own header comes before every other. */
#include "postgres.h"
/* clang-format on */

#include <string.h>

#include "access/sysattr.h"
#include "catalog/pg_type.h"
#include "executor/executor.h"
#include "nodes/makefuncs.h"
#include "optimizer/appendinfo.h"
#include "orvo_fdw.h"
#include "parser/parsetree.h"
#include "readrows.h"
#include "utils/memutils.h"
#include "values.h"

typedef struct ModifyState {
    const OrvoSqi* sqi;
    OrvoRelation rel;
    OrvoDiagnostics diagnostics; /* sh */
    AttrNumber ctid_attno;
    List* columns; /* attribute numbers the statement writes */
    MemoryContext row_context;
} ModifyState;

static void add_update_targets(PlannerInfo* root, Index rtindex, RangeTblEntry* target_rte,
                               Relation target_relation) {
    Var* var = makeVar(rtindex, SelfItemPointerAttributeNumber, TIDOID, -1, InvalidOid, 0);
    add_row_identity_var(root, var, rtindex, "ctid");
}

/* A deleted row is not read back, so DELETE cannot return it. */
static List* plan_modify(PlannerInfo* root, ModifyTable* plan, Index result_relation,
                         int subplan_index) {
    if (plan->operation == CMD_DELETE && plan->returningLists != NIL) {
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("DELETE ... RETURNING is not supported on LINC tables"),
                        errhint("SELECT the rows first, then DELETE them.")));
    }
    return NIL;
}

static int updatable(Relation rel) {
    return (1 << CMD_INSERT) | (1 << CMD_UPDATE) | (1 << CMD_DELETE);
}

static List* written_columns(ModifyTableState* mtstate, ResultRelInfo* rinfo, CmdType operation,
                             const OrvoRelation* rel) {
    List* columns = NIL;
    int attnum;
    if (operation == CMD_INSERT) {
        for (attnum = 1; attnum <= rel->natts; attnum++) {
            if (rel->col_num[attnum - 1] > 0) columns = lappend_int(columns, attnum);
        }
    } else if (operation == CMD_UPDATE) {
        Bitmapset* changed = ExecGetUpdatedCols(rinfo, mtstate->ps.state);
        int member = -1;
        while ((member = bms_next_member(changed, member)) >= 0) {
            attnum = member + FirstLowInvalidHeapAttributeNumber;
            if (attnum > 0 && attnum <= rel->natts && rel->col_num[attnum - 1] > 0)
                columns = lappend_int(columns, attnum);
        }
    }
    return columns;
}

static void start_modify(ModifyTableState* mtstate, ResultRelInfo* rinfo, CmdType operation) {
    ModifyState* m = palloc0(sizeof *m);
    m->sqi = orvo_sqi();
    orvo_open_relation(rinfo->ri_RelationDesc, &m->rel);
    orvo_hold(m->rel.connection);
    m->columns = written_columns(mtstate, rinfo, operation, &m->rel);
    m->row_context =
        AllocSetContextCreate(CurrentMemoryContext, "orvo_fdw row", ALLOCSET_SMALL_SIZES);
    if (operation == CMD_UPDATE || operation == CMD_DELETE) {
        Plan* subplan = outerPlanState(mtstate)->plan;
        m->ctid_attno = ExecFindJunkAttributeInTlist(subplan->targetlist, "ctid");
        if (!AttributeNumberIsValid(m->ctid_attno))
            ereport(ERROR, (errcode(ERRCODE_FDW_ERROR), errmsg("the row's ROWID is missing")));
    }
    rinfo->ri_FdwState = m;
}

static void begin_modify(ModifyTableState* mtstate, ResultRelInfo* rinfo, List* fdw_private,
                         int subplan_index, int eflags) {
    if (!(eflags & EXEC_FLAG_EXPLAIN_ONLY)) start_modify(mtstate, rinfo, mtstate->operation);
}

/* COPY FROM and rows routed to a partition. */
static void begin_insert(ModifyTableState* mtstate, ResultRelInfo* rinfo) {
    start_modify(mtstate, rinfo, CMD_INSERT);
}

static int32_t row_of(ModifyState* m, TupleTableSlot* plan_slot) {
    bool is_null;
    const Datum ctid = ExecGetJunkAttribute(plan_slot, m->ctid_attno, &is_null);
    if (is_null) ereport(ERROR, (errcode(ERRCODE_FDW_ERROR), errmsg("the row's ROWID is NULL")));
    return (int32_t)ItemPointerGetBlockNumber((ItemPointer)DatumGetPointer(ctid));
}

static SqiQualifier equal_to(SqiColumnInfo* column, int32_t col_num, OrvoBound* bound) {
    SqiQualifier q;
    memset(&q, 0, sizeof q);
    q.column_info = column;
    q.column_info2 = column;
    q.col_num = col_num;
    q.op = SQI_OP_EQ;
    q.value = &bound->value;
    return q;
}

/* The written columns as records 48 bytes apart; NULL columns of a new row left out. */
static int bind_row(ModifyState* m, TupleTableSlot* slot, bool insert, SqiQualifier* out,
                    OrvoBound* bound) {
    TupleDesc desc = slot->tts_tupleDescriptor;
    ListCell* cell;
    int count = 0;
    slot_getallattrs(slot);
    foreach (cell, m->columns) {
        const int attnum = lfirst_int(cell);
        const int col_num = m->rel.col_num[attnum - 1];
        SqiColumnInfo* column = &m->rel.table->dci[col_num - 1];
        if (insert && slot->tts_isnull[attnum - 1]) continue;
        orvo_bind(slot->tts_values[attnum - 1], slot->tts_isnull[attnum - 1],
                  TupleDescAttr(desc, attnum - 1)->atttypid, column, false, &bound[count]);
        out[count] = equal_to(column, col_num, &bound[count]);
        count++;
    }
    return count;
}

/* The row's ROWID, then what the statement read of it: the driver changes
   the row only while it still holds those values. */
static int row_qualifiers(ModifyState* m, int32_t record_number, OrvoBound* rowid,
                          SqiQualifier** out) {
    OrvoTable* t = m->rel.table;
    const OrvoReadRow* read = orvo_read_row(t, record_number);
    const int count = 1 + (read != NULL ? read->count : 0);
    int i;
    *out = palloc(sizeof(SqiQualifier) * count);
    orvo_bind_row_address(record_number, rowid);
    (*out)[0] = equal_to(&t->dci[t->column_count - 1], SQI_ROWID_COLUMN, rowid);
    for (i = 1; i < count; i++) {
        const int32_t col_num = read->col_nums[i - 1];
        (*out)[i] = equal_to(&t->dci[col_num - 1], col_num, &read->bound[i - 1]);
    }
    return count;
}

typedef enum Change { CHANGE_INSERT, CHANGE_UPDATE, CHANGE_DELETE } Change;

/* One driver call on an iterator of its own; raises the driver's message. */
static void change(ModifyState* m, Change kind, SqiQualifier* values, int value_count,
                   int32_t record_number) {
    OrvoConnection* c = m->rel.connection;
    OrvoTable* t = m->rel.table;
    OrvoBound rowid;
    SqiQualifier* row = NULL;
    const int row_count =
        kind == CHANGE_INSERT ? 0 : row_qualifiers(m, record_number, &rowid, &row);
    SqiIterator* vdi;
    int32_t count = 0;
    int32_t result;
    m->diagnostics.count = 0;
    vdi = m->sqi->open_iterator(&m->diagnostics, c->dh);
    if (vdi == NULL) ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    if (kind == CHANGE_INSERT)
        result = m->sqi->insert(vdi, &t->dti, value_count, values, &count);
    else if (kind == CHANGE_UPDATE)
        result = m->sqi->update_row(vdi, &t->dti, row_count, row, value_count, values, &count);
    else
        result = m->sqi->delete_row(vdi, &t->dti, row_count, row, &count);
    m->sqi->close_iterator(vdi);
    if (result == SQI_ERROR)
        orvo_raise_table(&m->diagnostics, "the LINC data driver refused the change", c, t);
    orvo_notices(&m->diagnostics);
    if (count == 0) {
        ereport(ERROR, (errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                        errmsg("row %d of LINC table %s.%s is locked by another program or no "
                               "longer exists; nothing was changed",
                               record_number, t->dti.schema, t->dti.name)));
    }
    if (kind != CHANGE_INSERT) orvo_changed_row(t, record_number, kind == CHANGE_DELETE);
    c->changes += count;
    if (t->rows >= 0 && kind != CHANGE_UPDATE) t->rows += kind == CHANGE_INSERT ? count : -count;
}

/* One row written in a memory context emptied after each row. */
static TupleTableSlot* write_row(ResultRelInfo* rinfo, Change kind, TupleTableSlot* slot,
                                 TupleTableSlot* plan_slot) {
    ModifyState* m = rinfo->ri_FdwState;
    MemoryContext caller = MemoryContextSwitchTo(m->row_context);
    const int n = Max(list_length(m->columns), 1);
    SqiQualifier* values = palloc0(sizeof(SqiQualifier) * n);
    OrvoBound* bound = palloc0(sizeof(OrvoBound) * n);
    const int count =
        kind == CHANGE_DELETE ? 0 : bind_row(m, slot, kind == CHANGE_INSERT, values, bound);
    if (kind != CHANGE_UPDATE || count > 0)
        change(m, kind, values, count, kind == CHANGE_INSERT ? 0 : row_of(m, plan_slot));
    MemoryContextSwitchTo(caller);
    MemoryContextReset(m->row_context);
    return slot;
}

static TupleTableSlot* insert_row(EState* estate, ResultRelInfo* rinfo, TupleTableSlot* slot,
                                  TupleTableSlot* plan_slot) {
    return write_row(rinfo, CHANGE_INSERT, slot, plan_slot);
}

static TupleTableSlot* update_row(EState* estate, ResultRelInfo* rinfo, TupleTableSlot* slot,
                                  TupleTableSlot* plan_slot) {
    return write_row(rinfo, CHANGE_UPDATE, slot, plan_slot);
}

/* A join can give the statement a row it deleted already: nothing to do. */
static TupleTableSlot* delete_row(EState* estate, ResultRelInfo* rinfo, TupleTableSlot* slot,
                                  TupleTableSlot* plan_slot) {
    ModifyState* m = rinfo->ri_FdwState;
    if (orvo_row_deleted(m->rel.table, row_of(m, plan_slot))) return NULL;
    return write_row(rinfo, CHANGE_DELETE, slot, plan_slot);
}

static void end_modify(EState* estate, ResultRelInfo* rinfo) {}

void orvo_modify_routines(FdwRoutine* routine) {
    routine->AddForeignUpdateTargets = add_update_targets;
    routine->IsForeignRelUpdatable = updatable;
    routine->PlanForeignModify = plan_modify;
    routine->BeginForeignModify = begin_modify;
    routine->ExecForeignInsert = insert_row;
    routine->ExecForeignUpdate = update_row;
    routine->ExecForeignDelete = delete_row;
    routine->EndForeignModify = end_modify;
    routine->BeginForeignInsert = begin_insert;
    routine->EndForeignInsert = end_modify;
}
