// orvosql: SQL over LINC databases from the command line, through SQLite and
// the orvo module. Every LINC database of the connection is attached as a
// schema; statements come from the arguments, or from standard input (an
// interactive prompt on a terminal).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/attach.h"
#include "host/dsn.h"
#include "host/register.h"
#include "host/vtab.h"
#include "orvosql/attributes.h"
#include "orvosql/commands.h"
#include "orvosql/connect_prompt.h"
#include "orvosql/interrupt.h"
#include "orvosql/output.h"
#include "orvosql/script.h"
#include "orvosql/session.h"
#include "platform/platform.h"

namespace orvosql {
namespace {

constexpr const char* kUsage =
    "usage: orvosql [options] CONNECTION [SQL ...]\n"
    "       orvosql [options] --dsn NAME [SQL ...]\n"
    "       orvosql [options] --prompt [CONNECTION [SQL ...]]\n"
    "\n"
    "Runs SQL over the LINC databases of CONNECTION, an attribute string such as\n"
    "'INI=build/sample;DATE=2' (INI: the folder holding lincdb.ini; build/sample is\n"
    "the sample scripts/run-sample builds). Every LINC database is attached as a\n"
    "schema: SELECT * FROM SALES.CUSTOMER. Each SQL argument (or dot-command, such\n"
    "as .tables) is run in turn; without one, statements are read from standard\n"
    "input (an interactive prompt with line editing and history on a terminal,\n"
    "where .help lists the dot-commands and Ctrl-C cancels a running statement).\n"
    "\n"
    "options:\n"
    "  --dsn NAME       take the connection string from data source NAME in odbc.ini\n"
    "  --prompt         complete the connection string (CONNECTION, the data source's,\n"
    "                   or none) in the connection dialog of liborvoext.so, looked\n"
    "                   for beside orvosql, in ../lib and in the library path; needs\n"
    "                   a display. Cancelling ends orvosql with status 1\n"
    "  --box            aligned table (the default on a terminal)\n"
    "  --table          the same drawn with +, - and |\n"
    "  --csv            comma-separated values with a header line\n"
    "  --json           an array of objects\n"
    "  --line           one 'name = value' line per column\n"
    "  --list           values separated by | (the default otherwise)\n"
    "  --warnings       show every warning (a script shows each text once and\n"
    "                   counts the rest)\n"
    "  --literal-keys   do not add FLAGS=32 (key ranges) to the connection string\n"
    "  --save FILE.db   write a SQLite database with one virtual table per LINC\n"
    "                   table (named DATABASE_TABLE) that sqlite3, Python and the\n"
    "                   SQLite ODBC driver open once liborvohost is loaded\n"
    "  --help           this text\n"
    "\n"
    "Warnings and errors go to standard error; an error ends orvosql with status 1\n"
    "(at the prompt it is reported and the session goes on). Ctrl-C cancels the\n"
    "running statement (\"interrupted\"); pressed again before it stops, it ends\n"
    "orvosql.\n";

// Filled by parse_options. format counts only when format_given is set, since run otherwise
// chooses by whether standard output is a terminal. connection stays empty with --dsn.
struct Options {
    Format format = Format::kList;
    bool format_given = false;
    bool literal_keys = false;
    bool help = false;
    bool every_warning = false;
    bool prompt = false;
    std::string dsn;
    std::string save;
    std::string connection;
    std::vector<std::string> sql;
};

// Options and positional arguments may be mixed. The first positional is CONNECTION and the rest
// are SQL, but with --dsn all of them are SQL: --csv INI=a "SELECT 1" gives one statement, and so
// does --dsn linc "SELECT 1".
bool parse_options(int argc, char** argv, Options* o, std::string* error) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Format names are tried before the other options. format_named leaves o->format alone
        // when nothing matches, so an option such as --prompt does not disturb a format chosen
        // earlier; of several formats the last one wins.
        if (a.rfind("--", 0) == 0 && format_named(a.substr(2), &o->format)) {
            o->format_given = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a == "--prompt") {
            o->prompt = true;
        } else if (a == "--warnings") {
            o->every_warning = true;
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
    // Checked before the connection is asked for, so that --help works on its own.
    if (o->help) return true;
    if (o->dsn.empty()) {
        // --prompt may start from nothing: connection stays empty and the dialog supplies the
        // string.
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

// For errors raised before there is a Session; afterwards the report that takes the session is
// used.
void report(const char* kind, const std::string& text) {
    std::fprintf(stderr, "orvosql: %s: %s\n", kind, text.c_str());
}

// The databases the tables belong to, in their order: "SALES, STOCK".
std::string databases_of(const std::vector<host::ListedTable>& tables) {
    std::vector<std::string> names;
    for (const host::ListedTable& t : tables) {
        if (std::find(names.begin(), names.end(), t.schema) == names.end())
            names.push_back(t.schema);
    }
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

// Goes to standard error, which keeps standard output for results. With no tables only the hint is
// printed, as run has already warned about that.
void banner(const Session& s, const std::vector<host::ListedTable>& tables) {
    if (!tables.empty()) {
        std::fprintf(stderr, "orvosql: %s attached (%zu tables and views) from %s\n",
                     databases_of(tables).c_str(), tables.size(), s.ini_file.c_str());
    }
    std::fputs(
        "Enter SQL ending with ';', or .help for the dot-commands. Ctrl-C cancels a running\n"
        "statement; Ctrl-D or .quit ends orvosql.\n",
        stderr);
}

// Writes one CREATE statement per listed table into a new SQLite file. The host module is
// registered on the new connection first, because SQLite can only create a virtual table whose
// module that connection knows.
bool save_definitions(Session* s, const std::string& path, const std::string& connection,
                      const std::vector<host::ListedTable>& tables) {
    // SQLITE_OPEN_CREATE would open an existing file as well, and the definitions would then be
    // added to it.
    if (std::filesystem::exists(path)) {
        report(s, "error", path + " exists; --save writes a new file");
        return false;
    }
    // sqlite3_open_v2 normally sets the handle even when it fails, so the error text below can be
    // read from it and it still has to be closed.
    sqlite3* file = nullptr;
    bool ok = sqlite3_open_v2(path.c_str(), &file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr) == SQLITE_OK &&
              host::register_host(file, s->registry) == SQLITE_OK;
    // One transaction for all tables: when a statement fails, COMMIT is not reached and closing
    // the connection rolls back the tables created so far.
    std::string sql = "BEGIN;";
    for (const host::ListedTable& t : tables) {
        // The file has a single schema, so the database name moves into the table name: CUSTOMER
        // of SALES becomes SALES_CUSTOMER, and equal names in two databases stay apart.
        sql +=
            host::create_table_sql(host::quote_identifier(t.schema + "_" + t.name), connection, t) +
            ";";
    }
    sql += "COMMIT;";
    char* message = nullptr;
    // message stays null when opening or registering failed, as sqlite3_exec is then not run; the
    // text comes from sqlite3_errmsg instead. sqlite3_free accepts null.
    ok = ok && sqlite3_exec(file, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok)
        report(s, "error",
               "cannot save " + path + ": " + (message ? message : sqlite3_errmsg(file)));
    sqlite3_free(message);
    sqlite3_close(file);
    return ok;
}

// Picks one source of statements: the arguments if there are any, else standard input, read as a
// stream or at the prompt. The result tells run which exit status to give.
Ending run_input(Session* s, const Options& o, bool interactive,
                 const std::vector<host::ListedTable>& tables) {
    for (const std::string& sql : o.sql) {
        Ending e = Ending::kEnd;
        if (is_command(sql)) {
            e = run_command(s, sql, {}, 0);
        } else if (!run_sql(s, sql, {})) {
            e = Ending::kFailed;
        }
        // kEnd means that this argument is done and the next may run; any other ending skips the
        // remaining arguments.
        if (e != Ending::kEnd) return e;
    }
    // With --save and no SQL the work is already done, so standard input is not read.
    if (!o.sql.empty() || !o.save.empty()) return Ending::kEnd;
    if (!interactive) return run_stream(s, std::cin, "", 0);
    banner(*s, tables);
    return run_prompt(s);
}

// The connection string passes through in stages: as given or from the data source, completed in
// the dialog, then prepared for the driver. A failure or a cancel at any stage returns 1 before a
// database is attached.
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
    Prepared prepared;
    if (!prepare_connection(given, o.literal_keys, &prepared, &error))
        return report("error", error), 1;
    Session s;
    s.connection = prepared.connection;
    // typed keeps the string as it was before prepare_connection, while connection holds the
    // prepared one that the databases are attached with.
    s.typed = given;
    s.ini_file = (std::filesystem::path(prepared.ini) / "lincdb.ini").string();
    s.every_warning = o.every_warning;
    // Descriptor 1 is standard output: a box on a terminal, a plain list into a pipe or file.
    // Descriptor 2, standard error, decides about progress.
    s.output.format =
        o.format_given ? o.format : (platform::is_terminal(1) ? Format::kBox : Format::kList);
    s.progress_allowed = platform::is_terminal(2);
    // The main database lives in memory, so a session leaves no SQLite file behind; the LINC
    // databases are attached to it as schemas.
    if (sqlite3_open(":memory:", &s.db) != SQLITE_OK ||
        host::register_host(s.db, s.registry) != SQLITE_OK) {
        report("error", "cannot start SQLite");
        return 1;
    }
    // Declared after s and so destroyed before it: the connection is closed while s.registry still
    // exists, on each return below.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(s.db, sqlite3_close);
    std::vector<host::ListedTable> tables;
    if (!host::attach_databases(s.db, s.registry.get(), s.connection, &tables, &error)) {
        // Warnings gathered during the attach are shown before the error that ended it.
        show_warnings(&s);
        report(&s, "error", error);
        return 1;
    }
    show_warnings(&s);
    // Only a warning, as SQL that needs no LINC table can still run.
    if (tables.empty()) {
        report(&s, "warning",
               "no LINC database attached: " + s.ini_file +
                   " lists no Ispec whose definition files could be read");
    }
    if (!o.save.empty() && !save_definitions(&s, o.save, s.connection, tables)) return 1;
    // Installed only now, so while the databases are being attached the key still ends orvosql in
    // the ordinary way.
    catch_interrupts();
    const bool interactive = o.sql.empty() && o.save.empty() && platform::is_terminal(0);
    const Ending e = run_input(&s, o, interactive, tables);
    send_output(&s, "");
    return e == Ending::kFailed ? 1 : 0;
}

}  // namespace
}  // namespace orvosql

int main(int argc, char** argv) {
    orvosql::Options options;
    std::string error;
    if (!orvosql::parse_options(argc, argv, &options, &error)) {
        // After a mistake the usage text goes to standard error with status 1; when asked for with
        // --help it is the output itself and the status is 0.
        std::fprintf(stderr, "orvosql: %s\n\n%s", error.c_str(), orvosql::kUsage);
        return 1;
    }
    if (options.help) {
        std::fputs(orvosql::kUsage, stdout);
        return 0;
    }
    return orvosql::run(options);
}
