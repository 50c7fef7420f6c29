/*
 * Loads the LINC data driver, keeps one connection per foreign server for the life of the backend
 * and caches table descriptions under each. orvo_connection opens or reuses a connection and
 * starts the driver's transaction, which transaction_event ends along with PostgreSQL's own.
 * During a driver call, host_callback stores diagnostics in the OrvoDiagnostics the handle was
 * opened with; afterwards orvo_notices or orvo_raise turns them into PostgreSQL reports.
 * orvo_driver_init has to run first, as it defines the library path and registers the callbacks
 * that end transactions and close connections.
 */
#include "driver.h"

#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

#include "access/xact.h"
#include "commands/defrem.h"
#include "common/username.h"
#include "foreign/foreign.h"
#include "storage/ipc.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

char* orvo_driver_path = NULL;

/* Filled by orvo_sqi in one go. Code that works on an existing connection uses it directly, since
   a connection cannot be made before the library is loaded. */
static OrvoSqi sqi;
static bool sqi_loaded = false;
/* Lives in TopMemoryContext, so connections and their cached tables outlast statements and
   transactions. */
static OrvoConnection* connections = NULL;

/* SQL types the host callback describes, with the sizes it fills in. */
typedef struct TypeDefaults {
    int32_t sql_type, display_size, column_size, precision, octet_length;
} TypeDefaults;

static const TypeDefaults type_defaults[] = {
    {SQI_TYPE_CHAR, 254, 254, 254, 254},  {SQI_TYPE_LONG_VARCHAR, 65535, 65535, 65535, 65535},
    {SQI_TYPE_NUMERIC, 20, 18, 18, 20},   {SQI_TYPE_INTEGER, 11, 10, 10, 4},
    {SQI_TYPE_TIMESTAMP, 23, 23, 23, 16},
};

/* The statistics result's host columns this extension reads. */
enum { STAT_NON_UNIQUE = 4, STAT_INDEX_NAME = 6, STAT_COLUMN_NAME = 9, STAT_DIRECTION = 10 };

/* ---- host callback: runs inside driver calls, so it neither allocates
   nor raises. ---- */

static void set_type(const SqiSetType* request) {
    SqiColumnInfo* column;
    size_t i;
    if (request->type_area == NULL) return;
    /* type_area points at the type_head member inside a column description; stepping back by its
       offset gives the whole description. */
    column =
        (SqiColumnInfo*)((unsigned char*)request->type_area - offsetof(SqiColumnInfo, type_head));
    /* Clears the members from type_head up to index and leaves the rest of the description alone.
       A type that is not in type_defaults therefore ends up with sizes of 0. */
    memset(column->type_head, 0,
           offsetof(SqiColumnInfo, index) - offsetof(SqiColumnInfo, type_head));
    memcpy(column->type_head, &request->sql_type, sizeof request->sql_type);
    for (i = 0; i < lengthof(type_defaults); i++) {
        const TypeDefaults* d = &type_defaults[i];
        if (d->sql_type != request->sql_type) continue;
        column->display_size = d->display_size;
        column->column_size = d->column_size;
        column->precision = d->precision;
        column->octet_length = d->octet_length;
    }
}

static void read_long(SqiValueRead* request) {
    OrvoLongValue* v = (OrvoLongValue*)request->value_ref;
    int32_t count;
    /* Set first, so that a request refused below reports an error and no bytes. */
    request->count = 0;
    request->status = SQI_ERROR;
    if (v == NULL || request->buffer == NULL || request->capacity < 0) return;
    /* A long value is handed out in pieces, and position remembers how far it got. With length 10
       and capacity 4 the calls copy 4, 4 and 2 bytes; the first two answer SQI_SUCCESS_WITH_INFO
       for more to come, the last SQI_SUCCESS. */
    count = Min(v->length - v->position, request->capacity);
    memcpy(request->buffer, v->text + v->position, count);
    v->position += count;
    request->count = count;
    request->status = v->position < v->length ? SQI_SUCCESS_WITH_INFO : SQI_SUCCESS;
}

