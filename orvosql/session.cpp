/*
 * Runs SQL text statement by statement and reports what comes of it. run_sql prepares one
 * statement at a time and gives it to step_statement, which times it, has step_rows write the
 * result, then shows warnings and any error. Errors and warnings pass through report, which puts
 * the typed connection text in place of the driver's. The session holds the state these steps
 * share: the clock of the running statement, the progress line and the lists that fold warnings
 * across a script.
 */
#include "orvosql/session.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "orvosql/interrupt.h"

namespace orvosql {
namespace {

// What a cryptic warning of the driver means to the user.
constexpr struct {
    // Matched against the end of the warning only, so the text before it may vary; meaning is
    // appended, not put in its place.
    const char* ends_with;
    const char* meaning;
} kExplained[] = {
    {"using default (2)", " (dates as day, month, year: DATE=2; set DATE=0, 1 or 2 to choose)"},
};

std::string explained(const std::string& text) {
    for (const auto& e : kExplained) {
        const std::size_t n = std::strlen(e.ends_with);
        if (text.size() >= n && text.compare(text.size() - n, n, e.ends_with) == 0)
            return text + e.meaning;
    }
    return text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // An empty from would be found at every position and the loop would never end.
    if (from.empty() || from == to) return text;
    // The search goes on behind the inserted text, so a to that contains from is not replaced
    // again: with "a" to "aa", the next search starts at 2.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// SQLite calls this while a statement runs; a result other than 0 would interrupt the statement.
// shown_at starts equal to started, so the first line appears after one second and later ones at
// least 250 ms apart.
int show_progress(void* context) {
    auto* s = static_cast<Session*>(context);
    const auto now = std::chrono::steady_clock::now();
    if (!s->progress_allowed || now - s->started < std::chrono::seconds(1) ||
        now - s->shown_at < std::chrono::milliseconds(250)) {
        return 0;
    }
    const double seconds = std::chrono::duration<double>(now - s->started).count();
    std::fprintf(stderr, "\r\033[Krunning: %.0f s, %ld rows (Ctrl-C cancels)", seconds,
                 s->output.rows);
    s->shown_at = now;
    // Tells step_rows that there is a line to erase before anything else is written to the
    // terminal.
    s->progress_shown = true;
    return 0;
}

// The declared scale of a NUMERIC(p,s) result column; 0 for any other.
int declared_scale(sqlite3_stmt* st, int i) {
    const char* type = sqlite3_column_decltype(st, i);
    if (type == nullptr || sqlite3_strnicmp(type, "NUMERIC(", 8) != 0) return 0;
    const char* comma = std::strchr(type, ',');
    // NUMERIC(10,2) gives 2, and NUMERIC(10) has no comma and gives 0. The clamp keeps a strange
    // declaration from asking for a negative or huge number of decimals.
    return comma != nullptr ? std::clamp(std::atoi(comma + 1), 0, 30) : 0;
}

std::vector<Cell> row_cells(sqlite3_stmt* st, const std::vector<int>& scales) {
    std::vector<Cell> row;
    for (std::size_t i = 0; i < scales.size(); ++i) {
        const int column = static_cast<int>(i);
        const int type = sqlite3_column_type(st, column);
        Cell c;
        c.number = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
        // A number in a column with a scale is written with all its decimals, so 12.5 under
        // NUMERIC(10,2) becomes 12.50. A NULL passes both branches and stays an empty, non-numeric
        // cell.
        if (c.number && scales[i] > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "%.*f", scales[i], sqlite3_column_double(st, column));
            c.text = text;
        } else if (type != SQLITE_NULL) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
            // The byte count is asked after sqlite3_column_text, so it measures the converted
            // text; using it keeps a zero byte inside the value from cutting it short.
            c.text = std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
        }
        row.push_back(std::move(c));
    }
    return row;
}

int step_rows(Session* s, sqlite3_stmt* st) {
    const int columns = sqlite3_column_count(st);
    std::vector<int> scales;
    // A statement without result columns, such as an INSERT, is stepped without beginning or
    // ending a result. One with columns is begun before the first step, so a result of no rows is
    // begun and ended too.
    if (columns > 0) {
        std::vector<std::string> names;
        for (int i = 0; i < columns; ++i) {
            names.emplace_back(sqlite3_column_name(st, i));
            scales.push_back(declared_scale(st, i));
        }
        begin_result(&s->output, std::move(names));
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) write_row(&s->output, row_cells(st, scales));
    if (s->progress_shown) std::fputs("\r\033[K", stderr);
    if (columns > 0 && rc == SQLITE_DONE) end_result(&s->output);
    // The result is left without its end, but rows already written are flushed ahead of the error
    // message, which step_statement prints after this returns.
    if (columns > 0 && rc != SQLITE_DONE) std::fflush(s->output.out);
    return rc;
}

bool step_statement(Session* s, sqlite3_stmt* st, const Place& where) {
    s->started = s->shown_at = std::chrono::steady_clock::now();
    s->progress_shown = false;
    statement_running(s->db);
    const int rc = step_rows(s, st);
    statement_done();
    show_warnings(s);
    if (s->timer) {
        const std::chrono::duration<double> real = std::chrono::steady_clock::now() - s->started;
        std::fprintf(s->output.out, "Run Time: real %.3f\n", real.count());
    }
    // Counts as a failure, so run_sql leaves the statements after this one alone and a script
    // stops.
    if (rc == SQLITE_INTERRUPT) {
        std::fputs("orvosql: interrupted\n", stderr);
        return false;
    }
    if (rc != SQLITE_DONE) {
        report_at(s, where, sqlite3_errmsg(s->db));
        return false;
    }
    return true;
}

// The line of the statement that starts at `at` (after blanks and comments),
// counted from where.line at the start of sql.
Place place_of(const Place& where, const char* sql, const char* at) {
    Place p = where;
    if (p.line > 0) p.line += static_cast<int>(std::count(sql, past_comments(at), '\n'));
    return p;
}

}  // namespace

