/*
 * Registers the wrapper's callbacks, checks the options given to servers, tables and columns, and
 * maps a foreign table to the LINC table behind it. The validator checks option names and, for a
 * server, tries a connection, so missing table options or unmatched columns surface later, in
 * orvo_open_relation. That function builds an OrvoRelation from the catalogs;
 * orvo_relation_to_list and orvo_relation_from_list carry it through a plan as plain nodes, the
 * latter looking up connection and table again.
 */
#include "orvo_fdw.h"

#include <string.h>

#include "access/reloptions.h"
#include "catalog/pg_attribute.h"
#include "catalog/pg_foreign_server.h"
#include "catalog/pg_foreign_table.h"
#include "commands/defrem.h"
#include "foreign/foreign.h"
#include "lib/stringinfo.h"

PG_MODULE_MAGIC;

PG_FUNCTION_INFO_V1(orvo_fdw_handler);
PG_FUNCTION_INFO_V1(orvo_fdw_validator);

void _PG_init(void);

/* PostgreSQL calls this once when it loads the library, so the driver is set up before the handler
   or validator can run. */
void _PG_init(void) {
    orvo_driver_init();
}

/* makeNode zeroes the struct, so a callback that nothing sets stays NULL, which PostgreSQL takes
   as not supported. */
Datum orvo_fdw_handler(PG_FUNCTION_ARGS) {
    FdwRoutine* routine = makeNode(FdwRoutine);
    orvo_scan_routines(routine);
    orvo_modify_routines(routine);
    orvo_analyze_routines(routine);
    routine->ImportForeignSchema = orvo_import_schema;
    PG_RETURN_POINTER(routine);
}

typedef struct ValidOption {
    const char* name;
    Oid context;
} ValidOption;

/* The context is the catalog that stores the option. Wrappers and user mappings have no entry
   here, so any option on them is refused with the hint "none". */
static const ValidOption valid_options[] = {
    {"ini", ForeignServerRelationId},      {"date", ForeignServerRelationId},
    {"flags", ForeignServerRelationId},    {"profilevis", ForeignServerRelationId},
    {"override", ForeignServerRelationId}, {"dbname", ForeignServerRelationId},
    {"maxidx", ForeignServerRelationId},   {"schema", ForeignTableRelationId},
    {"table", ForeignTableRelationId},     {"column_name", AttributeRelationId},
};

static bool is_valid_option(const char* name, Oid context) {
    size_t i;
    for (i = 0; i < lengthof(valid_options); i++) {
        if (valid_options[i].context == context && strcmp(valid_options[i].name, name) == 0)
            return true;
    }
    return false;
}

static char* valid_option_names(Oid context) {
    StringInfoData names;
    size_t i;
    initStringInfo(&names);
    for (i = 0; i < lengthof(valid_options); i++) {
        if (valid_options[i].context != context) continue;
        appendStringInfo(&names, "%s%s", names.len > 0 ? ", " : "", valid_options[i].name);
    }
    return names.len > 0 ? names.data : pstrdup("none");
}

/* Every option must be one of the context's; a server's options must also
   connect, the driver's own message saying why they do not. */
Datum orvo_fdw_validator(PG_FUNCTION_ARGS) {
    List* options = untransformRelOptions(PG_GETARG_DATUM(0));
    const Oid context = PG_GETARG_OID(1);
    ListCell* cell;
    foreach (cell, options) {
        DefElem* def = (DefElem*)lfirst(cell);
        if (!is_valid_option(def->defname, context)) {
            ereport(ERROR, (errcode(ERRCODE_FDW_INVALID_OPTION_NAME),
                            errmsg("invalid option \"%s\"", def->defname),
                            errhint("Valid options in this context are: %s",
                                    valid_option_names(context))));
        }
    }
    /* Runs after the loop, so the driver is handed known names only; a server without options is
       tried too. */
    if (context == ForeignServerRelationId) orvo_try_connect(options);
    PG_RETURN_VOID();
}

