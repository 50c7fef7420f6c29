/* The data driver as this extension reaches it: liborvosqi.so loaded at run
   time (setting orvo_fdw.driver), one driver connection per backend and
   foreign server (kept across statements, dropped after ALTER SERVER and at
   backend exit), the host callback that collects the driver's diagnostics,
   the driver's messages raised as PostgreSQL errors and notices, and the
   transaction brackets driven by PostgreSQL's transaction events.

   LINC changes reach the ISAM files when they are made: a ROLLBACK undoes
   none of them, and says so with a WARNING naming how many rows it left
   changed. */
#ifndef ORVO_PGFDW_DRIVER_H
#define ORVO_PGFDW_DRIVER_H

/* clang-format off: PostgreSQL's own header comes before every other. */
#include "postgres.h"
/* clang-format on */

#include "frame/sqi.h"
#include "nodes/pg_list.h"
#include "support/support.h"

typedef struct OrvoSqi {
    int32_t (*open)(SqiHostHandle, SQIINFO**, SqiHostFunction, const char*);
    int32_t (*close)(SQIINFO*);
    int32_t (*connect)(SQIINFO*, const struct NvAttrList*, void*, char*, int32_t);
    int32_t (*disconnect)(SQIINFO*);
    int32_t (*start_transaction)(SqiHostHandle, SQIINFO*);
    int32_t (*end_transaction)(SqiHostHandle, SQIINFO*, int32_t);
    SqiIterator* (*open_iterator)(SqiHostHandle, SQIINFO*);
    void (*reset_iterator)(SqiIterator*);
    void (*close_iterator)(SqiIterator*);
    int32_t (*fetch)(SqiIterator*);
    int32_t (*get_data)(SqiIterator*, int32_t, int32_t, void*, int32_t, int32_t*);
    int32_t (*tables)(SqiIterator*, const char*, int32_t, const char*, int32_t, const char*,
                      int32_t, const char*, int32_t);
    int32_t (*statistics)(SqiIterator*, const char*, int32_t, const char*, int32_t, const char*,
                          int32_t, int32_t, int32_t);
    int32_t (*get_table_info)(SqiHostHandle, SQIINFO*, const char*, const char*, const char*,
                              SqiTableInfo*);
    int32_t (*get_column_info)(SqiHostHandle, SQIINFO*, const char*, const char*, const char*,
                               int32_t, SqiColumnInfo*);
    int32_t (*start_query)(SqiIterator*, SqiTableInfo*, SqiColumnInfo*, void*, int32_t,
                           SqiQualifier**);
    int32_t (*insert)(SqiIterator*, SqiTableInfo*, int32_t, SqiQualifier*, int32_t*);
    int32_t (*update_row)(SqiIterator*, SqiTableInfo*, int32_t, SqiQualifier*, int32_t,
                          SqiQualifier*, int32_t*);
    int32_t (*delete_row)(SqiIterator*, SqiTableInfo*, int32_t, SqiQualifier*, int32_t*);
    /* The support library's attribute lists, found through the driver. */
    NvMemory* (*mem_alloc)(int);
    void (*mem_release)(NvMemory*);
    int (*append_pair)(NvAttrList**, const char*, const char*, NvMemory*);
} OrvoSqi;

#define ORVO_MAX_DIAGNOSTICS 8

/* What the driver posted through the host callback during one call; the
   handle value (dbc or sh) the driver hands back is its address. */
typedef struct OrvoDiagnostics {
    int count;
    char sqlstate[ORVO_MAX_DIAGNOSTICS][6];
    char message[ORVO_MAX_DIAGNOSTICS][512];
} OrvoDiagnostics;

/* A long value the host holds for the driver (requests 3, 4 and 8): the
   text and how far the driver has read it. */
typedef struct OrvoLongValue {
    const char* text;
    int32_t length;
    int32_t position;
} OrvoLongValue;

/* One key of a table as the driver's statistics list it. */
#define ORVO_MAX_KEY_PARTS 16
typedef struct OrvoKey {
    char name[32];
    bool unique;
    int part_count;
    int columns[ORVO_MAX_KEY_PARTS]; /* host column numbers, 1-based */
    char directions[ORVO_MAX_KEY_PARTS];
} OrvoKey;

/* A LINC table as the connection's driver describes it. */
typedef struct OrvoTable {
    SqiTableInfo dti;
    int column_count; /* host columns, ROWID last */
    SqiColumnInfo* dci;
    int key_count;
    OrvoKey* keys;
    double rows;                   /* counted by the last full scan; < 0 until then */
    struct OrvoReadLog* read_rows; /* what the current statement read (readrows.h) */
    struct OrvoTable* next;
} OrvoTable;

typedef struct OrvoConnection {
    Oid server;
    char server_name[NAMEDATALEN];
    SQIINFO* dh;
    OrvoDiagnostics diagnostics; /* dbc */
    bool key_ranges;             /* FLAGS bit 32 */
    bool stale;                  /* the server's options changed */
    bool in_transaction;
    long changes; /* rows written in the current transaction */
    int users;    /* scans and changes holding it (orvo_hold) */
    OrvoTable* tables;
    struct OrvoConnection* next;
} OrvoConnection;

extern char* orvo_driver_path;

void orvo_driver_init(void);
const OrvoSqi* orvo_sqi(void);

/* The backend's connection to the server, connecting on first use and
   opening a driver transaction when the PostgreSQL transaction has none. */
OrvoConnection* orvo_connection(Oid server);
/* Keeps the connection (and its table descriptions) until the current
   memory context goes: scans and changes hold it for their statement. */
void orvo_hold(OrvoConnection* c);
/* Connects with the options and disconnects again: the server validator. */
void orvo_try_connect(List* options);

/* The table as the driver describes it; ERROR when it has no such table. */
OrvoTable* orvo_table(OrvoConnection* c, const char* schema, const char* name);

/* Raises the first error the driver posted (or fallback when none) as a
   PostgreSQL ERROR, its warnings first as NOTICEs. */
void orvo_raise(OrvoDiagnostics* d, const char* fallback) pg_attribute_noreturn();
/* The operating-system user the server runs as, who opens the LINC files. */
const char* orvo_server_user(void);
/* errhint for a LINC table or database the connection does not find. */
int orvo_unreadable_hint(void);
/* orvo_raise with a CONTEXT line naming the table, its server and the
   operating-system user who opens its files. */
void orvo_raise_table(OrvoDiagnostics* d, const char* fallback, const OrvoConnection* c,
                      const OrvoTable* t) pg_attribute_noreturn();
/* Raises the warnings posted as NOTICEs and forgets everything posted. */
void orvo_notices(OrvoDiagnostics* d);
/* True when the driver posted a value conversion error (class 22). */
bool orvo_conversion_failed(const OrvoDiagnostics* d);

/* A short text column of the current catalog row without trailing blanks;
   empty when the driver gives none. */
void orvo_read_name(const OrvoSqi* s, SqiIterator* vdi, int32_t col, char* out, size_t size);

/* The SQL type code the host callback stored for a column. */
int32_t orvo_column_type(const SqiColumnInfo* column);
/* The column's name as the driver gives it, copied to out (64 bytes). */
void orvo_column_name(const SqiColumnInfo* column, char* out, size_t size);

#endif
