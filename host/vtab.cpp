/*
 * Connects driver tables to SQLite's virtual-table callbacks. Connecting describes the columns and
 * keys, planning turns constraints into an encoded plan stored with the table, and a cursor later
 * decodes that plan by number, binds the runtime values and fetches rows from the driver. Changes
 * go straight to the driver, with images of the row before and after kept in an undo log that
 * rollback and savepoints replay. Table holds what its cursors and changes share: the plans, the
 * row estimate, the values read in a transaction and the undo log. The callbacks rely on SQLite's
 * order: connect, plan, open, filter, then column reads and steps.
 */
#include "host/vtab.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "host/plan.h"
#include "host/readrows.h"
#include "host/returning.h"
#include "host/rows.h"
#include "host/table.h"
#include "host/undo.h"
#include "host/values.h"

namespace host {
namespace {

constexpr double kUnknownRows = 100000;  // until a full scan has counted them
// Column numbers in the driver's statistics result, as load_keys passes them to read_column_text.
constexpr std::int32_t kStatisticsIndexName = 6;
constexpr std::int32_t kStatisticsNonUnique = 4;
constexpr std::int32_t kStatisticsColumnName = 9;

// SQLite holds just a pointer to base, and cursor_of casts it back to the whole object, so base
// has to stay the first member.
struct Cursor {
    sqlite3_vtab_cursor base = {};
    Table* table = nullptr;
    SqiIterator* vdi = nullptr;
    Diagnostics diagnostics;  // sh of the scan
    // Set by the first start_query; from then on the iterator must be reset before it can run
    // another query.
    bool started = false;
    bool eof = true;
    bool counting = false;  // a scan of the whole file counts its rows
    std::int64_t rows = 0;
    std::int64_t rowid = 0;
    bool rowid_read = false;  // rowid holds the current row's (read when first asked for)
    // The driver number of the column read last in this row, so that column_value notices the same
    // column being asked for twice running.
    std::int32_t last_column = 0;
};

Table* table_of(sqlite3_vtab* vtab) {
    return reinterpret_cast<Table*>(vtab);
}

Cursor* cursor_of(sqlite3_vtab_cursor* cursor) {
    return reinterpret_cast<Cursor*>(cursor);
}

// Maps a driver column name to the form it is looked up by: "cust.no" becomes "CUST_NO". Letters
// outside a to z stay as they are.
std::string upper_sql_name(std::string name) {
    for (char& c : name) {
        if (c == '.') c = '_';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

// Exact, case-sensitive match. The result counts from 0, unlike the driver's column numbers, and
// -1 means the table does not show such a column.
int column_index(const Table* t, const std::string& name) {
    for (std::size_t i = 0; i < t->columns.size(); ++i) {
        if (t->columns[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// The table's keys as the driver's statistics list them; none when it cannot.
void load_keys(Table* t) {
    const Sqi& sqi = sqi_of(t);
    Diagnostics ignored;
    CallIterator it(sqi, &ignored, t->connection->dh);
    // Keys only help planning, so a failure here leaves the list empty and the table still
    // connects.
    if (it.vdi == nullptr || sqi.statistics(it.vdi, nullptr, 0, t->dti.schema, SQI_NTS, t->dti.name,
                                            SQI_NTS, 1, 0) != SQI_SUCCESS) {
        return;
    }
    std::string current;
    while (sqi.fetch(it.vdi) == SQI_SUCCESS) {
        std::string index_name, non_unique, column_name;
        bool is_null = false;
        if (read_column_text(sqi, it.vdi, kStatisticsIndexName, &index_name, &is_null) ==
                SQI_ERROR ||
            read_column_text(sqi, it.vdi, kStatisticsNonUnique, &non_unique, &is_null) ==
                SQI_ERROR ||
            read_column_text(sqi, it.vdi, kStatisticsColumnName, &column_name, &is_null) ==
                SQI_ERROR) {
            break;
        }
        // Whatever follows the first space is cut before the lookup: "cust.no DESC" is looked up
        // as "CUST_NO". Without a space, find gives npos and substr keeps the whole name.
        const int column =
            column_index(t, upper_sql_name(column_name.substr(0, column_name.find(' '))));
        if (index_name.rfind("ROWID-INDEX", 0) == 0) continue;
        // Each result row is one key part. A change of index name starts a new key, so this counts
        // on the parts of one index arriving together and in key order. A non-unique value of "0"
        // marks the key unique.
        if (index_name != current || t->shape.keys.empty()) {
            t->shape.keys.push_back({{}, std::atoi(non_unique.c_str()) == 0, index_name});
            current = index_name;
        }
        Key& key = t->shape.keys.back();
        // A part the table does not show ends what conditions can fix of the key.
        if (column < 0 || (!key.columns.empty() && key.columns.back() < 0)) {
            // Once one part is -1, the check on key.columns.back() makes every later part of this
            // key -1 too, even a part the table does show.
            key.columns.push_back(-1);
            continue;
        }
        key.columns.push_back(column);
    }
    // Cuts each key at its first hidden part: {2, -1, -1} becomes {2}. The shortened key loses its
    // unique mark, because several rows can share the leading part and differ in the hidden one.
    for (Key& key : t->shape.keys) {
        const auto hidden = std::find(key.columns.begin(), key.columns.end(), -1);
        if (hidden != key.columns.end()) {
            key.unique = false;
            key.columns.erase(hidden, key.columns.end());
        }
    }
}

bool describe_table(Table* t, const std::string& schema, const std::string& name,
                    std::string* error) {
    if (!describe_columns(t->connection, schema, name, &t->dti, &t->dci, error)) return false;
    // The last entry of dci describes the ROWID, which build_conditions takes with dci.back(), so
    // it gets no SQL column. Writing i + 1 < size also keeps an empty list from wrapping around.
    for (std::size_t i = 0; i + 1 < t->dci.size(); ++i) {
        t->columns.push_back(describe_column(t->dci[i]));
        t->columns.back().code_page = t->connection->code_page;
    }
    return true;
}

// Declares the columns in the order of t->columns, so SQLite's column i is columns[i] and the
// driver's column i + 1.
std::string schema_sql(const Table* t) {
    std::string sql = "CREATE TABLE x(";
    for (std::size_t i = 0; i < t->columns.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += quote_identifier(t->columns[i].name) + " " + declared_type(t->columns[i]);
    }
    return sql + ")";
}

// Serves both CREATE VIRTUAL TABLE and reopening a database that already has the table. The
// unique_ptr frees the half-built table on every error return; ownership passes to SQLite only at
// the end.
int connect_table(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out,
                  char** error_out) {
    const auto* shared = static_cast<const Shared*>(aux);
    std::string error;
    // SQLite puts the module, database and table names in argv[0] to argv[2], so three user
    // arguments make six. The check has to come before argv[3] to argv[5] are read.
    if (argc != 6) {
        *error_out = sqlite3_mprintf(
            "usage: CREATE VIRTUAL TABLE name USING orvo('connection string', 'DATABASE', "
            "'TABLE')");
        return SQLITE_ERROR;
    }
    auto t = std::make_unique<Table>();
    t->db = db;
    t->registry = shared->registry;
    t->connection = open_connection(t->registry.get(), dequote(argv[3]), &error);
    if (t->connection == nullptr ||
        !describe_table(t.get(), dequote(argv[4]), dequote(argv[5]), &error)) {
        *error_out = sqlite3_mprintf("%s", error.c_str());
        return SQLITE_ERROR;
    }
    const int rc = sqlite3_declare_vtab(db, schema_sql(t.get()).c_str());
    if (rc != SQLITE_OK) {
        *error_out = sqlite3_mprintf("cannot declare %s: %s", table_label(t.get()).c_str(),
                                     sqlite3_errmsg(db));
        return rc;
    }
    t->shape.key_ranges = t->connection->key_ranges;
    t->shape.rows = kUnknownRows;
    // Needs the columns from describe_table, since key parts are stored as indexes into them.
    load_keys(t.get());
    *out = &t.release()->base;
    return SQLITE_OK;
}

int disconnect_table(sqlite3_vtab* vtab) {
    Table* t = table_of(vtab);
    // set_error allocates the message with SQLite's allocator, so it is freed with sqlite3_free
    // and not by deleting the table.
    sqlite3_free(t->base.zErrMsg);
    delete t;
    return SQLITE_OK;
}

// SQLite before 3.38 cannot say whether a constraint is an IN.
constexpr int kVtabInVersion = 3038000;

// Whether SQLite compares by bytes under constraint i. SQLite makes
// "x = a COLLATE NOCASE OR x = b" an "x IN (a, b)" that it reports as
// binary, so an IN (or, where SQLite cannot tell, any equality) on a column
// whose values may reach SQLite as text counts as not comparing by bytes.
bool compares_bytes(const Table* t, sqlite3_index_info* info, int i) {
    const char* collation = sqlite3_vtab_collation(info, i);
    if (collation != nullptr && sqlite3_stricmp(collation, "BINARY") != 0) return false;
    // A negative column is the rowid. It and integer columns never compare as text, so a collation
    // hidden inside an IN cannot matter for them.
    const int column = info->aConstraint[i].iColumn;
    if (column < 0 || static_cast<std::size_t>(column) >= t->columns.size() ||
        t->columns[static_cast<std::size_t>(column)].kind == ColumnKind::kInteger)
        return true;
    // An IN is reported as an equality, so the other operators need no further test.
    if (info->aConstraint[i].op != SQLITE_INDEX_CONSTRAINT_EQ) return true;
    // Passing -1 only asks whether the constraint is an IN and changes nothing in the plan. The
    // version test comes first so that an older library is never asked; every equality on such a
    // column then yields false.
    return sqlite3_libversion_number() >= kVtabInVersion && sqlite3_vtab_in(info, i, -1) == 0;
}

// The constant a constraint compares with, as SQL writes it; "?" when it is
// known only when the statement runs (or SQLite is too old to tell).
std::string constant_text(sqlite3_index_info* info, int i) {
    constexpr int kRhsValueVersion = 3038000;
    sqlite3_value* value = nullptr;
    if (sqlite3_libversion_number() < kRhsValueVersion ||
        sqlite3_vtab_rhs_value(info, i, &value) != SQLITE_OK || value == nullptr) {
        return "?";
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (text == nullptr) return "NULL";
    // Only text gets quotes: the number 5 is shown as 5, while O'Brien becomes 'O''Brien' through
    // %Q.
    if (sqlite3_value_type(value) != SQLITE_TEXT) return text;
    char* quoted = sqlite3_mprintf("%Q", text);
    std::string out = quoted != nullptr ? quoted : "?";
    sqlite3_free(quoted);
    return out;
}

int best_index(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    std::vector<bool> binary;
    Table* t = table_of(vtab);
    // One entry per constraint, in SQLite's order, so that choose_plan can look up constraint i at
    // binary[i].
    for (int i = 0; i < info->nConstraint; ++i) binary.push_back(compares_bytes(t, info, i));
    choose_plan(t->shape, info, binary);
    // SQLite shows idxStr in EXPLAIN QUERY PLAN: it gets the plan in words,
    // and idxNum names the encoded plan among the table's.
    std::vector<PlannedCondition> conditions;
    decode_plan(info->idxStr, &conditions);
    // Equal encodings share one entry. Entries are only ever appended here, so a number handed to
    // an already prepared statement keeps naming the same plan when later statements add theirs.
    auto known = std::find(t->plans.begin(), t->plans.end(), info->idxStr);
    if (known == t->plans.end()) known = t->plans.insert(t->plans.end(), info->idxStr);
    info->idxNum = static_cast<int>(known - t->plans.begin());
    std::vector<std::string> names, values(conditions.size(), "?");
    for (const Column& column : t->columns) names.push_back(column.name);
    for (int i = 0; i < info->nConstraint; ++i) {
        const int argument = info->aConstraintUsage[i].argvIndex;
        // argvIndex counts from 1 in the order filter receives its values, so the constraint with
        // argvIndex 2 supplies the text of conditions[1].
        if (argument > 0) values[static_cast<std::size_t>(argument - 1)] = constant_text(info, i);
    }
    // The encoded plan may be freed only now: decode_plan has read it and t->plans holds its own
    // copy.
    sqlite3_free(info->idxStr);
    info->idxStr =
        sqlite3_mprintf("%s", describe_plan(t->shape, conditions, names, values).c_str());
    // Tells SQLite to release the new string itself with sqlite3_free.
    info->needToFreeIdxStr = 1;
    return SQLITE_OK;
}

int open_cursor(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
    Table* t = table_of(vtab);
    auto c = std::make_unique<Cursor>();
    c->table = t;
    // The iterator is given the address of the cursor's own diagnostics, so the cursor must stay
    // in place for as long as the iterator is open.
    c->vdi = sqi_of(t).open_iterator(&c->diagnostics, t->connection->dh);
    if (c->vdi == nullptr) return SQLITE_NOMEM;
    *out = &c.release()->base;
    return SQLITE_OK;
}

int close_cursor(sqlite3_vtab_cursor* cursor) {
    Cursor* c = cursor_of(cursor);
    // Closed before the cursor is deleted, because the iterator was opened on diagnostics that
    // live inside it.
    sqi_of(c->table).close_iterator(c->vdi);
    delete c;
    return SQLITE_OK;
}

// Puts the driver's message, or the fallback, on the table and marks the cursor as ended, so that
// at_end reports no current row after a failure.
int cursor_error(Cursor* c, const char* fallback) {
    set_error(&c->table->base, error_text(c->diagnostics, fallback));
    c->eof = true;
    return SQLITE_ERROR;
}

// A scan that never asks for the ROWID does not read it.
bool current_rowid(Cursor* c) {
    // The ROWID is fetched at most once per row when this succeeds; next_row clears the flag. A
    // failed read leaves it false, so the next call tries again.
    if (!c->rowid_read) c->rowid_read = read_rowid(sqi_of(c->table), c->vdi, &c->rowid);
    return c->rowid_read;
}

int next_row(sqlite3_vtab_cursor* cursor) {
    Cursor* c = cursor_of(cursor);
    const Sqi& sqi = sqi_of(c->table);
    const std::int32_t result = sqi.fetch(c->vdi);
    if (result == SQI_NO_DATA) {
        c->eof = true;
        // Reached only when the driver has no more rows. A scan that a LIMIT stops early never
        // gets here, and the earlier estimate stays.
        if (c->counting) c->table->shape.rows = static_cast<double>(c->rows);
        return SQLITE_OK;
    }
    if (result != SQI_SUCCESS)
        return cursor_error(c, "HY000 the driver could not read the next row");
    c->rowid_read = false;
    // No table column has this number, so the first column read of the new row is not mistaken for
    // a repeat.
    c->last_column = SQI_ROWID_COLUMN;
    c->eof = false;
    ++c->rows;
    // What an earlier statement read of the row no longer counts: a change
    // compares only what was read of it since.
    c->table->read_rows.erase(c->rowid);
    return SQLITE_OK;
}

// SQLSTATE class 22 is a data exception, such as a value that does not fit its field. One such
// entry among those posted is enough.
bool conversion_failed(const Diagnostics& d) {
    for (const Diagnostic& posted : d.posted) {
        if (posted.sqlstate.rfind("22", 0) == 0) return true;
    }
    return false;
}

// The qualifiers of one scan, with the values they point at.
struct Conditions {
    BoundValues values;
    std::vector<SqiQualifier> qualifiers;
    std::vector<SqiQualifier*> pointers;
};

void build_conditions(Table* t, const std::vector<PlannedCondition>& planned, sqlite3_value** argv,
                      Conditions* out) {
    out->qualifiers.reserve(planned.size());
    std::string ignored;
    for (std::size_t i = 0; i < planned.size(); ++i) {
        const PlannedCondition& p = planned[i];
        BoundValue& bound = out->values.emplace_back();
        SqiColumnInfo* info = nullptr;
        if (p.col_num == SQI_ROWID_COLUMN) {
            // A value that cannot be bound drops its condition. The scan then returns more rows
            // than asked for, never fewer, and SQLite filters them.
            if (!bind_rowid(cell_of(argv[i]), &bound)) continue;
            info = &t->dci.back();
        } else {
            // Driver columns count from 1, so column 3 is columns[2] and dci[2]. A number outside
            // the table's columns drops the condition instead of indexing past the end.
            if (p.col_num < 1 || p.col_num > static_cast<std::int32_t>(t->columns.size())) continue;
            const Column& column = t->columns[static_cast<std::size_t>(p.col_num - 1)];
            if (bind_value(cell_of(argv[i]), column, Purpose::kCondition, p.op, &bound, &ignored) !=
                Bound::kOk) {
                continue;
            }
            info = &t->dci[static_cast<std::size_t>(p.col_num - 1)];
        }
        SqiQualifier q = {};
        q.column_info = info;
        q.column_info2 = info;
        q.col_num = p.col_num;
        q.op = p.op;
        // Points into out->values, whose elements must therefore not move as later conditions are
        // added.
        q.value = &bound.value;
        out->qualifiers.push_back(q);
    }
    // Taken after the last push_back, since a vector that grows moves its elements and would leave
    // earlier pointers dangling.
    for (SqiQualifier& q : out->qualifiers) out->pointers.push_back(&q);
}

std::int32_t start_query(Cursor* c, Conditions* conditions) {
    const Sqi& sqi = sqi_of(c->table);
    if (c->started) sqi.reset_iterator(c->vdi);
    c->started = true;
    // Old entries would otherwise make conversion_failed blame this query for the failure of the
    // one before.
    c->diagnostics.posted.clear();
    return sqi.start_query(c->vdi, &c->table->dti, c->table->dci.data(), nullptr,
                           static_cast<std::int32_t>(conditions->pointers.size()),
                           conditions->pointers.data());
}

int filter(sqlite3_vtab_cursor* cursor, int plan, const char*, int argc, sqlite3_value** argv) {
    Cursor* c = cursor_of(cursor);
    std::vector<PlannedCondition> planned;
    const std::vector<std::string>& plans = c->table->plans;
    // plan is the idxNum set by best_index. The count must equal argc because build_conditions
    // pairs planned[i] with argv[i].
    if (plan < 0 || static_cast<std::size_t>(plan) >= plans.size() ||
        !decode_plan(plans[static_cast<std::size_t>(plan)].c_str(), &planned) ||
        static_cast<int>(planned.size()) != argc) {
        set_error(&c->table->base, "orvo: a plan this module did not make");
        return SQLITE_ERROR;
    }
    Conditions conditions;
    build_conditions(c->table, planned, argv, &conditions);
    std::int32_t result = start_query(c, &conditions);
    // A value its field cannot hold narrows nothing: read the file, SQLite filters.
    if (result == SQI_ERROR && !conditions.pointers.empty() && conversion_failed(c->diagnostics)) {
        // With no pointers left, start_query passes a count of zero and the driver reads the whole
        // file.
        conditions.pointers.clear();
        result = start_query(c, &conditions);
    }
    if (result == SQI_ERROR) return cursor_error(c, "HY000 the driver could not start the scan");
    keep_warnings(c->table->registry.get(), &c->diagnostics);
    // Decided after the retry, so a scan whose conditions were all dropped counts as a full one as
    // well.
    c->counting = conditions.pointers.empty();
    c->rows = 0;
    // SQLite expects the cursor to stand on the first row, or at the end, when this callback
    // returns.
    return next_row(cursor);
}

int at_end(sqlite3_vtab_cursor* cursor) {
    return cursor_of(cursor)->eof ? 1 : 0;
}

int column_value(sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int i) {
    Cursor* c = cursor_of(cursor);
    // Returning without a result is what lets row_values see the column as unchanged through
    // sqlite3_value_nochange.
    if (sqlite3_vtab_nochange(ctx)) return SQLITE_OK;  // UPDATE leaves this column alone
    const Sqi& sqi = sqi_of(c->table);
    const std::int32_t col_num = i + 1;
    // Reading another column first restarts a column the driver was reading in pieces.
    if (col_num == c->last_column) c->rowid_read = read_rowid(sqi, c->vdi, &c->rowid);
    c->last_column = col_num;
    if (i < 0 || i >= static_cast<int>(c->table->columns.size()) ||
        !read_column(sqi, c->vdi, col_num, c->table->columns[static_cast<std::size_t>(i)], ctx)) {
        const std::string text =
            error_text(c->diagnostics, "HY000 the driver could not read a column");
        sqlite3_result_error(ctx, text.c_str(), -1);
        return SQLITE_ERROR;
    }
    // Inside a transaction the values read are kept by ROWID, and delete_row and update_row are
    // later given them. This reads the ROWID even for a query that never asked for it.
    if (c->table->in_transaction &&
        (!current_rowid(c) ||
         !remember_read(sqi, c->vdi, c->rowid, col_num, &c->table->read_rows))) {
        sqlite3_result_error(ctx, "HY000 the driver could not read a column", -1);
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int row_id(sqlite3_vtab_cursor* cursor, sqlite_int64* out) {
    Cursor* c = cursor_of(cursor);
    if (!current_rowid(c)) return cursor_error(c, "HY000 the driver gave no ROWID");
    *out = c->rowid;
    return SQLITE_OK;
}

// The SQLSTATE of a change refused because another program changed the row
// since the statement read it.
constexpr char kRowChanged[] = "40001";

// The outcome of one change call as SQLite sees it.
int change_outcome(Table* t, const Written& w, Diagnostics* d) {
    if (!w.refusal.empty()) {
        set_error(&t->base, "22018 " + w.refusal);
        return SQLITE_MISMATCH;
    }
    if (w.result == SQI_ERROR) {
        std::string text = error_text(*d, "HY000 the driver refused the change");
        if (!w.null_column.empty()) {
            text += " (setting " + w.null_column + " to NULL: a LINC field has no NULL value)";
        }
        set_error(&t->base, text);
        // The message starts with its SQLSTATE, so the prefix picks the code: "40001" gives
        // SQLITE_BUSY, one starting "23" gives SQLITE_CONSTRAINT, and the rest give SQLITE_ERROR.
        if (text.rfind(kRowChanged, 0) == 0) return SQLITE_BUSY;
        const bool constraint = text.rfind("23", 0) == 0;
        return constraint ? SQLITE_CONSTRAINT : SQLITE_ERROR;
    }
    keep_warnings(t->registry.get(), d);
    if (w.count == 0) {
        set_error(&t->base, "row " + std::to_string(w.rowid) + " of " + table_label(t) +
                                " is locked by another program or no longer exists; nothing was "
                                "changed");
        return SQLITE_BUSY;
    }
    return SQLITE_OK;
}

// The columns an INSERT gives (all that are not NULL) or an UPDATE sets.
RowValues row_values(const Table* t, sqlite3_value** values, bool changed_only) {
    RowValues out;
    for (std::size_t i = 0; i < t->columns.size(); ++i) {
        sqlite3_value* v = values[i];
        // The two cases treat NULL differently: an INSERT leaves the column out, while an UPDATE
        // that sets NULL keeps it and passes it on to the driver.
        if (changed_only ? sqlite3_value_nochange(v) : sqlite3_value_type(v) == SQLITE_NULL)
            continue;
        out.emplace_back(i, cell_of(v));
    }
    return out;
}

// The row as it stands, for the undo log; none when it cannot be read.
std::optional<Image> image_of(Table* t, std::int64_t rowid) {
    Diagnostics ignored;
    Image image;
    if (read_row(t, rowid, &image, &ignored) != Found::kRow) return std::nullopt;
    return image;
}

// Logs a change that succeeded; written: the columns an update wrote.
int remember(Table* t, int rc, std::int64_t rowid, std::optional<Image> before,
             const RowValues* written = nullptr) {
    if (rc != SQLITE_OK) return rc;
    std::optional<Image> after = image_of(t, rowid);
    if (written != nullptr && before && after) keep_only_written(t, *written, *after, &*before);
    t->undo.changes.push_back({rowid, std::move(before), std::move(after)});
    return rc;
}

// SQLite tells the cases apart by its arguments: one argument is a DELETE, a NULL argv[0] an
// INSERT, the rest an UPDATE. argv[1] is the new rowid and the column values start at argv[2].
int change_row(Table* t, int argc, sqlite3_value** argv, sqlite_int64* new_rowid) {
    Diagnostics* d = &t->diagnostics;
    if (argc == 1) {
        const std::int64_t rowid = sqlite3_value_int64(argv[0]);
        // Has to be read before the delete, as the row is gone afterwards.
        std::optional<Image> before = image_of(t, rowid);
        return remember(t, change_outcome(t, delete_row(t, rowid, d, &t->read_rows), d), rowid,
                        std::move(before));
    }
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        if (sqlite3_value_type(argv[1]) != SQLITE_NULL) {
            set_error(&t->base, "the ROWID of " + table_label(t) +
                                    " is the record number the file assigns; leave it out of "
                                    "INSERT");
            return SQLITE_CONSTRAINT;
        }
        // Refused before insert_row runs, so the file is not touched.
        if (running_insert_returns_rowid(t->db)) {
            set_error(&t->base, "INSERT into " + table_label(t) +
                                    " cannot return the new row's rowid (SQLite works RETURNING "
                                    "out before the file gives the row its record number); "
                                    "read last_insert_rowid() after the INSERT");
            return SQLITE_ERROR;
        }
        const Written w = insert_row(t, row_values(t, argv + 2, false), d);
        *new_rowid = w.rowid;
        return remember(t, change_outcome(t, w, d), w.rowid, std::nullopt);
    }
    const std::int64_t rowid = sqlite3_value_int64(argv[0]);
    // A NULL reads as integer 0, which would equal the rowid of row 0, so the type is tested as
    // well.
    if (sqlite3_value_int64(argv[1]) != rowid || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        set_error(&t->base, "the ROWID of a row of " + table_label(t) + " cannot change");
        return SQLITE_CONSTRAINT;
    }
    const RowValues values = row_values(t, argv + 2, true);
    // An UPDATE that sets no column succeeds without calling the driver or adding to the undo log.
    if (values.empty()) return SQLITE_OK;
    std::optional<Image> before = image_of(t, rowid);
    return remember(t, change_outcome(t, update_row(t, rowid, values, d, &t->read_rows), d), rowid,
                    std::move(before), &values);
}

// Puts "; " before each note, so that the result can follow an error message: notes a and b give
// "; a; b".
std::string joined(const std::vector<std::string>& notes) {
    std::string text;
    for (const std::string& note : notes) text += "; " + note;
    return text;
}

int update(sqlite3_vtab* vtab, int argc, sqlite3_value** argv, sqlite_int64* new_rowid) {
    Table* t = table_of(vtab);
    t->diagnostics.posted.clear();
    const int rc = change_row(t, argc, argv, new_rowid);
    // Outside BEGIN the failed statement is the whole transaction: put its
    // changes back now, so that the error can name any row left as it is.
    if (rc != SQLITE_OK && sqlite3_get_autocommit(t->db) != 0) {
        const std::vector<std::string> notes = undo_changes(t, 0);
        // Every failing path of change_row has set zErrMsg. It is copied into a new string first,
        // because set_error frees the old message.
        if (!notes.empty()) set_error(vtab, std::string(vtab->zErrMsg) + joined(notes));
    }
    return rc;
}

void warn_of(Table* t, const std::vector<std::string>& notes) {
    for (const std::string& note : notes) add_warning(t->registry.get(), "orvo: " + note);
}

int begin(sqlite3_vtab* vtab) {
    Table* t = table_of(vtab);
    // Cleared on every call, whereas the undo log and the driver's transaction are started only
    // when none is open; a repeated begin must not lose logged changes.
    t->read_rows.clear();
    if (!t->in_transaction) clear(&t->undo);
    if (!t->in_transaction) sqi_of(t).start_transaction(t->connection, t->connection->dh);
    t->in_transaction = true;
    return SQLITE_OK;
}

// Nothing is prepared ahead of a commit. An error returned here would make SQLite roll back
// instead.
int sync(sqlite3_vtab*) {
    return SQLITE_OK;
}

// SQLite also commits a table it just created without having begun: only a
// begun transaction is ended.
int end(sqlite3_vtab* vtab, std::int32_t mode) {
    Table* t = table_of(vtab);
    if (t->in_transaction) sqi_of(t).end_transaction(t->connection, t->connection->dh, mode);
    t->in_transaction = false;
    t->read_rows.clear();
    return SQLITE_OK;
}

int commit(sqlite3_vtab* vtab) {
    clear(&table_of(vtab)->undo);
    return end(vtab, 0);
}

int rollback(sqlite3_vtab* vtab) {
    Table* t = table_of(vtab);
    // The changes are put back before end closes the driver's transaction. Rows that could not be
    // restored become warnings, and the rollback still reports success.
    warn_of(t, undo_changes(t, 0));
    clear(&t->undo);
    return end(vtab, 1);
}

int savepoint(sqlite3_vtab* vtab, int level) {
    open_savepoint(&table_of(vtab)->undo, level);
    return SQLITE_OK;
}

int release(sqlite3_vtab* vtab, int level) {
    release_savepoint(&table_of(vtab)->undo, level);
    return SQLITE_OK;
}

int rollback_to(sqlite3_vtab* vtab, int level) {
    Table* t = table_of(vtab);
    warn_of(t, undo_changes(t, savepoint_position(t->undo, level)));
    // ROLLBACK TO leaves the named savepoint open, so only the deeper ones, from level + 1, are
    // dropped.
    release_savepoint(&t->undo, level + 1);
    return SQLITE_OK;
}

sqlite3_module make_module() {
    sqlite3_module m = {};
    // From version 2 on, SQLite looks at the savepoint callbacks set below.
    m.iVersion = 2;
    m.xCreate = connect_table;
    // With the same function in xCreate and xConnect, SQLite also accepts the module's own name as
    // a table. That use brings no arguments and ends in the usage error of connect_table.
    m.xConnect = connect_table;
    m.xBestIndex = best_index;
    m.xDisconnect = disconnect_table;
    m.xDestroy = disconnect_table;
    m.xOpen = open_cursor;
    m.xClose = close_cursor;
    m.xFilter = filter;
    m.xNext = next_row;
    m.xEof = at_end;
    m.xColumn = column_value;
    m.xRowid = row_id;
    m.xUpdate = update;
    m.xBegin = begin;
    m.xSync = sync;
    m.xCommit = commit;
    m.xRollback = rollback;
    m.xSavepoint = savepoint;
    m.xRelease = release;
    m.xRollbackTo = rollback_to;
    return m;
}

}  // namespace

const sqlite3_module* table_module() {
    // SQLite keeps the pointer for as long as the module is registered, so the object is static
    // and built once.
    static const sqlite3_module module = make_module();
    return &module;
}

std::string dequote(const char* text) {
    std::string s = text != nullptr ? text : "";
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // Text without quotes, or with ends that do not match, is returned as it is, apart from the
    // outer blanks already removed.
    if (s.size() < 2 || (s.front() != '\'' && s.front() != '"') || s.back() != s.front()) return s;
    const char quote = s.front();
    std::string out;
    // Stops before the closing quote, which also keeps s[i + 1] in range. Of a doubled quote the
    // second is skipped: 'it''s' gives it's.
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        out += s[i];
        if (s[i] == quote && s[i + 1] == quote) ++i;
    }
    return out;
}

namespace {
// Doubles the given quote character inside the text and leaves the other kind alone: a"b in double
// quotes becomes "a""b".
std::string quoted(const std::string& text, char quote) {
    std::string out(1, quote);
    for (char c : text) {
        out += c;
        if (c == quote) out += c;
    }
    return out + quote;
}
}  // namespace

std::string quote_identifier(const std::string& name) {
    return quoted(name, '"');
}

std::string quote_literal(const std::string& text) {
    return quoted(text, '\'');
}

void set_error(sqlite3_vtab* vtab, const std::string& message) {
    sqlite3_free(vtab->zErrMsg);
    // Goes through "%s" so that a percent sign in the message is not taken as a format.
    vtab->zErrMsg = sqlite3_mprintf("%s", message.c_str());
}

}  // namespace host
