/* Scans. Every condition "column op value" that the driver can use (=, <,
   >, <=, >= with a constant or parameter, compared the same way on both
   sides) goes to the driver as a qualifier; the driver uses them only to
   choose where its scan starts and ends, and PostgreSQL checks every
   condition again on the rows it gets. An equality between a key's column
   and a column of another table gives a join path parameterized by the
   outer row: the driver then reads the key once per outer row.

   What compares the same: whole and decimal numbers against numbers; dates
   against dates; text equality under a deterministic collation, and text
   ranges only under the C collation (the driver orders bytes).

   Row estimates: the rows this backend's last full scan counted, else the
   count of the last ANALYZE (kept in pg_class), else a default; the
   selectivity PostgreSQL gives the conditions, and one row when equalities
   fix every column of a unique key. EXPLAIN shows the qualifiers sent, the
   key the driver is expected to read by (FLAGS bit 32 lets it read any key
   whose leading columns the conditions fix or bound; without it only a
   fully fixed key of mixed directions) and, with ANALYZE, the rows the
   driver returned. */
/* clang-format off: PostgreSQL's own header comes before every other. */
#include "postgres.h"
/* clang-format on */

#include <string.h>

#include "access/sysattr.h"
#include "access/table.h"
#include "catalog/pg_collation.h"
#include "catalog/pg_operator.h"
#include "catalog/pg_type.h"
#include "commands/explain.h"
#include "executor/executor.h"
#include "foreign/foreign.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/optimizer.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/planmain.h"
#include "optimizer/restrictinfo.h"
#include "orvo_fdw.h"
#include "parser/parsetree.h"
#include "readrows.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/pg_locale.h"
#include "utils/ruleutils.h"
#include "values.h"

#define DEFAULT_ROWS 1000.0
#define ROW_COST 0.05 /* one row through the driver, in cpu_tuple_cost units of 0.01 */

/* fdw_private of the plan, in this order. */
enum {
    PRIVATE_COLUMNS, /* host column number per qualifier */
    PRIVATE_OPS,     /* SQI operator per qualifier */
    PRIVATE_ATTRS,   /* attribute numbers the scan reads */
    PRIVATE_QUALS,   /* the qualifiers as EXPLAIN shows them */
    PRIVATE_KEY,     /* the expected key as EXPLAIN shows it */
    PRIVATE_ROWID,   /* whether the plan reads the ctid (UPDATE, DELETE, SELECT ctid) */
    PRIVATE_RELATION /* the relation as orvo_relation_to_list keeps it */
};

typedef struct Condition {
    int col_num;
    int op;
    Expr* value;
} Condition;

typedef struct ScanPlan {
    OrvoRelation rel;
    List* conditions; /* Condition */
    Bitmapset* attrs;
    const OrvoKey* key;
    double rows_read;
} ScanPlan;

typedef struct LincScan {
    const OrvoSqi* sqi;
    OrvoRelation rel;
    SqiIterator* vdi;
    OrvoDiagnostics diagnostics; /* sh */
    List* col_nums;
    List* ops;
    List* values; /* ExprState per qualifier */
    int reader_count;
    OrvoReader* readers;
    AttrNumber* reader_attnums;
    bool read_rowid;
    bool started;
    bool counting; /* a scan of the whole file counts its rows */
    double rows;
    double rows_total; /* over rescans, for EXPLAIN ANALYZE */
} LincScan;

static const struct {
    const char* name;
    int op;
} operators[] = {
    {"=", SQI_OP_EQ}, {"<", SQI_OP_LT}, {">", SQI_OP_GT}, {"<=", SQI_OP_LE}, {">=", SQI_OP_GE}};

static const char* op_text(int op) {
    size_t i;
    for (i = 0; i < lengthof(operators); i++) {
        if (operators[i].op == op) return operators[i].name;
    }
    return "?";
}

