// orvosql: SQL over LINC databases from the command line, through SQLite and
// the orvo module. Every LINC database of the connection is attached as a
// schema; statements come from the arguments, or from standard input (an
// interactive prompt on a terminal).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/attach.h"
#include "host/register.h"
#include "host/vtab.h"
#include "orvosql/attributes.h"
#include "orvosql/connect_prompt.h"
#include "host/dsn.h"
#include "orvosql/lineinput.h"
#include "orvosql/output.h"
#include "platform/platform.h"

namespace orvosql {
namespace {

constexpr const char* kUsage =
    "usage: orvosql [options] CONNECTION [SQL ...]\n"
    "       orvosql [options] --dsn NAME [SQL ...]\n"
    "       orvosql [options] --prompt [CONNECTION [SQL ...]]\n"
    "\n"
    "Runs SQL over the LINC databases of CONNECTION, an attribute string such as\n"
    "'INI=samples;DATE=0' (INI: the folder holding lincdb.ini). Every LINC database\n"
    "is attached as a schema: SELECT * FROM SALES.CUSTOMER. Each SQL argument is\n"
    "run in turn; without one, statements are read from standard input (an\n"
    "interactive prompt with line editing and history on a terminal).\n"
    "\n"
    "options:\n"
    "  --dsn NAME       take the connection string from data source NAME in odbc.ini\n"
    "  --prompt         complete the connection string (CONNECTION, the data source's,\n"
    "                   or none) in the connection dialog of liborvoext.so, looked\n"
    "                   for beside orvosql, in ../lib and in the library path; needs\n"
    "                   a display. Cancelling ends orvosql with status 1\n"
    "  --box            aligned table (the default on a terminal)\n"
    "  --csv            comma-separated values with a header line\n"
    "  --json           an array of objects\n"
    "  --list           values separated by | (the default otherwise)\n"
    "  --literal-keys   do not add FLAGS=32 (key ranges) to the connection string\n"
    "  --save FILE.db   write a SQLite database with one virtual table per LINC\n"
    "                   table (named DATABASE_TABLE) that sqlite3, Python and the\n"
    "                   SQLite ODBC driver open once liborvohost is loaded\n"
    "  --help           this text\n"
    "\n"
    "Warnings and errors go to standard error; an error ends orvosql with status 1\n"
    "(at the prompt it is reported and the session goes on).\n";

struct Options {
    Format format = Format::kList;
    bool format_given = false;
    bool literal_keys = false;
    bool help = false;
    bool prompt = false;
    std::string dsn;
    std::string save;
    std::string connection;
    std::vector<std::string> sql;
};

bool parse_options(int argc, char** argv, Options* o, std::string* error) {
    const struct {
        const char* name;
        Format format;
    } formats[] = {{"--box", Format::kBox},
                   {"--csv", Format::kCsv},
                   {"--json", Format::kJson},
                   {"--list", Format::kList}};
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        bool matched = false;
        for (const auto& f : formats) {
            if (a == f.name) o->format = f.format, o->format_given = matched = true;
        }
        if (matched) continue;
        if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a == "--prompt") {
            o->prompt = true;
        } else if (a == "--literal-keys") {
            o->literal_keys = true;
        } else if (a == "--dsn" || a == "--save") {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            (a == "--dsn" ? o->dsn : o->save) = argv[++i];
        } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
            *error = "unknown option " + a;
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (o->help) return true;
    if (o->dsn.empty()) {
        if (positional.empty() && o->prompt) return true;
        if (positional.empty()) {
            *error = "no CONNECTION given";
            return false;
        }
        o->connection = positional.front();
        positional.erase(positional.begin());
    }
    o->sql = positional;
    return true;
}

void report(const char* kind, const std::string& text) {
    std::fprintf(stderr, "orvosql: %s: %s\n", kind, text.c_str());
}

struct Session {
    sqlite3* db = nullptr;
    std::shared_ptr<host::Registry> registry = std::make_shared<host::Registry>();
    Output output;
    // progress of the running statement
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point shown;
    bool progress_shown = false;
    bool progress_allowed = false;
};

int show_progress(void* context) {
    auto* s = static_cast<Session*>(context);
    const auto now = std::chrono::steady_clock::now();
    if (!s->progress_allowed || now - s->started < std::chrono::seconds(1) ||
        now - s->shown < std::chrono::milliseconds(250)) {
        return 0;
    }
    const double seconds = std::chrono::duration<double>(now - s->started).count();
    std::fprintf(stderr, "\r\033[Krunning: %.0f s, %ld rows", seconds, s->output.rows);
    s->shown = now;
    s->progress_shown = true;
    return 0;
}

void warn_all(Session* s) {
    for (const std::string& warning : host::take_warnings(s->registry.get()))
        report("warning", warning);
}

std::vector<Cell> row_cells(sqlite3_stmt* st, int columns) {
    std::vector<Cell> row;
    for (int i = 0; i < columns; ++i) {
        const int type = sqlite3_column_type(st, i);
        Cell c;
        if (type != SQLITE_NULL) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            c.text = std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
            c.number = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
        }
        row.push_back(std::move(c));
    }
    return row;
}

