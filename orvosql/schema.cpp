/*
 * Prints what the module's catalog functions tell about the attached tables. Both public functions
 * first collect the matching tables; show_schema then prints the columns and profiles of each. All
 * SQL goes through query, which reports errors and shows warnings itself, so its callers only pass
 * the false on.
 */
#include "orvosql/schema.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace orvosql {
namespace {

constexpr int kScreenWidth = 80;

using Row = std::vector<std::string>;

// Runs sql with text parameters ?1, ?2 ... and calls each with every row.
bool query(Session* s, const char* sql, const std::vector<std::string>& parameters,
           const std::function<void(const Row&)>& each) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(s->db, sql, -1, &st, nullptr) != SQLITE_OK) {
        report(s, "error", sqlite3_errmsg(s->db));
        return false;
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        // SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it take its own copy of the
        // text.
        sqlite3_bind_text(st, static_cast<int>(i + 1), parameters[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Row row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            // NULL becomes empty text, so the callbacks can use each field without a check.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            row.emplace_back(text != nullptr ? text : "");
        }
        each(row);
    }
    // The loop also ends on an error, and by then the rows before it have already been given to
    // each.
    if (rc != SQLITE_DONE) report(s, "error", sqlite3_errmsg(s->db));
    sqlite3_finalize(st);
    show_warnings(s);
    return rc == SQLITE_DONE;
}

struct Listed {
    std::string schema, name, type;
};

bool tables_matching(Session* s, const std::string& pattern, std::vector<Listed>* out) {
    // An empty pattern lists everything. Otherwise it is a LIKE pattern tried on the full name and
    // on the table name alone, so SALES.CUST% and CUST% both find SALES.CUSTOMER.
    constexpr const char* kSql =
        "SELECT TABLE_SCHEM, TABLE_NAME, TABLE_TYPE FROM orvo_tables(?1) "
        "WHERE ?2 = '' OR TABLE_SCHEM || '.' || TABLE_NAME LIKE ?2 OR TABLE_NAME LIKE ?2";
    return query(s, kSql, {s->connection, pattern}, [&](const Row& r) {
        out->push_back({r[0], r[1], r[2]});
    });
}

// The LINC field behind a column of the given declared type, as far as the
// catalog tells it: text fields by their length, numbers by their digits
// and decimals, dates.
std::string linc_field(const std::string& type, const std::string& size,
                       const std::string& decimals) {
    if (type == "VARCHAR")
        return "text (A), " + size + (size == "1" ? " character" : " characters");
    if (type == "INTEGER") return "number, under 10 digits";
    if (type == "BIGINT") return "number, 10 to 18 digits";
    if (type == "NUMERIC")
        return "number, " + size + " characters" +
               (decimals != "0" ? ", " + decimals + " decimals" : "");
    if (type == "DATE") return "date (D), in the connection's DATE format";
    // A type without a description is shown under its own name.
    return type;
}

// Collects all rows before printing, because the name column has to be as wide as the longest
// name. ROWID is left out of the query and printed last with a fixed text.
bool show_columns(Session* s, const Listed& t) {
    constexpr const char* kSql =
        "SELECT COLUMN_NAME, TYPE_NAME, COLUMN_SIZE, DECIMAL_DIGITS FROM orvo_columns(?1, ?2, ?3) "
        "WHERE COLUMN_NAME <> 'ROWID'";
    std::vector<Row> rows;
    if (!query(s, kSql, {s->connection, t.schema, t.name},
               [&](const Row& r) { rows.push_back(r); }))
        return false;
    // 5 is the length of ROWID, which is printed even when there is no other column.
    std::size_t width = 5;
    for (const Row& r : rows) width = std::max(width, r[0].size());
    for (const Row& r : rows) {
        // The tests below look at r[1], since sql_type grows: NUMERIC with size 12 and 2 decimals
        // becomes NUMERIC(12,2).
        std::string sql_type = r[1];
        if (r[1] == "VARCHAR") sql_type += "(" + r[2] + ")";
        if (r[1] == "NUMERIC") sql_type += "(" + r[2] + "," + r[3] + ")";
        std::fprintf(s->output.out, "  %-*s  %-14s %s\n", static_cast<int>(width), r[0].c_str(),
                     sql_type.c_str(), linc_field(r[1], r[2], r[3]).c_str());
    }
    std::fprintf(s->output.out, "  %-*s  %-14s %s\n", static_cast<int>(width), "ROWID", "INTEGER",
                 "the record number");
    return true;
}