static int sqi_operator(Oid opno) {
    const char* name;
    size_t i;
    if (opno >= FirstNormalObjectId) return 0; /* only the built-in comparisons */
    name = get_opname(opno);
    if (name == NULL) return 0;
    for (i = 0; i < lengthof(operators); i++) {
        if (strcmp(operators[i].name, name) == 0) return operators[i].op;
    }
    return 0;
}

static bool is_number_type(Oid type) {
    return type == INT2OID || type == INT4OID || type == INT8OID || type == NUMERICOID;
}

static bool is_text_type(Oid type) {
    return type == TEXTOID || type == VARCHAROID;
}

/* Whether the driver compares column and value as PostgreSQL does. */
static bool compares_alike(OrvoKind kind, Oid column_type, Oid value_type, int op, Oid collation) {
    switch (kind) {
        case ORVO_INTEGER:
        case ORVO_NUMERIC:
            return is_number_type(column_type) && is_number_type(value_type);
        case ORVO_DATE:
            return column_type == DATEOID && value_type == DATEOID;
        case ORVO_TEXT:
            if (!is_text_type(column_type) || !is_text_type(value_type)) return false;
            if (!OidIsValid(collation)) return false;
            if (op == SQI_OP_EQ) return get_collation_isdeterministic(collation);
            return lc_collate_is_c(collation);
    }
    return false;
}

/* A value the scan can compute when it starts: no column of its own table
   (an outer row's columns come as parameters of a join), no volatile
   function, no subquery. */
static bool is_value(PlannerInfo* root, RelOptInfo* baserel, Expr* e) {
    if (IsA(e, Const)) return !((Const*)e)->constisnull;
    return !bms_overlap(pull_varnos(root, (Node*)e), baserel->relids) &&
           !contain_volatile_functions((Node*)e) && !contain_subplans((Node*)e);
}

/* The condition the clause gives the driver, or false when it gives none. */
static bool pushable(PlannerInfo* root, RelOptInfo* baserel, const OrvoRelation* rel, Expr* clause,
                     Condition* out) {
    OpExpr* opexpr;
    Expr* left;
    Expr* right;
    Oid opno;
    Var* var;
    const SqiColumnInfo* column;
    if (!IsA(clause, OpExpr)) return false;
    opexpr = (OpExpr*)clause;
    if (list_length(opexpr->args) != 2) return false;
    left = linitial(opexpr->args);
    right = lsecond(opexpr->args);
    opno = opexpr->opno;
    if (IsA(left, RelabelType)) left = ((RelabelType*)left)->arg;
    if (IsA(right, RelabelType)) right = ((RelabelType*)right)->arg;
    if (!IsA(left, Var) || ((Var*)left)->varno != baserel->relid) {
        Expr* swap = left;
        left = right;
        right = swap;
        opno = get_commutator(opno);
        if (!OidIsValid(opno)) return false;
    }
    if (!IsA(left, Var) || !is_value(root, baserel, right)) return false;
    var = (Var*)left;
    if (var->varno != baserel->relid || var->varlevelsup != 0 || var->varattno <= 0 ||
        var->varattno > rel->natts || rel->col_num[var->varattno - 1] == 0) {
        return false;
    }
    out->op = sqi_operator(opno);
    if (out->op == 0) return false;
    out->col_num = rel->col_num[var->varattno - 1];
    column = &rel->table->dci[out->col_num - 1];
    if (!compares_alike(orvo_kind(column), var->vartype, exprType((Node*)right), out->op,
                        opexpr->inputcollid)) {
        return false;
    }
    out->value = right;
    return true;
}

static bool has_condition(List* conditions, int col_num, bool range) {
    ListCell* cell;
    foreach (cell, conditions) {
        const Condition* c = lfirst(cell);
        if (c->col_num == col_num && (range ? c->op != SQI_OP_EQ : c->op == SQI_OP_EQ)) return true;
    }
    return false;
}