bool step_statement(Session* s, sqlite3_stmt* st) {
    const int columns = sqlite3_column_count(st);
    s->started = s->shown = std::chrono::steady_clock::now();
    s->progress_shown = false;
    if (columns > 0) {
        std::vector<std::string> names;
        for (int i = 0; i < columns; ++i) names.emplace_back(sqlite3_column_name(st, i));
        begin_result(&s->output, std::move(names));
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) write_row(&s->output, row_cells(st, columns));
    if (s->progress_shown) std::fputs("\r\033[K", stderr);
    if (columns > 0 && rc == SQLITE_DONE) end_result(&s->output);
    if (columns > 0 && rc != SQLITE_DONE) std::fflush(s->output.out);
    warn_all(s);
    if (rc != SQLITE_DONE) {
        report("error", sqlite3_errmsg(s->db));
        return false;
    }
    return true;
}

// Runs every statement of sql; stops at the first failing one.
bool run_sql(Session* s, const std::string& sql) {
    const char* next = sql.c_str();
    while (*next != '\0') {
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(s->db, next, -1, &st, &tail) != SQLITE_OK) {
            warn_all(s);
            report("error", sqlite3_errmsg(s->db));
            return false;
        }
        next = tail;
        if (st == nullptr) continue;  // white space or a comment
        const bool ok = step_statement(s, st);
        sqlite3_finalize(st);
        if (!ok) return false;
    }
    return true;
}

bool interactive(Session* s) {
    open_history();
    std::string pending;
    while (auto line = read_line(pending.empty() ? "orvosql> " : "   ...> ")) {
        if (pending.empty() && (*line == ".quit" || *line == ".exit")) break;
        pending += *line + "\n";
        if (!sqlite3_complete(pending.c_str())) continue;
        remember(pending.substr(0, pending.size() - 1));
        run_sql(s, pending);
        pending.clear();
    }
    close_history();
    return true;
}

bool save_definitions(Session* s, const std::string& path, const std::string& connection,
                      const std::vector<host::ListedTable>& tables) {
    if (std::filesystem::exists(path)) {
        report("error", path + " exists; --save writes a new file");
        return false;
    }
    sqlite3* file = nullptr;
    bool ok = sqlite3_open_v2(path.c_str(), &file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr) == SQLITE_OK &&
              host::register_host(file, s->registry) == SQLITE_OK;
    std::string sql = "BEGIN;";
    for (const host::ListedTable& t : tables) {
        sql +=
            host::create_table_sql(host::quote_identifier(t.schema + "_" + t.name), connection, t) +
            ";";
    }
    sql += "COMMIT;";
    char* message = nullptr;
    ok = ok && sqlite3_exec(file, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok)
        report("error", "cannot save " + path + ": " + (message ? message : sqlite3_errmsg(file)));
    sqlite3_free(message);
    sqlite3_close(file);
    return ok;
}

int run(const Options& o) {
    std::string given = o.connection;
    std::string error;
    if (!o.dsn.empty() && !host::dsn_connection_string(o.dsn, &given, &error))
        return report("error", error), 1;
    if (o.prompt) {
        std::string completed;
        const PromptResult prompted = prompt_connection(given, &completed, &error);
        if (prompted == PromptResult::kCancelled) return std::fputs("cancelled\n", stderr), 1;
        if (prompted == PromptResult::kFailed) return report("error", error), 1;
        given = completed;
    }
    std::string connection;
    if (!prepare_connection(given, o.literal_keys, &connection, &error))
        return report("error", error), 1;
    Session s;
    s.output.format =
        o.format_given ? o.format : (platform::is_terminal(1) ? Format::kBox : Format::kList);
    s.progress_allowed = platform::is_terminal(2);
    if (sqlite3_open(":memory:", &s.db) != SQLITE_OK ||
        host::register_host(s.db, s.registry) != SQLITE_OK) {
        report("error", "cannot start SQLite");
        return 1;
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(s.db, sqlite3_close);
    sqlite3_progress_handler(s.db, 1000, show_progress, &s);
    std::vector<host::ListedTable> tables;
    if (!host::attach_databases(s.db, s.registry.get(), connection, &tables, &error)) {
        warn_all(&s);
        report("error", error);
        return 1;
    }
    warn_all(&s);
    if (!o.save.empty() && !save_definitions(&s, o.save, connection, tables)) return 1;
    for (const std::string& sql : o.sql) {
        if (!run_sql(&s, sql)) return 1;
    }
    if (!o.sql.empty() || !o.save.empty()) return 0;
    if (platform::is_terminal(0)) return interactive(&s) ? 0 : 1;
    const std::string input{std::istreambuf_iterator<char>(std::cin),
                            std::istreambuf_iterator<char>()};
    return run_sql(&s, input) ? 0 : 1;
}

}  // namespace
}  // namespace orvosql

int main(int argc, char** argv) {
    orvosql::Options options;
    std::string error;
    if (!orvosql::parse_options(argc, argv, &options, &error)) {
        std::fprintf(stderr, "orvosql: %s\n\n%s", error.c_str(), orvosql::kUsage);
        return 1;
    }
    if (options.help) {
        std::fputs(orvosql::kUsage, stdout);
        return 0;
    }
    return orvosql::run(options);
}