static void post(const SqiDiagnostic* d) {
    OrvoDiagnostics* target = (OrvoDiagnostics*)d->handle;
    int at;
    /* Once the array is full, further messages are dropped, so the earliest ones are kept. */
    if (target == NULL || target->count >= ORVO_MAX_DIAGNOSTICS) return;
    at = target->count++;
    strlcpy(target->sqlstate[at], d->sqlstate != NULL ? d->sqlstate : "HY000",
            sizeof target->sqlstate[at]);
    strlcpy(target->message[at], d->message != NULL ? d->message : "", sizeof target->message[at]);
}

/* The single entry the driver calls back; record is read as the struct that belongs to the
   request. Unknown requests are passed over and 0 is returned for them as well. */
static int32_t host_callback(int32_t request, void* record) {
    if (record == NULL) return 0;
    switch (request) {
        case SQI_REQ_DIAGNOSTIC:
            post((const SqiDiagnostic*)record);
            break;
        case SQI_REQ_VALUE_LENGTH: {
            SqiValueLength* r = (SqiValueLength*)record;
            const OrvoLongValue* v = (const OrvoLongValue*)r->value_ref;
            r->length = v != NULL ? v->length : 0;
            break;
        }
        case SQI_REQ_VALUE_READ:
            read_long((SqiValueRead*)record);
            break;
        case SQI_REQ_SET_TYPE:
            set_type((const SqiSetType*)record);
            break;
        case SQI_REQ_VALUE_REWIND: {
            OrvoLongValue* v = (OrvoLongValue*)((SqiValueRewind*)record)->value_ref;
            /* Lets the driver read the value again from its first byte. */
            if (v != NULL) v->position = 0;
            break;
        }
        default:
            break;
    }
    return 0;
}

/* ---- diagnostics as PostgreSQL reports ---- */

static bool is_warning(const OrvoDiagnostics* d, int i) {
    /* SQLSTATE class 01 is warnings, so these never become an error. */
    return strncmp(d->sqlstate[i], "01", 2) == 0;
}

/* SQLSTATE classes PostgreSQL defines: a driver state of another class (the
   ODBC ones such as HY000) is raised as fdw_error with the state in DETAIL. */
static bool postgres_class(const char* state) {
    static const char* const classes[] = {"01", "02", "08", "0A", "21", "22", "23", "24",
                                          "25", "28", "2F", "34", "3D", "3F", "40", "42",
                                          "53", "54", "55", "57", "58", "HV", "XX"};
    size_t i;
    /* MAKE_SQLSTATE needs exactly five characters. Of the full-length states, 22003 is found by
       its class 22, while HY000 is not and goes the fdw_error way. */
    if (strlen(state) != 5) return false;
    for (i = 0; i < lengthof(classes); i++) {
        if (strncmp(state, classes[i], 2) == 0) return true;
    }
    return false;
}

/* Reports the warnings and empties the record; entries that are not warnings are dropped without a
   report, so a caller that has to fail calls orvo_raise instead. */
void orvo_notices(OrvoDiagnostics* d) {
    int i;
    int count = d->count;
    /* Emptied before reporting, so nothing is reported twice if a report is cut short. The texts
       stay in the arrays for the loop, which uses the saved count. */
    d->count = 0;
    for (i = 0; i < count; i++) {
        if (is_warning(d, i)) ereport(NOTICE, (errmsg("%s", d->message[i])));
    }
}

/* Never returns. Warnings go out as notices first, then the first other diagnostic is raised; if
   there is none, fallback is the message. Callers release what they hold before calling it, or
   leave that to an enclosing PG_TRY. */