const char* past_comments(const char* sql) {
    for (;;) {
        while (*sql == ' ' || *sql == '\t' || *sql == '\r' || *sql == '\n') ++sql;
        if (sql[0] == '-' && sql[1] == '-') {
            const char* end = std::strchr(sql, '\n');
            // A line comment without a newline takes up the rest of the text, so the result points
            // at the terminating zero, which callers read as nothing left.
            if (end == nullptr) return sql + std::strlen(sql);
            sql = end + 1;
        } else if (sql[0] == '/' && sql[1] == '*') {
            const char* end = std::strstr(sql + 2, "*/");
            if (end == nullptr) return sql;  // unfinished: more is to come
            sql = end + 2;
        } else {
            return sql;
        }
    }
}

void report(const Session* s, const char* kind, const std::string& text) {
    // Messages may quote the connection in the driver's form; it is turned back into what the user
    // typed. An empty connection leaves the text as it is.
    const std::string shown = replaced(text, s->connection, s->typed);
    std::fprintf(stderr, "orvosql: %s: %s\n", kind, shown.c_str());
}

void report_at(const Session* s, const Place& where, const std::string& text) {
    if (where.line == 0) return report(s, "error", text);
    std::string near = "error near line " + std::to_string(where.line);
    if (!where.file.empty()) near += " of " + where.file;
    report(s, near.c_str(), text);
}

bool run_sql(Session* s, const std::string& sql, const Place& where) {
    // The handler gets the session as its context and is called about every 1000 steps of SQLite's
    // virtual machine.
    sqlite3_progress_handler(s->db, 1000, show_progress, s);
    const char* next = sql.c_str();
    while (*next != '\0') {
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        const Place here = place_of(where, sql.c_str(), next);
        if (sqlite3_prepare_v2(s->db, next, -1, &st, &tail) != SQLITE_OK) {
            show_warnings(s);
            report_at(s, here, sqlite3_errmsg(s->db));
            return false;
        }
        // Prepare compiles just the first statement and sets tail behind it, so the loop walks
        // through the text. A later statement is prepared after the earlier ones have run and can
        // use a table they created.
        next = tail;
        if (st == nullptr) continue;  // white space or a comment
        const bool ok = step_statement(s, st, here);
        // Done after step_statement has reported, since the error text is read from the
        // connection, and before the return, so that a failed statement is released too.
        sqlite3_finalize(st);
        if (!ok) return false;
    }
    return true;
}

// Folds in two stages: equal texts of this call are first counted in batch, in order of
// appearance, and then compared with what the script has shown. If a text comes 3 times in one
// statement, 2 times in the next and once later, the first prints it with "(3 times)" and
// end_folding reports 3 more times.
void show_warnings(Session* s) {
    std::vector<std::pair<std::string, long>> batch;
    for (std::string& text : host::take_warnings(s->registry.get())) {
        if (s->every_warning) {
            report(s, "warning", explained(text));
            continue;
        }
        auto same = std::find_if(batch.begin(), batch.end(),
                                 [&](const auto& b) { return b.first == text; });
        if (same == batch.end()) {
            batch.emplace_back(std::move(text), 1);
        } else {
            ++same->second;
        }
    }
    for (auto& [text, times] : batch) {
        const bool seen = std::find(s->shown.begin(), s->shown.end(), text) != s->shown.end();
        if (s->fold_across && seen) {
            auto r = std::find_if(s->repeated.begin(), s->repeated.end(),
                                  [&](const auto& e) { return e.first == text; });
            if (r == s->repeated.end()) r = s->repeated.insert(s->repeated.end(), {text, 0});
            r->second += times;
            continue;
        }
        std::string line = explained(text);
        if (times > 1) line += " (" + std::to_string(times) + " times)";
        report(s, "warning", line);
        // The driver's own text is stored, without the explanation or count, because later
        // warnings are compared in that form.
        if (s->fold_across && !seen) s->shown.push_back(text);
    }
}

void end_folding(Session* s) {
    for (const auto& [text, times] : s->repeated) {
        report(s, "warning",
               text + ": " + std::to_string(times) + " more time" + (times == 1 ? "" : "s") +
                   " (--warnings shows every one)");
    }
    // Both lists are emptied, so the next script shows each text afresh.
    s->repeated.clear();
    s->shown.clear();
}

bool send_output(Session* s, const std::string& path) {
    std::FILE* file = nullptr;
    if (!path.empty() && path != "stdout") {
        file = std::fopen(path.c_str(), "w");
        if (file == nullptr) {
            report(s, "error", "cannot write " + path + ": " + std::strerror(errno));
            return false;
        }
    }
    // The new file is opened before this, so a path that cannot be written leaves the output where
    // it was. output_file holds only files opened here, which is why standard output is never
    // closed.
    if (s->output_file != nullptr) std::fclose(s->output_file);
    s->output_file = file;
    s->output.out = file != nullptr ? file : stdout;
    return true;
}

}  // namespace orvosql
