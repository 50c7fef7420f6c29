// One orvosql session: the SQLite connection with the LINC databases
// attached, where results go and how they look, and the running of
// statements with their progress line, cancelling (Ctrl-C), timer and
// warnings. A script folds its warnings: a text already shown is counted,
// not shown again, and one line at the end says how often it came back.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/connection.h"
#include "host/sqlite.h"
#include "orvosql/output.h"

namespace orvosql {

// How a run of statements or commands ended.
enum class Ending { kEnd, kQuit, kFailed };

// Where statements come from, for error messages: line 0 names no line.
struct Place {
    std::string file;  // empty: standard input
    int line = 0;
};

struct Session {
    sqlite3* db = nullptr;
    std::shared_ptr<host::Registry> registry = std::make_shared<host::Registry>();
    Output output;
    std::FILE* output_file = nullptr;  // opened by .output, closed when replaced
    std::string connection;            // as the driver gets it
    std::string typed;                 // as the user typed it
    std::string ini_file;              // the lincdb.ini the connection reads
    bool timer = false;
    bool every_warning = false;  // --warnings: no folding
    bool fold_across = false;    // a script runs: fold across its statements
    bool progress_allowed = false;
    std::vector<std::string> shown;                           // warnings shown by the script
    std::vector<std::pair<std::string, long>> repeated;       // and how often each came back
    std::chrono::steady_clock::time_point started, shown_at;  // the running statement
    bool progress_shown = false;
};

// sql past its leading white space and complete comments; at an unfinished
// /* comment, that comment.
const char* past_comments(const char* sql);
// "orvosql: KIND: TEXT" on standard error, the connection as the user typed it.
void report(const Session* s, const char* kind, const std::string& text);
void report_at(const Session* s, const Place& where, const std::string& text);
// Runs every statement of sql; stops at the first that fails.
bool run_sql(Session* s, const std::string& sql, const Place& where);
// Shows the warnings the driver and the module gave since the last call.
void show_warnings(Session* s);
// Ends a script's folding: how often each folded warning came back.
void end_folding(Session* s);
// Sends results to path ("" or "stdout": standard output).
bool send_output(Session* s, const std::string& path);

}  // namespace orvosql