void orvo_raise(OrvoDiagnostics* d, const char* fallback) {
    /* orvo_notices sets the count of d to 0, so the search for the error runs on a copy. */
    OrvoDiagnostics copy = *d;
    int i;
    orvo_notices(d);
    for (i = 0; i < copy.count; i++) {
        const char* state = copy.sqlstate[i];
        if (is_warning(&copy, i)) continue;
        if (postgres_class(state)) {
            ereport(ERROR,
                    (errcode(MAKE_SQLSTATE(state[0], state[1], state[2], state[3], state[4])),
                     errmsg("%s", copy.message[i])));
        }
        ereport(ERROR, (errcode(ERRCODE_FDW_ERROR), errmsg("%s", copy.message[i]),
                        errdetail("The LINC data driver reported SQLSTATE %s.", state)));
    }
    ereport(ERROR, (errcode(ERRCODE_FDW_ERROR), errmsg("%s", fallback)));
}

/* Looks for class 22, data exceptions, and leaves the record untouched, so the caller can still
   report or raise it. */
bool orvo_conversion_failed(const OrvoDiagnostics* d) {
    int i;
    for (i = 0; i < d->count; i++) {
        if (strncmp(d->sqlstate[i], "22", 2) == 0) return true;
    }
    return false;
}

int32_t orvo_column_type(const SqiColumnInfo* column) {
    int32_t type;
    /* type_head is raw bytes, so the number is copied out, just as set_type copies it in. */
    memcpy(&type, column->type_head, sizeof type);
    return type;
}

void orvo_column_name(const SqiColumnInfo* column, char* out, size_t size) {
    /* A name that fills its field need not end in a zero, so the length is bounded by the field. A
       name too long for out is cut; size must be at least 1. */
    size_t length = strnlen(column->column, sizeof column->column);
    length = Min(length, size - 1);
    memcpy(out, column->column, length);
    out[length] = '\0';
}

const char* orvo_server_user(void) {
    const char* problem = NULL;
    const char* name = get_user_name((char**)&problem);
    /* When the system has no name for the user, the reason is dropped and "?" stands in the
       message. */
    return name != NULL ? name : "?";
}

/* Meant as an argument of ereport, like errhint itself, whose result it passes on. */
int orvo_unreadable_hint(void) {
    return errhint(
        "The definition folders lincdb.ini names must be readable by operating-system "
        "user \"%s\", or their tables are not found.",
        orvo_server_user());
}

typedef struct TableContext {
    const OrvoConnection* connection;
    const OrvoTable* table;
} TableContext;

static void table_context(void* arg) {
    const TableContext* t = arg;
    errcontext(
        "LINC table %s.%s of server \"%s\", whose files operating-system user \"%s\" "
        "must be able to read and write",
        t->table->dti.schema, t->table->dti.name, t->connection->server_name, orvo_server_user());
}

/* Raises like orvo_raise and adds the table, server and operating-system user as context, which
   also appears on the notices sent on the way. */
void orvo_raise_table(OrvoDiagnostics* d, const char* fallback, const OrvoConnection* c,
                      const OrvoTable* t) {
    TableContext arg = {c, t};
    ErrorContextCallback context;
    context.callback = table_context;
    context.arg = &arg;
    context.previous = error_context_stack;
    /* Never taken off the stack here: orvo_raise does not return, and PostgreSQL restores the
       stack where the error is caught. That is also why arg and context can live in this frame. */
    error_context_stack = &context;
    orvo_raise(d, fallback);
}

/* ---- the library ---- */

static void* symbol(void* library, const char* name) {
    void* found = dlsym(library, name);
    if (found == NULL) {
        ereport(ERROR,
                (errcode(ERRCODE_FDW_ERROR),
                 errmsg("the LINC data driver \"%s\" has no export %s", orvo_driver_path, name)));
    }
    return found;
}

/* Loads the library on first use and returns the same table afterwards, so a later change of
   orvo_fdw.driver has no effect in a backend that has loaded it. */