// Each profile's key, in the driver's order: "profile BYCITY: key CITY, NAME".
bool show_profiles(Session* s, const Listed& t) {
    constexpr const char* kSql =
        "SELECT INDEX_NAME, NON_UNIQUE, COLUMN_NAME, ASC_OR_DESC "
        "FROM orvo_statistics(?1, ?2, ?3, 1) WHERE INDEX_NAME <> 'ROWID-INDEX'";
    std::vector<std::pair<std::string, std::string>> keys;  // name, "key ... (unique)"
    const bool ok = query(s, kSql, {s->connection, t.schema, t.name}, [&](const Row& r) {
        const std::string part = r[2] + (r[3] == "D" ? " descending" : "");
        // The catalog gives one row per key column. A new name starts a profile and a repeated one
        // extends the last, so rows CITY and NAME of BYCITY give "CITY, NAME". This relies on the
        // rows of a profile coming one after another.
        if (keys.empty() || keys.back().first != r[0]) {
            keys.push_back({r[0], r[1] == "0" ? "(unique) " : "(duplicates allowed) "});
            keys.back().second += part;
        } else {
            keys.back().second += ", " + part;
        }
    });
    for (const auto& [name, key] : keys)
        std::fprintf(s->output.out, "  profile %s: key %s\n", name.c_str(), key.c_str());
    // Profiles read before an error have been printed all the same; the result still tells of the
    // failure.
    return ok;
}

}  // namespace

bool show_tables(Session* s, const std::string& pattern) {
    std::vector<Listed> tables;
    if (!tables_matching(s, pattern, &tables)) return false;
    std::size_t width = 1;
    for (const Listed& t : tables) width = std::max(width, t.schema.size() + 1 + t.name.size());
    // Two spaces separate the names: with a longest name of 14, each takes 16 and 5 fit in 80.
    // Above 78 the division gives 0, and the maximum keeps it at one per line, which also keeps
    // the remainder below from dividing by zero.
    const std::size_t per_line = std::max<std::size_t>(1, kScreenWidth / (width + 2));
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const std::string name = tables[i].schema + "." + tables[i].name;
        // The last name on a line gets a newline in place of padding, and so does the last of all,
        // even when its line is not full.
        if ((i + 1) % per_line == 0 || i + 1 == tables.size()) {
            std::fprintf(s->output.out, "%s\n", name.c_str());
        } else {
            std::fprintf(s->output.out, "%-*s", static_cast<int>(width + 2), name.c_str());
        }
    }
    std::fflush(s->output.out);
    return true;
}

bool show_schema(Session* s, const std::string& pattern) {
    std::vector<Listed> tables;
    if (!tables_matching(s, pattern, &tables)) return false;
    // Finding nothing is an error only when a pattern was given; without one there are simply no
    // tables to show.
    if (tables.empty() && !pattern.empty()) {
        report(s, "error", "no table or view matches " + pattern + " (.tables lists them)");
        return false;
    }
    bool ok = true;
    for (const Listed& t : tables) {
        std::fprintf(s->output.out, "%s.%s (LINC %s)\n", t.schema.c_str(), t.name.c_str(),
                     t.type == "VIEW" ? "view" : "table");
        // ok stands last so that a table is still shown after an earlier one failed. Within a
        // table, profiles are skipped when the columns could not be read.
        ok = show_columns(s, t) && show_profiles(s, t) && ok;
    }
    std::fflush(s->output.out);
    return ok;
}

}  // namespace orvosql