/* Leading parts of the key fixed by equalities, and whether a bound follows. */
static int fixed_parts(const OrvoKey* key, List* conditions, bool* bounded) {
    int fixed = 0;
    *bounded = false;
    while (fixed < key->part_count && has_condition(conditions, key->columns[fixed], false))
        fixed++;
    if (fixed < key->part_count) *bounded = has_condition(conditions, key->columns[fixed], true);
    return fixed;
}

static bool mixed_directions(const OrvoKey* key) {
    bool up = false, down = false;
    int i;
    for (i = 0; i < key->part_count; i++) {
        up = up || key->directions[i] == 'A';
        down = down || key->directions[i] == 'D';
    }
    return up && down;
}

/* The key the driver is expected to read by: its score is 4 per byte fixed
   by equalities and 2 per byte of a bound after them, out of the key's
   length; the earlier key wins a tie. */
static const OrvoKey* expected_key(const OrvoRelation* rel, List* conditions) {
    const OrvoTable* t = rel->table;
    const OrvoKey* best = NULL;
    int best_score = 0;
    int k;
    for (k = 0; k < t->key_count; k++) {
        const OrvoKey* key = &t->keys[k];
        bool bounded;
        const int fixed = fixed_parts(key, conditions, &bounded);
        int score = 0, length = 0, i;
        if (key->part_count == 0) continue;
        if (!rel->connection->key_ranges && (fixed < key->part_count || !mixed_directions(key)))
            continue;
        for (i = 0; i < key->part_count; i++) {
            const int bytes = Max(t->dci[key->columns[i] - 1].column_size, 1);
            length += bytes;
            if (i < fixed) score += 4 * bytes;
            if (i == fixed && bounded) score += 2 * bytes;
        }
        score = score * 100 / (4 * length);
        if (score > best_score) {
            best = key;
            best_score = score;
        }
    }
    return best;
}

/* The conditions the clauses (RestrictInfo) give the driver. */
static List* conditions_of(PlannerInfo* root, RelOptInfo* baserel, const OrvoRelation* rel,
                           List* clauses) {
    List* conditions = NIL;
    ListCell* cell;
    foreach (cell, clauses) {
        Condition c;
        if (pushable(root, baserel, rel, lfirst_node(RestrictInfo, cell)->clause, &c)) {
            Condition* kept = palloc(sizeof *kept);
            *kept = c;
            conditions = lappend(conditions, kept);
        }
    }
    return conditions;
}

static void get_rel_size(PlannerInfo* root, RelOptInfo* baserel, Oid table_id) {
    ScanPlan* plan = palloc0(sizeof *plan);
    Relation relation = table_open(table_id, NoLock);
    ListCell* cell;
    double total;
    orvo_open_relation(relation, &plan->rel);
    orvo_hold(plan->rel.connection);
    table_close(relation, NoLock);
    pull_varattnos((Node*)baserel->reltarget->exprs, baserel->relid, &plan->attrs);
    foreach (cell, baserel->baserestrictinfo)
        pull_varattnos((Node*)lfirst_node(RestrictInfo, cell)->clause, baserel->relid,
                       &plan->attrs);
    plan->conditions = conditions_of(root, baserel, &plan->rel, baserel->baserestrictinfo);
    total = plan->rel.table->rows >= 0 ? plan->rel.table->rows
            : baserel->tuples >= 0     ? baserel->tuples /* ANALYZE counted them */
                                       : DEFAULT_ROWS;
    baserel->tuples = total;
    baserel->rows = clamp_row_est(
        total * clauselist_selectivity(root, baserel->baserestrictinfo, 0, JOIN_INNER, NULL));
    plan->key = expected_key(&plan->rel, plan->conditions);
    plan->rows_read = total;
    if (plan->key != NULL) {
        bool bounded;
        const int fixed = fixed_parts(plan->key, plan->conditions, &bounded);
        if (fixed == plan->key->part_count && plan->key->unique) baserel->rows = 1;
        plan->rows_read = baserel->rows;
    }
    baserel->fdw_private = plan;
}