const OrvoSqi* orvo_sqi(void) {
    void* library;
    /* Collected in a local copy, so a missing export leaves sqi untouched and sqi_loaded false,
       and the next call tries again. */
    OrvoSqi s;
    if (sqi_loaded) return &sqi;
    /* RTLD_NOW makes unresolved functions fail here rather than in the middle of a later call;
       RTLD_LOCAL keeps the library's names from serving other libraries. */
    library = dlopen(orvo_driver_path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        ereport(ERROR, (errcode(ERRCODE_FDW_UNABLE_TO_ESTABLISH_CONNECTION),
                        errmsg("cannot load the LINC data driver: %s", dlerror()),
                        errhint("Set orvo_fdw.driver to the path of liborvosqi.so.")));
    }
    *(void**)&s.open = symbol(library, "SQIOpen");
    *(void**)&s.close = symbol(library, "SQIClose");
    *(void**)&s.connect = symbol(library, "SQIConnect");
    *(void**)&s.disconnect = symbol(library, "SQIDisconnect");
    *(void**)&s.start_transaction = symbol(library, "SQIStartTransaction");
    *(void**)&s.end_transaction = symbol(library, "SQIEndTransaction");
    *(void**)&s.open_iterator = symbol(library, "SQIOpenIterator");
    *(void**)&s.reset_iterator = symbol(library, "SQIResetIterator");
    *(void**)&s.close_iterator = symbol(library, "SQICloseIterator");
    *(void**)&s.fetch = symbol(library, "SQIFetch");
    *(void**)&s.get_data = symbol(library, "SQIGetData");
    *(void**)&s.tables = symbol(library, "SQITables");
    *(void**)&s.statistics = symbol(library, "SQIStatistics");
    *(void**)&s.get_table_info = symbol(library, "SQIGetTableInfo");
    *(void**)&s.get_column_info = symbol(library, "SQIGetColumnInfo");
    *(void**)&s.start_query = symbol(library, "SQIStartQuery");
    *(void**)&s.insert = symbol(library, "SQIInsert");
    *(void**)&s.update_row = symbol(library, "SQIUpdateRow");
    *(void**)&s.delete_row = symbol(library, "SQIDeleteRow");
    *(void**)&s.mem_alloc = symbol(library, "nv_mem_alloc_handle");
    *(void**)&s.mem_release = symbol(library, "nv_mem_release_handle");
    *(void**)&s.append_pair = symbol(library, "append_pair");
    sqi = s;
    sqi_loaded = true;
    return &sqi;
}

/* ---- connections ---- */

/* Server options and the driver's connection attribute each names. */
static const char* const attribute_options[] = {"ini",      "date",   "flags", "profilevis",
                                                "override", "dbname", "maxidx"};

/* The two arrays are matched by position, so an option has to be added to both at the same place:
   "date" is at 1 in each and gives DATE. Options that are not for the driver give NULL and are
   skipped by the caller. */
static const char* attribute_keyword(const char* option) {
    static const char* const keywords[] = {"INI",      "DATE",   "FLAGS", "PROFILEVIS",
                                           "OVERRIDE", "DBNAME", "MAXIDX"};
    size_t i;
    for (i = 0; i < lengthof(attribute_options); i++) {
        if (strcmp(option, attribute_options[i]) == 0) return keywords[i];
    }
    return NULL;
}

static void connect_context(void* arg) {
    ListCell* cell;
    foreach (cell, (List*)arg) {
        DefElem* def = (DefElem*)lfirst(cell);
        /* Only the ini option adds a line of context; without it the error stands alone. */
        if (strcmp(def->defname, "ini") != 0) continue;
        errcontext(
            "connecting to the LINC databases of ini '%s' as operating-system user "
            "\"%s\", who must be able to read and write there",
            defGetString(def), orvo_server_user());
    }
}

/* Opens a driver handle and connects it with the options; on failure the
   handle is closed again and the driver's message raised. */
