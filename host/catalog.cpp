/*
 * Serves four driver catalog calls as SQLite table-valued functions through one shared module.
 * register_catalog registers the module once per entry of kinds(), and the entry reached through
 * the aux pointer decides columns, arguments and driver call. best_catalog_index encodes the given
 * arguments in idxNum, filter_catalog decodes them, opens the iterator and starts the listing, and
 * next_catalog_row then fetches row by row while catalog_column reads the current one. For
 * orvo_columns, load_declared also keeps the declared column shapes by name, and these take
 * precedence over the driver's values.
 */
#include "host/catalog.h"

#include <charconv>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/values.h"

namespace host {
namespace {

enum class CatalogCall { kTables, kColumns, kStatistics, kSpecialColumns };

// Describes one function. columns and integer are read with the same index and must stay equally
// long. Hidden arguments are numbered after the columns, and required counts from the front of
// arguments, so optional ones must come last. start_listing picks arguments by position:
// connection, schema, table, then unique.
struct CatalogKind {
    const char* function;
    CatalogCall call;
    std::vector<const char*> columns;  // host columns, in order
    std::vector<bool> integer;         // per column: numbers come as integers
    int required;                      // arguments that must be given
    std::vector<const char*> arguments;
};

// Tables and aux records keep pointers into this vector, so it is static and never changed once
// built. The column order must match the driver's result set, because host column i is read as
// driver column i + 1.
const std::vector<CatalogKind>& kinds() {
    static const std::vector<CatalogKind> table = {
        {"orvo_tables",
         CatalogCall::kTables,
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"},
         {false, false, false, false, false},
         1,
         {"arg_connection", "arg_schema"}},
        {"orvo_columns",
         CatalogCall::kColumns,
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME",
          "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS",
          "COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH",
          "ORDINAL_POSITION", "IS_NULLABLE", "SS_DATA_TYPE"},
         {false, false, false, false, true, false, true, true, true, true, true, false, false, true,
          true, true, true, false, false},
         3,
         {"arg_connection", "arg_schema", "arg_table"}},
        {"orvo_statistics",
         CatalogCall::kStatistics,
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME",
          "TYPE", "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES",
          "FILTER_CONDITION"},
         {false, false, false, true, false, false, true, true, false, false, true, true, false},
         3,
         {"arg_connection", "arg_schema", "arg_table", "arg_unique"}},
        {"orvo_special_columns",
         CatalogCall::kSpecialColumns,
         {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH",
          "DECIMAL_DIGITS", "PSEUDO_COLUMN"},
         {true, false, true, false, true, true, true, true},
         3,
         {"arg_connection", "arg_schema", "arg_table"}},
    };
    return table;
}

// One per registered function; SQLite holds it and releases it through free_aux.
struct CatalogAux {
    Shared shared;
    const CatalogKind* kind;
};

// base must stay the first member: SQLite only sees a pointer to it, and table_of casts that back
// to the whole object.
struct CatalogTable {
    sqlite3_vtab base = {};
    std::shared_ptr<Registry> registry;
    const CatalogKind* kind = nullptr;
};

// As in CatalogTable, base comes first for the cast in cursor_of. The cursor owns its iterator and
// closes it, but not the connection, which it gets through the registry. The driver posts into
// diagnostics by address, so that member has to outlive the iterator.
struct CatalogCursor {
    sqlite3_vtab_cursor base = {};
    CatalogTable* table = nullptr;
    DriverConnection* connection = nullptr;
    SqiIterator* vdi = nullptr;
    Diagnostics diagnostics;
    std::vector<std::string> arguments;
    bool eof = true;
    std::int64_t row = 0;
    // orvo_columns: each column's shape as the virtual table declares it,
    // and the current row's (nullptr for the ROWID row).
    std::map<std::string, Column> declared;
    const Column* current = nullptr;
};

// orvo_columns's host columns that follow the declared shape.
enum DeclaredColumn {
    // Positions count from 0 in the orvo_columns list of kinds(), so TABLE_CAT is 0 and
    // COLUMN_NAME is 3. A change to that list must be repeated here.
    kColumnName = 3,
    kDataType = 4,
    kTypeName = 5,
    kColumnSize = 6,
    kBufferLength = 7,
    kDecimalDigits = 8,
    kNullable = 10,
    kSqlDataType = 13,
    kDatetimeSub = 14,
    kIsNullable = 17,
};