static void add_scan_path(PlannerInfo* root, RelOptInfo* baserel, double rows, bool keyed,
                          Relids required_outer) {
    const ScanPlan* plan = baserel->fdw_private;
    const double startup = keyed ? 10 : 5;
    const double read = keyed ? rows : plan->rows_read;
    const double total = startup + read * ROW_COST + rows * cpu_tuple_cost;
    add_path(baserel, (Path*)create_foreignscan_path(root, baserel, NULL, rows, startup, total, NIL,
                                                     required_outer, NULL, NIL));
}

/* A join clause that lets the driver read a key for each outer row: a path
   parameterized by the outer rows it needs. */
static void add_join_path(PlannerInfo* root, RelOptInfo* baserel, RestrictInfo* ri) {
    const ScanPlan* plan = baserel->fdw_private;
    Condition c;
    List* conditions;
    Relids outer;
    ParamPathInfo* info;
    if (!join_clause_is_movable_to(ri, baserel) ||
        !pushable(root, baserel, &plan->rel, ri->clause, &c) || c.op != SQI_OP_EQ)
        return;
    conditions = lappend(list_copy(plan->conditions), &c);
    if (expected_key(&plan->rel, conditions) == NULL) return;
    outer = bms_union(bms_difference(ri->clause_relids, baserel->relids), baserel->lateral_relids);
    if (bms_is_empty(outer)) return;
    info = get_baserel_parampathinfo(root, baserel, outer);
    add_scan_path(root, baserel, info->ppi_rows, true, info->ppi_req_outer);
}

/* Picks each column of the table in an equivalence class once. */
static bool next_own_column(PlannerInfo* root, RelOptInfo* baserel, EquivalenceClass* ec,
                            EquivalenceMember* em, void* arg) {
    List** seen = arg;
    if (!IsA(em->em_expr, Var) || ((Var*)em->em_expr)->varno != baserel->relid) return false;
    if (list_member(*seen, em->em_expr)) return false;
    *seen = lappend(*seen, em->em_expr);
    return true;
}

static void get_paths(PlannerInfo* root, RelOptInfo* baserel, Oid table_id) {
    const ScanPlan* plan = baserel->fdw_private;
    List* seen = NIL;
    ListCell* cell;
    add_scan_path(root, baserel, baserel->rows, plan->key != NULL, baserel->lateral_relids);
    foreach (cell, baserel->joininfo) add_join_path(root, baserel, lfirst_node(RestrictInfo, cell));
    if (!baserel->has_eclass_joins) return;
    for (;;) {
        const int before = list_length(seen);
        List* clauses = generate_implied_equalities_for_column(root, baserel, next_own_column,
                                                               &seen, baserel->lateral_referencers);
        if (list_length(seen) == before) break;
        foreach (cell, clauses) add_join_path(root, baserel, lfirst_node(RestrictInfo, cell));
    }
}

/* Values of subqueries run before the scan; without their plans they cannot be deparsed. */
static bool has_exec_param(Node* node, void* context) {
    if (node == NULL) return false;
    if (IsA(node, Param)) return ((Param*)node)->paramkind == PARAM_EXEC;
    return expression_tree_walker(node, has_exec_param, context);
}

static char* value_text(PlannerInfo* root, Expr* value) {
    if (IsA(value, Var)) { /* an outer row's column */
        const Var* var = (const Var*)value;
        const RangeTblEntry* rte = planner_rt_fetch(var->varno, root);
        return psprintf(
            "%s.%s", quote_identifier(rte->eref->aliasname),
            quote_identifier(get_rte_attribute_name((RangeTblEntry*)rte, var->varattno)));
    }
    if (contain_var_clause((Node*)value)) return pstrdup("(a value of the outer row)");
    if (IsA(value, Const)) {
        const Const* c = (const Const*)value;
        Oid output;
        bool varlena;
        getTypeOutputInfo(c->consttype, &output, &varlena);
        return quote_literal_cstr(OidOutputFunctionCall(output, c->constvalue));
    }
    if (has_exec_param((Node*)value, NULL)) return pstrdup("(a value computed first)");
    return deparse_expression((Node*)value, NIL, false, false);
}