static SQIINFO* connect_driver(List* options, OrvoDiagnostics* d, bool* key_ranges) {
    const OrvoSqi* s = orvo_sqi();
    /* The attribute list is built in the driver's memory and released as soon as connect has used
       it, or before an error is raised. */
    NvMemory* memory = s->mem_alloc(0);
    NvAttrList* list = NULL;
    SQIINFO* dh = NULL;
    char completed[1024];
    int32_t result;
    ListCell* cell;
    *key_ranges = false;
    foreach (cell, options) {
        DefElem* def = (DefElem*)lfirst(cell);
        const char* keyword = attribute_keyword(def->defname);
        const char* value = defGetString(def);
        if (keyword == NULL) continue;
        /* Tests one bit of FLAGS: 40 is 32 + 8 and turns key_ranges on, 8 alone does not. */
        if (strcmp(keyword, "FLAGS") == 0) *key_ranges = (atoi(value) & 32) != 0;
        if (s->append_pair(&list, keyword, value, memory) != 0) {
            s->mem_release(memory);
            ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        }
    }
    /* Has to happen here, because orvo_try_connect passes a record it has not initialized. */
    d->count = 0;
    /* d becomes the handle that comes back in each diagnostic, so it must stay in place for as
       long as dh is open. */
    if (s->open(d, &dh, host_callback, "") != SQI_SUCCESS) {
        s->mem_release(memory);
        orvo_raise(d, "cannot open a LINC driver handle");
    }
    result = s->connect(dh, list, NULL, completed, sizeof completed);
    s->mem_release(memory);
    if (result != SQI_SUCCESS && result != SQI_SUCCESS_WITH_INFO) {
        ErrorContextCallback context;
        context.callback = connect_context;
        context.arg = options;
        context.previous = error_context_stack;
        error_context_stack = &context;
        /* Closed before raising, since orvo_raise does not return. The messages are in d, which
           belongs to the caller. */
        s->close(dh);
        orvo_raise(d, "the LINC data driver refused the connection");
    }
    return dh;
}

/* Each table is unlinked before it is freed. dci and keys are tested because a description may
   have been made without them, as when load_keys got no iterator. */
static void free_tables(OrvoConnection* c) {
    while (c->tables != NULL) {
        OrvoTable* t = c->tables;
        c->tables = t->next;
        if (t->dci != NULL) pfree(t->dci);
        if (t->keys != NULL) pfree(t->keys);
        pfree(t);
    }
}

static void disconnect(OrvoConnection* c) {
    OrvoConnection** link;
    /* link points at the pointer that leads to c, so the head of the list and a later entry are
       unlinked in the same way. */
    for (link = &connections; *link != NULL; link = &(*link)->next) {
        if (*link == c) {
            *link = c->next;
            break;
        }
    }
    sqi.disconnect(c->dh);
    sqi.close(c->dh);
    free_tables(c);
    /* Freed last, as the driver handle was opened with the diagnostics record inside c and may
       write to it until it is closed. */
    pfree(c);
}

static void disconnect_all(int code, Datum arg) {
    while (connections != NULL) disconnect(connections);
}

static void server_changed(Datum arg, int cache, uint32 hash) {
    OrvoConnection* c;
    /* Every connection is marked, whichever server changed. Nothing is closed here, because the
       call can come while a scan is using the connection; drop_stale does that later. */
    for (c = connections; c != NULL; c = c->next) c->stale = true;
}

/* Ends the driver's transaction on each connection that has one and clears the flag and change
   count, so the next use in a new transaction starts again. */
static void end_transactions(bool commit) {
    OrvoConnection* c = connections;
    while (c != NULL) {
        OrvoConnection* next = c->next;
        if (c->in_transaction) {
            if (!commit && c->changes > 0) {
                /* A warning rather than an error, since the abort is already under way and must
                   run to its end. */
                ereport(WARNING,
                        (errmsg("ROLLBACK did not undo %ld row change%s made through server \"%s\"",
                                c->changes, c->changes == 1 ? "" : "s", c->server_name),
                         errdetail("LINC inserts, updates and deletes reach the ISAM files when "
                                   "they are made; they stay in place.")));
            }
            sqi.end_transaction(c, c->dh, commit ? 0 : 1);
        }
        c->in_transaction = false;
        c->changes = 0;
        c = next;
    }
}