// ODBC's type codes for the declared types.
constexpr std::int32_t kOdbcInteger = 4;
constexpr std::int32_t kOdbcBigint = -5;
constexpr std::int32_t kOdbcNumeric = 2;
constexpr std::int32_t kOdbcVarchar = 12;
constexpr std::int32_t kOdbcDate = 91;
// A date is reported in two ways: DATA_TYPE gives 91, while SQL_DATA_TYPE gives the general code 9
// with subcode 1 in SQL_DATETIME_SUB.
constexpr std::int32_t kOdbcDatetime = 9;
constexpr std::int32_t kOdbcDateSub = 1;
constexpr std::int32_t kDateLength = 10;
constexpr std::int32_t kDateBuffer = 6;
constexpr std::int32_t kIntegerDigits = 10;
constexpr std::int32_t kBigintLength = 19;

// A numeric column counts as BIGINT when sized_type names it so. TYPE_NAME is cut from the same
// text, which keeps code and name in agreement.
std::int32_t odbc_type(const Column& c) {
    switch (c.kind) {
        case ColumnKind::kInteger:
            return kOdbcInteger;
        case ColumnKind::kNumeric:
            return sized_type(c.kind, c.size, c.scale) == "BIGINT" ? kOdbcBigint : kOdbcNumeric;
        case ColumnKind::kDate:
            return kOdbcDate;
        case ColumnKind::kText:
            break;
    }
    return kOdbcVarchar;
}

// Switches on the ODBC code rather than the kind, because a numeric column may be a BIGINT and
// then reports 19 instead of its own size.
std::int32_t declared_size(const Column& c) {
    switch (odbc_type(c)) {
        case kOdbcInteger:
            return kIntegerDigits;
        case kOdbcBigint:
            return kBigintLength;
        case kOdbcDate:
            return kDateLength;
        default:
            return c.size;
    }
}

// Sets column i of an orvo_columns row from the declared shape; false for a
// column the driver's row answers.
bool result_declared(const Column& c, int i, sqlite3_context* ctx) {
    const std::int32_t type = odbc_type(c);
    const bool date = type == kOdbcDate;
    switch (i) {
        case kDataType:
            sqlite3_result_int(ctx, type);
            return true;
        case kTypeName: {
            const std::string sized = sized_type(c.kind, c.size, c.scale);
            // Cuts the size off, so NUMERIC(9,2) becomes NUMERIC; a name without a parenthesis is
            // kept whole, since find then returns npos.
            const std::string name = sized.substr(0, sized.find('('));
            sqlite3_result_text(ctx, name.c_str(), -1, SQLITE_TRANSIENT);
            return true;
        }
        case kColumnSize:
            sqlite3_result_int(ctx, declared_size(c));
            return true;
        case kBufferLength:
            // Only dates get a fixed buffer length; for other types the driver's own value is
            // used.
            if (!date) return false;
            sqlite3_result_int(ctx, kDateBuffer);
            return true;
        case kDecimalDigits:
            sqlite3_result_int(ctx, c.kind == ColumnKind::kNumeric ? c.scale : 0);
            return true;
        case kNullable:
            sqlite3_result_int(ctx, 0);
            return true;
        case kSqlDataType:
            sqlite3_result_int(ctx, date ? kOdbcDatetime : type);
            return true;
        case kDatetimeSub:
            if (date) {
                sqlite3_result_int(ctx, kOdbcDateSub);
            } else {
                sqlite3_result_null(ctx);
            }
            return true;
        case kIsNullable:
            sqlite3_result_text(ctx, "NO", -1, SQLITE_STATIC);
            return true;
        default:
            return false;
    }
}

CatalogTable* table_of(sqlite3_vtab* vtab) {
    return reinterpret_cast<CatalogTable*>(vtab);
}

CatalogCursor* cursor_of(sqlite3_vtab_cursor* cursor) {
    return reinterpret_cast<CatalogCursor*>(cursor);
}