static char* column_label(const OrvoTable* t, int col_num) {
    char* name = palloc(64);
    orvo_column_name(&t->dci[col_num - 1], name, 64);
    return name;
}

static char* key_text(const OrvoRelation* rel, const OrvoKey* key) {
    StringInfoData text;
    int i;
    if (key == NULL) return pstrdup("none (the file in record order)");
    initStringInfo(&text);
    appendStringInfo(&text, "%s (", key->name);
    for (i = 0; i < key->part_count; i++) {
        appendStringInfo(&text, "%s%s", i > 0 ? ", " : "",
                         column_label(rel->table, key->columns[i]));
    }
    appendStringInfoChar(&text, ')');
    return text.data;
}

static ForeignScan* get_plan(PlannerInfo* root, RelOptInfo* baserel, Oid table_id,
                             ForeignPath* best_path, List* tlist, List* scan_clauses,
                             Plan* outer_plan) {
    const ScanPlan* plan = baserel->fdw_private;
    /* A join's path adds the clauses of its parameters to the scan's own. */
    List* conditions = conditions_of(root, baserel, &plan->rel, scan_clauses);
    List *col_nums = NIL, *ops = NIL, *attrs = NIL, *values = NIL, *private;
    StringInfoData quals;
    ListCell* cell;
    int attnum;
    initStringInfo(&quals);
    foreach (cell, conditions) {
        const Condition* c = lfirst(cell);
        col_nums = lappend_int(col_nums, c->col_num);
        ops = lappend_int(ops, c->op);
        values = lappend(values, c->value);
        appendStringInfo(&quals, "%s%s %s %s", quals.len > 0 ? ", " : "",
                         column_label(plan->rel.table, c->col_num), op_text(c->op),
                         value_text(root, c->value));
    }
    for (attnum = 1; attnum <= plan->rel.natts; attnum++) {
        if (bms_is_member(attnum - FirstLowInvalidHeapAttributeNumber, plan->attrs) ||
            bms_is_member(0 - FirstLowInvalidHeapAttributeNumber, plan->attrs)) {
            if (plan->rel.col_num[attnum - 1] > 0) attrs = lappend_int(attrs, attnum);
        }
    }
    private =
        list_make5(col_nums, ops, attrs, makeString(quals.len > 0 ? quals.data : pstrdup("none")),
                   makeString(key_text(&plan->rel, expected_key(&plan->rel, conditions))));
    private = lappend(private, makeBoolean(bms_is_member(SelfItemPointerAttributeNumber -
                                                             FirstLowInvalidHeapAttributeNumber,
                                                         plan->attrs)));
    private = lappend(private, orvo_relation_to_list(&plan->rel));
    return make_foreignscan(tlist, extract_actual_clauses(scan_clauses, false), baserel->relid,
                            values, private, NIL, NIL, outer_plan);
}

/* Closes the iterator when the query's memory goes, also after an error. */
static void release_scan(void* arg) {
    LincScan* s = arg;
    if (s->vdi != NULL) {
        s->sqi->close_iterator(s->vdi);
        s->vdi = NULL;
    }
}