static void transaction_event(XactEvent event, void* arg) {
    OrvoConnection* c;
    switch (event) {
        /* At this event an error can still turn PREPARE into an abort. Connections that were not
           used in this transaction do not stand in its way. */
        case XACT_EVENT_PRE_PREPARE:
            for (c = connections; c != NULL; c = c->next) {
                if (c->in_transaction) {
                    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                    errmsg("cannot PREPARE a transaction that used orvo_fdw")));
                }
            }
            break;
        case XACT_EVENT_COMMIT:
        case XACT_EVENT_PARALLEL_COMMIT:
            end_transactions(true);
            break;
        case XACT_EVENT_ABORT:
        case XACT_EVENT_PARALLEL_ABORT:
            end_transactions(false);
            break;
        default:
            break;
    }
}

void orvo_driver_init(void) {
    DefineCustomStringVariable("orvo_fdw.driver", "Path of the LINC data driver liborvosqi.so.",
                               NULL, &orvo_driver_path, "liborvosqi.so", PGC_SUSET, 0, NULL, NULL,
                               NULL);
    /* Comes after the definition, since it discards settings under this prefix that no defined
       variable claims. */
    MarkGUCPrefixReserved("orvo_fdw");
    /* The callbacks stay registered for the life of the backend, so this function is to run once;
       a second run would register them twice. */
    RegisterXactCallback(transaction_event, NULL);
    CacheRegisterSyscacheCallback(FOREIGNSERVEROID, server_changed, (Datum)0);
    on_proc_exit(disconnect_all, (Datum)0);
}

/* Connections whose server changed go once nothing uses them: the scans and
   changes of earlier statements have released them by now, also after an
   error (their memory is gone). */
static void drop_stale(void) {
    OrvoConnection* c = connections;
    while (c != NULL) {
        /* Read beforehand, because disconnect frees c. */
        OrvoConnection* next = c->next;
        if (c->stale && c->users == 0) disconnect(c);
        c = next;
    }
}

static void release(void* arg) {
    ((OrvoConnection*)arg)->users--;
}

/* Marks the connection as used for as long as the current memory context lives: release lowers the
   count when that context is reset or deleted, also after an error. The caller must therefore be
   in a context that lasts as long as its use of the connection. */
void orvo_hold(OrvoConnection* c) {
    MemoryContextCallback* callback = palloc0(sizeof *callback);
    callback->func = release;
    callback->arg = c;
    MemoryContextRegisterResetCallback(CurrentMemoryContext, callback);
    /* Raised only once the callback is in place, so a failed allocation above cannot leave a count
       that nobody lowers. */
    c->users++;
}

/* Finds or opens the connection of a server and makes sure the driver has a transaction open on
   it. A stale connection that is still held is returned as it is; one that is not held has been
   dropped by drop_stale and is opened again with the new options. */
OrvoConnection* orvo_connection(Oid server_id) {
    OrvoConnection* c;
    drop_stale();
    for (c = connections; c != NULL; c = c->next) {
        if (c->server == server_id) break;
    }
    if (c == NULL) {
        ForeignServer* server = GetForeignServer(server_id);
        OrvoConnection* fresh = MemoryContextAllocZero(TopMemoryContext, sizeof *fresh);
        /* Until fresh is linked into the list nothing else refers to it, so it has to be freed
           here if connecting fails. */
        PG_TRY();
        { fresh->dh = connect_driver(server->options, &fresh->diagnostics, &fresh->key_ranges); }
        PG_CATCH();
        {
            pfree(fresh);
            PG_RE_THROW();
        }
        PG_END_TRY();
        fresh->server = server_id;
        strlcpy(fresh->server_name, server->servername, sizeof fresh->server_name);
        fresh->next = connections;
        connections = fresh;
        c = fresh;
        /* Sent after linking, so the connection is already in the list, where it can be found and
           closed. */
        orvo_notices(&c->diagnostics);
    }
    /* The first use in each PostgreSQL transaction starts the driver's; later uses find the flag
       set until end_transactions clears it. */
    if (!c->in_transaction && IsTransactionState()) {
        sqi.start_transaction(c, c->dh);
        c->in_transaction = true;
    }
    return c;
}