// Declares the visible columns followed by the arguments as HIDDEN columns, which is how SQLite
// passes the arguments of a table-valued function. For orvo_tables the five columns are 0 to 4,
// arg_connection is 5 and arg_schema 6.
int connect_catalog(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char**) {
    const auto* a = static_cast<const CatalogAux*>(aux);
    std::string sql = "CREATE TABLE x(";
    for (const char* column : a->kind->columns) sql += std::string(column) + ",";
    for (std::size_t i = 0; i < a->kind->arguments.size(); ++i) {
        sql += std::string(a->kind->arguments[i]) + " HIDDEN" +
               (i + 1 < a->kind->arguments.size() ? "," : ")");
    }
    const int rc = sqlite3_declare_vtab(db, sql.c_str());
    if (rc != SQLITE_OK) return rc;
    auto t = std::make_unique<CatalogTable>();
    t->registry = a->shared.registry;
    t->kind = a->kind;
    *out = &t.release()->base;
    return SQLITE_OK;
}

int disconnect_catalog(sqlite3_vtab* vtab) {
    CatalogTable* t = table_of(vtab);
    sqlite3_free(t->base.zErrMsg);
    delete t;
    return SQLITE_OK;
}

// Arguments are equality constraints on the hidden columns; idxNum says which came.
int best_catalog_index(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    const CatalogKind& kind = *table_of(vtab)->kind;
    const int first = static_cast<int>(kind.columns.size());
    // Holds for each argument the index of its constraint, or -1 when it was not given.
    std::vector<int> given(kind.arguments.size(), -1);
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        const int argument = c.iColumn - first;
        // Negative numbers are visible columns or the rowid; conditions on those are left for
        // SQLite to check.
        if (argument < 0 || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
        // The value is not available in this join order, for instance when it comes from a table
        // read later. SQLITE_CONSTRAINT rejects just this plan, and the planner can try another.
        if (!c.usable) return SQLITE_CONSTRAINT;
        given[static_cast<std::size_t>(argument)] = i;
    }
    int next = 1;
    info->idxNum = 0;
    for (std::size_t a = 0; a < given.size(); ++a) {
        if (given[a] < 0) continue;
        // argvIndex counts from 1 and follows argument order, the order in which filter_catalog
        // takes the values back. omit tells SQLite it need not test the equality again.
        info->aConstraintUsage[given[a]].argvIndex = next++;
        info->aConstraintUsage[given[a]].omit = 1;
        info->idxNum |= 1 << a;
    }
    // The lowest bits must all be set: three required arguments give the mask 7, so idxNum 7 or 15
    // passes and 3 does not.
    const int required = (1 << kind.required) - 1;
    if ((info->idxNum & required) != required) {
        set_error(vtab, std::string(kind.function) + " needs " + std::to_string(kind.required) +
                            " argument(s): connection string" +
                            (kind.required > 1 ? ", database, table" : ""));
        return SQLITE_CONSTRAINT;
    }
    info->estimatedCost = 1000;
    return SQLITE_OK;
}

int open_catalog_cursor(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
    auto c = std::make_unique<CatalogCursor>();
    c->table = table_of(vtab);
    *out = &c.release()->base;
    return SQLITE_OK;
}

// Must run while connection is still the one that opened the iterator. It does nothing when no
// iterator is open, so a cursor that was never filtered can be closed too.
void close_iterator(CatalogCursor* c) {
    if (c->vdi != nullptr) c->connection->sqi->close_iterator(c->vdi);
    c->vdi = nullptr;
}

int close_catalog_cursor(sqlite3_vtab_cursor* cursor) {
    CatalogCursor* c = cursor_of(cursor);
    close_iterator(c);
    delete c;
    return SQLITE_OK;
}

// SQLite reads the message from the table, not the cursor, so it is set there. The cursor is put
// at its end as well.
int catalog_error(CatalogCursor* c, const std::string& text) {
    set_error(&c->table->base, text);
    c->eof = true;
    return SQLITE_ERROR;
}

int next_catalog_row(sqlite3_vtab_cursor* cursor) {
    CatalogCursor* c = cursor_of(cursor);
    const std::int32_t result = c->connection->sqi->fetch(c->vdi);
    c->eof = result != SQI_SUCCESS;
    // filter_catalog sets row to 0 and then comes here for the first row, so rowids start at 1.
    ++c->row;
    if (result == SQI_ERROR) {
        return catalog_error(c, error_text(c->diagnostics, "HY000 the catalog listing failed"));
    }
    c->current = nullptr;
    std::string name;
    bool is_null = false;
    // declared is filled for orvo_columns alone, so the other functions skip this lookup. A name
    // that cannot be read or is not in the map leaves current null, and the driver's row answers
    // every column.
    if (!c->eof && !c->declared.empty() &&
        read_column_text(*c->connection->sqi, c->vdi, kColumnName + 1, &name, &is_null) !=
            SQI_ERROR) {
        const auto found = c->declared.find(name);
        if (found != c->declared.end()) c->current = &found->second;
    }
    return SQLITE_OK;
}