static const char* table_option(List* options, const char* name, Relation rel) {
    ListCell* cell;
    foreach (cell, options) {
        DefElem* def = (DefElem*)lfirst(cell);
        if (strcmp(def->defname, name) == 0) return defGetString(def);
    }
    ereport(ERROR, (errcode(ERRCODE_FDW_OPTION_NAME_NOT_FOUND),
                    errmsg("foreign table \"%s\" has no option \"%s\"",
                           RelationGetRelationName(rel), name),
                    errhint("IMPORT FOREIGN SCHEMA sets the options schema and table.")));
    return NULL;
}

/* An explicit column_name is used exactly as written; otherwise the attribute's name is
   upper-cased, so order_no looks for ORDER_NO. Only a to z change, which leaves the bytes of
   multibyte characters alone. */
static char* linc_column_name(Oid relid, Form_pg_attribute attr) {
    ListCell* cell;
    char* name;
    char* p;
    foreach (cell, GetForeignColumnOptions(relid, attr->attnum)) {
        DefElem* def = (DefElem*)lfirst(cell);
        if (strcmp(def->defname, "column_name") == 0) return defGetString(def);
    }
    /* The loop writes in place and attname belongs to the relation's descriptor, so it works on a
       copy. */
    name = pstrdup(NameStr(attr->attname));
    for (p = name; *p != '\0'; p++) {
        if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
    }
    return name;
}

void orvo_open_relation(Relation rel, OrvoRelation* out) {
    ForeignTable* ft = GetForeignTable(RelationGetRelid(rel));
    const char* schema = table_option(ft->options, "schema", rel);
    const char* name = table_option(ft->options, "table", rel);
    TupleDesc desc = RelationGetDescr(rel);
    int i;
    out->server = ft->serverid;
    out->schema = schema;
    out->name = name;
    out->connection = orvo_connection(ft->serverid);
    out->table = orvo_table(out->connection, schema, name);
    out->natts = desc->natts;
    /* Zeroed because 0 means no host column: dropped attributes, skipped below, keep it, and the
       index stays attnum - 1 for those after them. */
    out->col_num = palloc0(sizeof(int) * Max(desc->natts, 1));
    for (i = 0; i < desc->natts; i++) {
        Form_pg_attribute attr = TupleDescAttr(desc, i);
        const char* wanted;
        int c;
        if (attr->attisdropped) continue;
        wanted = linc_column_name(RelationGetRelid(rel), attr);
        /* Stops before the last described column: with a column_count of 5, only dci[0] to dci[3]
           are compared, giving numbers 1 to 4. The comparison is case-sensitive. */
        for (c = 0; c + 1 < out->table->column_count; c++) {
            char own[64];
            orvo_column_name(&out->table->dci[c], own, sizeof own);
            if (strcmp(own, wanted) == 0) out->col_num[i] = c + 1;
        }
        if (out->col_num[i] == 0) {
            ereport(ERROR,
                    (errcode(ERRCODE_FDW_COLUMN_NAME_NOT_FOUND),
                     errmsg("LINC table %s.%s has no column %s (column \"%s\" of \"%s\")", schema,
                            name, wanted, NameStr(attr->attname), RelationGetRelationName(rel))));
        }
    }
}

List* orvo_relation_to_list(const OrvoRelation* rel) {
    List* columns = NIL;
    int i;
    for (i = 0; i < rel->natts; i++) columns = lappend_int(columns, rel->col_num[i]);
    /* orvo_relation_from_list reads these by position, so both must keep the same order. The
       connection and table pointers stay out, as a plan must be copyable. */
    return list_make4(makeInteger((int)rel->server), makeString(pstrdup(rel->schema)),
                      makeString(pstrdup(rel->name)), columns);
}

void orvo_relation_from_list(List* kept, OrvoRelation* out) {
    List* columns = lfourth(kept);
    ListCell* cell;
    int i = 0;
    /* Undoes the cast to int: an OID above 2147483647 is negative in the list and comes back
       unchanged. */
    out->server = (Oid)intVal(linitial(kept));
    out->schema = strVal(lsecond(kept));
    out->name = strVal(lthird(kept));
    out->connection = orvo_connection(out->server);
    out->table = orvo_table(out->connection, out->schema, out->name);
    out->natts = list_length(columns);
    out->col_num = palloc0(sizeof(int) * Max(out->natts, 1));
    foreach (cell, columns) out->col_num[i++] = lfirst_int(cell);
}