/* Returns NULL for an option that is not set. */
static const char* option_value(List* options, const char* name) {
    ListCell* cell;
    foreach (cell, options) {
        DefElem* def = (DefElem*)lfirst(cell);
        if (strcmp(def->defname, name) == 0) return defGetString(def);
    }
    return NULL;
}

/* The driver reads the OVERRIDE folder (FLAGS bit 8) only when a table is
   first used: a folder the server cannot read is refused here instead. */
static void check_override(List* options) {
    const char* flags = option_value(options, "flags");
    const char* folder = option_value(options, "override");
    /* FLAGS 40 contains 8, so the folder is checked; FLAGS 32 does not, and the folder is left
       alone. An unset or empty override is passed over too. */
    if (flags == NULL || (atoi(flags) & 8) == 0 || folder == NULL || folder[0] == '\0') return;
    if (access(folder, R_OK | X_OK) != 0) {
        ereport(ERROR,
                (errcode(ERRCODE_FDW_UNABLE_TO_ESTABLISH_CONNECTION),
                 errmsg("cannot read the folder \"%s\" named by option override: %m", folder),
                 errhint("Operating-system user \"%s\" must be able to read and write the "
                         "LINC folders.",
                         orvo_server_user())));
    }
}

/* Tries the options out with a handle of its own, which is closed again and never enters the list
   of connections. Failures are raised from inside; if all goes well, just the warnings are shown,
   once the handle is closed. */
void orvo_try_connect(List* options) {
    OrvoDiagnostics d;
    bool key_ranges;
    SQIINFO* dh;
    check_override(options);
    dh = connect_driver(options, &d, &key_ranges);
    const OrvoSqi* s = orvo_sqi();
    s->disconnect(dh);
    s->close(dh);
    orvo_notices(&d);
}

/* ---- table descriptions ---- */

void orvo_read_name(const OrvoSqi* s, SqiIterator* vdi, int32_t col, char* out, size_t size) {
    int32_t length = 0;
    char* end;
    out[0] = '\0';
    /* A failed read or a negative length gives an empty name rather than an error. */
    if (s->get_data(vdi, col, SQI_TYPE_CHAR, out, (int32_t)size, &length) == SQI_ERROR ||
        length < 0) {
        out[0] = '\0';
    }
    /* Ends the text even if the driver filled the whole buffer. Trailing blanks are then cut, so
       "CUST  " becomes "CUST" and compares equal to the plain name. */
    out[size - 1] = '\0';
    end = out + strlen(out);
    while (end > out && end[-1] == ' ') *--end = '\0';
}

/* Gives the position counted from 1, and 0 for a name the table does not have. The last column,
   ROWID, is not searched, so it also gives 0. */
static int column_number(const OrvoTable* t, const char* name) {
    int i;
    char own[64];
    for (i = 0; i + 1 < t->column_count; i++) {
        orvo_column_name(&t->dci[i], own, sizeof own);
        if (strcmp(own, name) == 0) return i + 1;
    }
    return 0;
}

/* The keys of the table from the driver's statistics (the ROWID index left
   out); a part on a column the table does not show ends its key. */