// orvo_columns answers types as the table's virtual table declares them.
bool load_declared(CatalogCursor* c, std::string* error) {
    // current may point into this map; next_catalog_row sets it anew before the next row is read.
    c->declared.clear();
    if (c->table->kind->call != CatalogCall::kColumns) return true;
    SqiTableInfo dti = {};
    std::vector<SqiColumnInfo> dci;
    if (!describe_columns(c->connection, c->arguments[1], c->arguments[2], &dti, &dci, error))
        return false;
    // The last described column is left out, so its row finds no declared shape and stays as the
    // driver gives it. Writing i + 1 < size also keeps an empty list from wrapping around.
    for (std::size_t i = 0; i + 1 < dci.size(); ++i) {
        Column column = describe_column(dci[i]);
        // The column records are local to this function while the map lives on in the cursor, so
        // the stored copy must not keep a pointer to them.
        column.info = nullptr;
        c->declared.emplace(column.name, column);
    }
    return true;
}

// Used together with length_of: an empty argument goes to the driver as null with length 0,
// another as its text with SQI_NTS for a null-terminated string.
const char* text_or_null(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

std::int32_t length_of(const std::string& text) {
    return text.empty() ? 0 : SQI_NTS;
}

std::int32_t start_listing(CatalogCursor* c) {
    const Sqi& sqi = *c->connection->sqi;
    const std::string& schema = c->arguments[1];
    const std::string& name = c->arguments[2];
    switch (c->table->kind->call) {
        case CatalogCall::kTables:
            return sqi.tables(c->vdi, nullptr, 0, text_or_null(schema), length_of(schema), nullptr,
                              0, nullptr, 0);
        case CatalogCall::kColumns:
            return sqi.columns(c->vdi, nullptr, 0, text_or_null(schema), length_of(schema),
                               text_or_null(name), length_of(name), nullptr, 0);
        case CatalogCall::kStatistics: {
            // Without the argument unique is 1; a given '0' is passed on as 0.
            const std::string& unique = c->arguments[3];
            return sqi.statistics(c->vdi, nullptr, 0, text_or_null(schema), length_of(schema),
                                  text_or_null(name), length_of(name),
                                  unique.empty() ? 1 : std::atoi(unique.c_str()), 0);
        }
        case CatalogCall::kSpecialColumns:
            return sqi.special_columns(c->vdi, 1, nullptr, 0, text_or_null(schema),
                                       length_of(schema), text_or_null(name), length_of(name));
    }
    return SQI_ERROR;
}

int filter_catalog(sqlite3_vtab_cursor* cursor, int idx_num, const char*, int argc,
                   sqlite3_value** argv) {
    CatalogCursor* c = cursor_of(cursor);
    // SQLite may filter the same cursor again, as for each outer row of a join. The old iterator
    // has to go before connection is replaced below.
    close_iterator(c);
    // Four is the longest argument list in kinds(). Every slot exists even for orvo_tables, which
    // has two arguments, because start_listing refers to the table slot for every call.
    c->arguments.assign(4, "");
    int next = 0;
    // argv holds only the given arguments, in bit order, so next advances on set bits alone. With
    // idx_num 7, argv[0] to argv[2] fill slots 0 to 2 and slot 3 stays empty. An SQL NULL counts
    // as an empty argument.
    for (std::size_t a = 0; a < c->table->kind->arguments.size() && next < argc; ++a) {
        if ((idx_num & (1 << a)) == 0) continue;
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[next++]));
        c->arguments[a] = text != nullptr ? text : "";
    }
    std::string error;
    c->connection = open_connection(c->table->registry.get(), c->arguments[0], &error);
    if (c->connection == nullptr) return catalog_error(c, error);
    // Messages from an earlier run would otherwise be taken for the cause of a new failure.
    c->diagnostics.posted.clear();
    c->vdi = c->connection->sqi->open_iterator(&c->diagnostics, c->connection->dh);
    if (c->vdi == nullptr) return SQLITE_NOMEM;
    c->row = 0;
    const std::int32_t result = start_listing(c);
    if (result == SQI_NOT_FOUND) {
        return catalog_error(c, "no table or view " + c->arguments[1] + "." + c->arguments[2] +
                                    " in the LINC databases of '" + c->arguments[0] + "'");
    }
    if (result != SQI_SUCCESS && result != SQI_SUCCESS_WITH_INFO) {
        return catalog_error(c, error_text(c->diagnostics, "HY000 the catalog call failed"));
    }
    keep_warnings(c->table->registry.get(), &c->diagnostics);
    // The shapes must be loaded before the first fetch, which already looks its row up in them.
    if (!load_declared(c, &error)) return catalog_error(c, error);
    return next_catalog_row(cursor);
}