static void begin_scan(ForeignScanState* node, int eflags) {
    ForeignScan* fs = (ForeignScan*)node->ss.ps.plan;
    Relation relation = node->ss.ss_currentRelation;
    TupleDesc desc = RelationGetDescr(relation);
    LincScan* s;
    MemoryContextCallback* callback;
    ListCell* cell;
    int i = 0;
    if (eflags & EXEC_FLAG_EXPLAIN_ONLY) return;
    s = palloc0(sizeof *s);
    s->sqi = orvo_sqi();
    orvo_relation_from_list(list_nth(fs->fdw_private, PRIVATE_RELATION), &s->rel);
    s->col_nums = list_nth(fs->fdw_private, PRIVATE_COLUMNS);
    s->ops = list_nth(fs->fdw_private, PRIVATE_OPS);
    s->read_rowid = boolVal(list_nth(fs->fdw_private, PRIVATE_ROWID));
    s->values = ExecInitExprList(fs->fdw_exprs, (PlanState*)node);
    s->reader_count = list_length(list_nth(fs->fdw_private, PRIVATE_ATTRS));
    s->readers = palloc0(sizeof(OrvoReader) * Max(s->reader_count, 1));
    s->reader_attnums = palloc0(sizeof(AttrNumber) * Max(s->reader_count, 1));
    foreach (cell, (List*)list_nth(fs->fdw_private, PRIVATE_ATTRS)) {
        const int attnum = lfirst_int(cell);
        Form_pg_attribute attr = TupleDescAttr(desc, attnum - 1);
        const int col_num = s->rel.col_num[attnum - 1];
        orvo_reader_init(&s->readers[i], col_num, &s->rel.table->dci[col_num - 1], attr->atttypid,
                         attr->atttypmod);
        s->reader_attnums[i++] = (AttrNumber)attnum;
    }
    s->vdi = s->sqi->open_iterator(&s->diagnostics, s->rel.connection->dh);
    if (s->vdi == NULL) ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    orvo_hold(s->rel.connection);
    if (s->read_rowid) orvo_keep_read_rows(s->rel.table);
    callback = palloc0(sizeof *callback);
    callback->func = release_scan;
    callback->arg = s;
    MemoryContextRegisterResetCallback(CurrentMemoryContext, callback);
    node->fdw_state = s;
}

/* Qualifiers from the conditions whose values the fields can hold. */
static int bind_conditions(ForeignScanState* node, LincScan* s, SqiQualifier* qualifiers,
                           SqiQualifier** pointers, OrvoBound* bound) {
    ExprContext* econtext = node->ss.ps.ps_ExprContext;
    ListCell *col_cell, *op_cell, *value_cell;
    int count = 0;
    forthree(col_cell, s->col_nums, op_cell, s->ops, value_cell, s->values) {
        const int col_num = lfirst_int(col_cell);
        ExprState* state = lfirst(value_cell);
        SqiColumnInfo* column = &s->rel.table->dci[col_num - 1];
        bool is_null;
        const Datum value = ExecEvalExpr(state, econtext, &is_null);
        SqiQualifier* q = &qualifiers[count];
        if (!orvo_bind(value, is_null, exprType((Node*)state->expr), column, true, &bound[count]))
            continue;
        memset(q, 0, sizeof *q);
        q->column_info = column;
        q->column_info2 = column;
        q->col_num = col_num;
        q->op = lfirst_int(op_cell);
        q->value = &bound[count].value;
        pointers[count] = q;
        count++;
    }
    return count;
}

static void scan_failed(LincScan* s, const char* fallback) pg_attribute_noreturn();
static void scan_failed(LincScan* s, const char* fallback) {
    orvo_raise_table(&s->diagnostics, fallback, s->rel.connection, s->rel.table);
}