static void load_keys(OrvoConnection* c, OrvoTable* t) {
    const OrvoSqi* s = orvo_sqi();
    OrvoDiagnostics d = {0};
    SqiIterator* vdi = s->open_iterator(&d, c->dh);
    int capacity = 8;
    bool cut = false;
    /* The table is then used without keys; a failing statistics call has the same effect and
       raises nothing either. */
    if (vdi == NULL) return;
    t->keys = MemoryContextAllocZero(TopMemoryContext, capacity * sizeof(OrvoKey));
    if (s->statistics(vdi, NULL, 0, t->dti.schema, SQI_NTS, t->dti.name, SQI_NTS, 1, 0) ==
        SQI_SUCCESS) {
        while (s->fetch(vdi) == SQI_SUCCESS) {
            char index[64], non_unique[8], column[64], direction[8];
            OrvoKey* key;
            int number;
            orvo_read_name(s, vdi, STAT_INDEX_NAME, index, sizeof index);
            orvo_read_name(s, vdi, STAT_NON_UNIQUE, non_unique, sizeof non_unique);
            orvo_read_name(s, vdi, STAT_COLUMN_NAME, column, sizeof column);
            orvo_read_name(s, vdi, STAT_DIRECTION, direction, sizeof direction);
            if (strncmp(index, "ROWID-INDEX", 11) == 0) continue;
            /* The statistics give one row per key part, and a change of index name begins a new
               key. This relies on the parts of an index following one another. */
            if (t->key_count == 0 || strcmp(t->keys[t->key_count - 1].name, index) != 0) {
                if (t->key_count == capacity) {
                    capacity *= 2;
                    t->keys = repalloc(t->keys, capacity * sizeof(OrvoKey));
                }
                key = &t->keys[t->key_count++];
                /* repalloc does not clear the added half, so each entry is zeroed when it is
                   taken. */
                memset(key, 0, sizeof *key);
                strlcpy(key->name, index, sizeof key->name);
                key->unique = atoi(non_unique) == 0;
                cut = false;
            }
            key = &t->keys[t->key_count - 1];
            number = column_number(t, column);
            /* cut holds until the next key begins, so later parts are dropped too. For a key on A,
               X and B where the table has no X, only A is kept: B after A alone would not describe
               the order of the index. */
            if (number == 0 || key->part_count == ORVO_MAX_KEY_PARTS) cut = true;
            if (cut) {
                /* The parts that are left can repeat, even where the full key could not. */
                key->unique = false;
                continue;
            }
            key->columns[key->part_count] = number;
            /* Raises part_count, so it has to come after the line that stores the column at the
               same position. */
            key->directions[key->part_count++] = direction[0];
        }
    }
    s->close_iterator(vdi);
}

/* Describes a table once per connection and answers from the list after that; names are compared
   exactly, case included. The result belongs to the connection and is freed with it, so it must
   not be used after a disconnect. */
OrvoTable* orvo_table(OrvoConnection* c, const char* schema, const char* name) {
    const OrvoSqi* s = orvo_sqi();
    OrvoTable* t;
    int32_t result;
    for (t = c->tables; t != NULL; t = t->next) {
        if (strcmp(t->dti.schema, schema) == 0 && strcmp(t->dti.name, name) == 0) return t;
    }
    t = MemoryContextAllocZero(TopMemoryContext, sizeof *t);
    /* No row count is known yet; ANALYZE fills it in. */
    t->rows = -1;
    /* Empties the record, so an error raised below is one of these two calls and not an older
       message. */
    c->diagnostics.count = 0;
    result = s->get_table_info(&c->diagnostics, c->dh, NULL, schema, name, &t->dti);
    if (result == SQI_SUCCESS && t->dti.column_count > 0) {
        t->column_count = t->dti.column_count;
        t->dci = MemoryContextAllocZero(TopMemoryContext, t->column_count * sizeof(SqiColumnInfo));
        result =
            s->get_column_info(&c->diagnostics, c->dh, NULL, schema, name, t->column_count, t->dci);
    }
    /* The last column has to be ROWID, because column_number and the import leave out the last one
       without looking at its name. */
    if (result != SQI_SUCCESS || t->column_count == 0 ||
        strcmp(t->dci[t->column_count - 1].column, "ROWID") != 0) {
        /* The entry is not in the list yet, so it is freed here before either error is raised. */
        if (t->dci != NULL) pfree(t->dci);
        pfree(t);
        if (result == SQI_NOT_FOUND) {
            ereport(ERROR, (errcode(ERRCODE_FDW_TABLE_NOT_FOUND),
                            errmsg("no LINC table or view %s.%s on server \"%s\"", schema, name,
                                   c->server_name),
                            orvo_unreadable_hint()));
        }
        orvo_raise(&c->diagnostics, "the LINC data driver cannot describe the table");
    }
    orvo_notices(&c->diagnostics);
    load_keys(c, t);
    /* Linked only when columns and keys are loaded, so a search never finds a half-filled entry. */
    t->next = c->tables;
    c->tables = t;
    return t;
}