int catalog_at_end(sqlite3_vtab_cursor* cursor) {
    return cursor_of(cursor)->eof ? 1 : 0;
}

// Drops trailing blanks and returns a number only if the whole rest parses: '12  ' gives 12, while
// '1.5' stops at the point and stays text. Text of blanks alone becomes an empty string.
void result_listed(const std::string& text, bool integer, sqlite3_context* ctx) {
    const std::size_t end = text.find_last_not_of(' ');
    const std::string trimmed = text.substr(0, end == std::string::npos ? 0 : end + 1);
    std::int64_t number = 0;
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    if (integer && !trimmed.empty() && std::from_chars(first, last, number).ptr == last) {
        sqlite3_result_int64(ctx, number);
        return;
    }
    sqlite3_result_text(ctx, trimmed.c_str(), static_cast<int>(trimmed.size()), SQLITE_TRANSIENT);
}

int catalog_column(sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int i) {
    CatalogCursor* c = cursor_of(cursor);
    const CatalogKind& kind = *c->table->kind;
    const int columns = static_cast<int>(kind.columns.size());
    // Columns past the visible ones are the hidden arguments, answered with the values the scan
    // was started with.
    if (i >= columns) {
        const std::string& argument = c->arguments[static_cast<std::size_t>(i - columns)];
        sqlite3_result_text(ctx, argument.c_str(), -1, SQLITE_TRANSIENT);
        return SQLITE_OK;
    }
    if (c->current != nullptr && result_declared(*c->current, i, ctx)) return SQLITE_OK;
    std::string text;
    bool is_null = false;
    if (read_column_text(*c->connection->sqi, c->vdi, i + 1, &text, &is_null) == SQI_ERROR) {
        sqlite3_result_error(
            ctx, error_text(c->diagnostics, "HY000 unreadable catalog row").c_str(), -1);
        return SQLITE_ERROR;
    }
    if (is_null) {
        sqlite3_result_null(ctx);
    } else {
        result_listed(text, kind.integer[static_cast<std::size_t>(i)], ctx);
    }
    return SQLITE_OK;
}

int catalog_rowid(sqlite3_vtab_cursor* cursor, sqlite_int64* out) {
    *out = cursor_of(cursor)->row;
    return SQLITE_OK;
}

sqlite3_module make_catalog_module() {
    sqlite3_module m = {};
    m.xConnect = connect_catalog;  // no xCreate: the functions exist without CREATE
    m.xBestIndex = best_catalog_index;
    m.xDisconnect = disconnect_catalog;
    m.xDestroy = disconnect_catalog;
    m.xOpen = open_catalog_cursor;
    m.xClose = close_catalog_cursor;
    m.xFilter = filter_catalog;
    m.xNext = next_catalog_row;
    m.xEof = catalog_at_end;
    m.xColumn = catalog_column;
    m.xRowid = catalog_rowid;
    return m;
}

void free_aux(void* aux) {
    delete static_cast<CatalogAux*>(aux);
}

}  // namespace

int register_catalog(sqlite3* db, const Shared& shared) {
    // SQLite keeps the pointer to the module, so it has to outlast every connection; all four
    // functions share it.
    static const sqlite3_module module = make_catalog_module();
    for (const CatalogKind& kind : kinds()) {
        auto* aux = new CatalogAux{shared, &kind};
        // SQLite calls free_aux even when the registration fails, so aux must not be deleted here.
        // Functions registered before a failure stay registered.
        const int rc = sqlite3_create_module_v2(db, kind.function, &module, aux, free_aux);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

}  // namespace host
