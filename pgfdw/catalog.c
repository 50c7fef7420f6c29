/* IMPORT FOREIGN SCHEMA: one foreign table per table and view of the LINC
   database, named in lower case, with the column types the driver's catalog
   gives and the LINC names kept as options. */
/* clang-format off: PostgreSQL's own header comes before every other. */
#include "postgres.h"
/* clang-format on */

#include <string.h>

#include "foreign/foreign.h"
#include "lib/stringinfo.h"
#include "nodes/parsenodes.h"
#include "orvo_fdw.h"
#include "utils/builtins.h"
#include "values.h"

/* Column numbers in the driver's tables result, as orvo_read_name takes them. */
enum { TABLES_SCHEMA = 2, TABLES_NAME = 3 };

/* Each name has room for 128 characters and the terminating zero. */
typedef struct Listed {
    char schema[129];
    char name[129];
} Listed;

/* Every table and view the connection's databases hold. */
static List* list_tables(OrvoConnection* c) {
    const OrvoSqi* s = orvo_sqi();
    OrvoDiagnostics d = {0};
    SqiIterator* vdi = s->open_iterator(&d, c->dh);
    List* out = NIL;
    int32_t result;
    if (vdi == NULL) ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    result = s->tables(vdi, NULL, 0, NULL, 0, NULL, 0, NULL, 0);
    /* If the listing itself fails, fetch is not called and result still holds the error; otherwise
       the loop runs until fetch reports the end or an error. */
    while (result == SQI_SUCCESS && (result = s->fetch(vdi)) == SQI_SUCCESS) {
        Listed* t = palloc0(sizeof *t);
        orvo_read_name(s, vdi, TABLES_SCHEMA, t->schema, sizeof t->schema);
        orvo_read_name(s, vdi, TABLES_NAME, t->name, sizeof t->name);
        out = lappend(out, t);
    }
    /* Closed before the check, because orvo_raise does not return. The messages are in d, which
       does not depend on the iterator. */
    s->close_iterator(vdi);
    if (result == SQI_ERROR) orvo_raise(&d, "the LINC data driver cannot list its tables");
    orvo_notices(&d);
    return out;
}

/* Changes the letters A to Z and keeps every other byte, so the result does not depend on the
   locale. The argument is left as it was. */
static char* lower_name(const char* name) {
    char* out = pstrdup(name);
    char* p;
    for (p = out; *p != '\0'; p++) {
        if (*p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
    }
    return out;
}

/* The comparison is exact and name is already in lower case: LIMIT TO (CUSTOMER) is folded to
   customer by the parser and matches, while a quoted "CUSTOMER" does not. */
static bool named_in(List* tables, const char* name) {
    ListCell* cell;
    foreach (cell, tables) {
        if (strcmp(((RangeVar*)lfirst(cell))->relname, name) == 0) return true;
    }
    return false;
}

static bool wanted(ImportForeignSchemaStmt* stmt, const char* name) {
    switch (stmt->list_type) {
        case FDW_IMPORT_SCHEMA_LIMIT_TO:
            return named_in(stmt->table_list, name);
        case FDW_IMPORT_SCHEMA_EXCEPT:
            return !named_in(stmt->table_list, name);
        default:
            return true;
    }
}

static char* create_table(OrvoTable* t, const char* name, const char* local_schema,
                          const char* server) {
    StringInfoData sql;
    int i;
    initStringInfo(&sql);
    appendStringInfo(&sql, "CREATE FOREIGN TABLE %s.%s (", quote_identifier(local_schema),
                     quote_identifier(name));
    /* Stops one short of the end, since the last column is ROWID, which orvo_table insists on. Of
       four columns, the first three are declared. */
    for (i = 0; i + 1 < t->column_count; i++) {
        char column[64];
        /* The LINC spelling goes into the column_name option, and its lower-case form becomes the
           PostgreSQL name. */
        orvo_column_name(&t->dci[i], column, sizeof column);
        appendStringInfo(&sql, "%s%s %s OPTIONS (column_name %s)", i > 0 ? ", " : "",
                         quote_identifier(lower_name(column)), orvo_type_name(&t->dci[i]),
                         quote_literal_cstr(column));
    }
    /* The option name table is quoted because it is a reserved word in SQL. */
    appendStringInfo(&sql, ") SERVER %s OPTIONS (schema %s, \"table\" %s)",
                     quote_identifier(server), quote_literal_cstr(t->dti.schema),
                     quote_literal_cstr(t->dti.name));
    return sql.data;
}

List* orvo_import_schema(ImportForeignSchemaStmt* stmt, Oid server_id) {
    ForeignServer* server = GetForeignServer(server_id);
    OrvoConnection* c = orvo_connection(server_id);
    List* commands = NIL;
    bool schema_found = false;
    ListCell* cell;
    /* The list is complete and its iterator closed before the first table is described. */
    foreach (cell, list_tables(c)) {
        Listed* listed = (Listed*)lfirst(cell);
        char* name = lower_name(listed->name);
        if (pg_strcasecmp(listed->schema, stmt->remote_schema) != 0) continue;
        /* Set before the LIMIT TO and EXCEPT test, so a list that matches no table imports nothing
           without an error; only an unknown schema raises one. */
        schema_found = true;
        if (!wanted(stmt, name)) continue;
        commands = lappend(commands, create_table(orvo_table(c, listed->schema, listed->name), name,
                                                  stmt->local_schema, server->servername));
    }
    if (!schema_found) {
        ereport(ERROR, (errcode(ERRCODE_FDW_SCHEMA_NOT_FOUND),
                        errmsg("no LINC database \"%s\" on server \"%s\"", stmt->remote_schema,
                               server->servername),
                        orvo_unreadable_hint()));
    }
    return commands;
}