static void start_scan(ForeignScanState* node, LincScan* s) {
    const int n = list_length(s->col_nums);
    SqiQualifier* qualifiers = palloc0(sizeof(SqiQualifier) * Max(n, 1));
    SqiQualifier** pointers = palloc0(sizeof(SqiQualifier*) * Max(n, 1));
    OrvoBound* bound = palloc0(sizeof(OrvoBound) * Max(n, 1));
    int count = bind_conditions(node, s, qualifiers, pointers, bound);
    int32_t result;
    if (s->started) s->sqi->reset_iterator(s->vdi);
    s->diagnostics.count = 0;
    result =
        s->sqi->start_query(s->vdi, &s->rel.table->dti, s->rel.table->dci, NULL, count, pointers);
    /* A value its field cannot hold narrows nothing: read the file. */
    if (result == SQI_ERROR && count > 0 && orvo_conversion_failed(&s->diagnostics)) {
        s->sqi->reset_iterator(s->vdi);
        s->diagnostics.count = 0;
        count = 0;
        result =
            s->sqi->start_query(s->vdi, &s->rel.table->dti, s->rel.table->dci, NULL, 0, pointers);
    }
    s->started = true;
    if (result == SQI_ERROR) scan_failed(s, "the LINC data driver cannot start the scan");
    orvo_notices(&s->diagnostics);
    s->counting = count == 0;
    s->rows = 0;
}

static TupleTableSlot* iterate(ForeignScanState* node) {
    LincScan* s = node->fdw_state;
    TupleTableSlot* slot = node->ss.ss_ScanTupleSlot;
    int32_t result;
    int32_t record_number;
    int i;
    ExecClearTuple(slot);
    if (!s->started || s->rows < 0) start_scan(node, s);
    result = s->sqi->fetch(s->vdi);
    if (result == SQI_NO_DATA) {
        if (s->counting) s->rel.table->rows = s->rows;
        s->counting = false;
        return slot;
    }
    if (result != SQI_SUCCESS) scan_failed(s, "the LINC data driver cannot read the next row");
    memset(slot->tts_isnull, true, sizeof(bool) * slot->tts_tupleDescriptor->natts);
    for (i = 0; i < s->reader_count; i++) {
        const int at = s->reader_attnums[i] - 1;
        if (!orvo_read(s->sqi, s->vdi, &s->readers[i], &slot->tts_values[at],
                       &slot->tts_isnull[at]))
            scan_failed(s, "the LINC data driver cannot read a column");
    }
    record_number = 0;
    if (s->read_rowid && !orvo_read_rowid(s->sqi, s->vdi, &record_number))
        scan_failed(s, "the LINC data driver gave no ROWID");
    if (s->read_rowid) {
        orvo_remember_row(s->rel.table, record_number, s->readers, s->reader_count,
                          s->reader_attnums, slot->tts_values, slot->tts_isnull);
    }
    ExecStoreVirtualTuple(slot);
    ItemPointerSet(&slot->tts_tid, (BlockNumber)record_number, 1);
    s->rows++;
    s->rows_total++;
    return slot;
}

static void rescan(ForeignScanState* node) {
    LincScan* s = node->fdw_state;
    if (s != NULL) s->rows = -1; /* start again, with the parameters' new values */
}

static void end_scan(ForeignScanState* node) {
    LincScan* s = node->fdw_state;
    if (s != NULL) release_scan(s);
}

static void explain(ForeignScanState* node, ExplainState* es) {
    ForeignScan* fs = (ForeignScan*)node->ss.ps.plan;
    LincScan* s = node->fdw_state;
    ExplainPropertyText("LINC qualifiers", strVal(list_nth(fs->fdw_private, PRIVATE_QUALS)), es);
    ExplainPropertyText("LINC key", strVal(list_nth(fs->fdw_private, PRIVATE_KEY)), es);
    if (es->analyze && s != NULL)
        ExplainPropertyFloat("LINC rows read", NULL, s->rows_total, 0, es);
}

void orvo_scan_routines(FdwRoutine* routine) {
    routine->GetForeignRelSize = get_rel_size;
    routine->GetForeignPaths = get_paths;
    routine->GetForeignPlan = get_plan;
    routine->BeginForeignScan = begin_scan;
    routine->IterateForeignScan = iterate;
    routine->ReScanForeignScan = rescan;
    routine->EndForeignScan = end_scan;
    routine->ExplainForeignScan = explain;
}
