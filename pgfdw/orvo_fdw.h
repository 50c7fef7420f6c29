/* The foreign data wrapper orvo_fdw: a foreign table is one LINC table or
   view (table options schema and table, column option column_name), read
   through scans (scan.c), changed through its ROWID (modify.c), analyzed
   (analyze.c) and created by IMPORT FOREIGN SCHEMA (catalog.c); orvo_fdw.c
   holds the handler, the option validator and the mapping of a foreign table
   to its LINC table.

   A row's ROWID (its LINC record number) travels as its ctid: block number
   = record number, offset 1. */
#ifndef ORVO_PGFDW_ORVO_FDW_H
#define ORVO_PGFDW_ORVO_FDW_H

#include "driver.h"
#include "foreign/fdwapi.h"
#include "utils/rel.h"

/* A foreign table with the LINC table behind it. */
typedef struct OrvoRelation {
    Oid server;
    const char* schema; /* the LINC names */
    const char* name;
    OrvoConnection* connection;
    OrvoTable* table;
    int natts;
    int* col_num; /* per attribute (attnum - 1): host column number, 0 when none */
} OrvoRelation;

/* Connects and describes; raises when the options or the table are wrong. */
void orvo_open_relation(Relation rel, OrvoRelation* out);
/* What a plan keeps of a relation, and the relation again from it. */
List* orvo_relation_to_list(const OrvoRelation* rel);
void orvo_relation_from_list(List* kept, OrvoRelation* out);

void orvo_scan_routines(FdwRoutine* routine);
void orvo_modify_routines(FdwRoutine* routine);
void orvo_analyze_routines(FdwRoutine* routine);
List* orvo_import_schema(ImportForeignSchemaStmt* stmt, Oid server);

#endif
