/*
 * Splits a dot-command line into words, finds the first word in one table of commands and calls
 * the function listed there with the rest. The argument count is checked against the table before
 * the call, so the functions use args[0] without testing for it where the table demands an
 * argument. They change settings in the Session or hand over to the schema and script code, and
 * run_command returns their Ending as it is.
 */
#include "orvosql/commands.h"

#include <cctype>
#include <vector>

#include "orvosql/schema.h"
#include "orvosql/script.h"

namespace orvosql {
namespace {

using Words = std::vector<std::string>;

struct Command {
    const char* name;
    const char* arguments;
    const char* help;
    int least, most;  // how many arguments it takes
    Ending (*run)(Session* s, const Words& args, int depth);
};

Ending done(bool ok) {
    return ok ? Ending::kEnd : Ending::kFailed;
}

// "on" or "off" into *flag; false for anything else.
bool switch_of(const std::string& word, bool* flag) {
    // A rejected word leaves *flag untouched, which lets timer pass the session's own setting
    // straight in. The match is case-sensitive, so ON is refused.
    if (word != "on" && word != "off") return false;
    *flag = word == "on";
    return true;
}

// Declared ahead because kCommands needs its address while its body loops over kCommands.
Ending help(Session* s, const Words&, int);

Ending quit(Session*, const Words&, int) {
    return Ending::kQuit;
}

Ending headers(Session* s, const Words& args, int) {
    bool on = false;
    if (!switch_of(args[0], &on)) return report(s, "error", ".headers on|off"), Ending::kFailed;
    s->output.headers = on;
    return Ending::kEnd;
}

Ending timer(Session* s, const Words& args, int) {
    if (!switch_of(args[0], &s->timer)) return report(s, "error", ".timer on|off"), Ending::kFailed;
    return Ending::kEnd;
}

Ending mode(Session* s, const Words& args, int) {
    if (!format_named(args[0], &s->output.format)) {
        report(s, "error", "unknown mode " + args[0] + " (box, csv, json, line, list or table)");
        return Ending::kFailed;
    }
    return Ending::kEnd;
}

Ending output(Session* s, const Words& args, int) {
    return done(send_output(s, args.empty() ? "" : args[0]));
}

Ending read(Session* s, const Words& args, int depth) {
    // The Ending is passed on whole instead of going through done, which knows only kEnd and
    // kFailed.
    return run_file(s, args[0], depth);
}

Ending tables(Session* s, const Words& args, int) {
    return done(show_tables(s, args.empty() ? "" : args[0]));
}

Ending schema(Session* s, const Words& args, int) {
    return done(show_schema(s, args.empty() ? "" : args[0]));
}

constexpr Command kCommands[] = {
    {".exit", "", "end orvosql", 0, 0, quit},
    {".headers", "on|off", "column names above csv and list output", 1, 1, headers},
    {".help", "", "this list", 0, 0, help},
    {".mode", "MODE", "output as box, csv, json, line, list or table", 1, 1, mode},
    {".output", "[FILE]", "write results to FILE; without it, to the screen again", 0, 1, output},
    {".quit", "", "end orvosql", 0, 0, quit},
    {".read", "FILE", "run the statements and commands of FILE", 1, 1, read},
    {".schema", "[TABLE]",
     "the LINC layout of TABLE (a name or LIKE pattern, SCHEMA.NAME or NAME), or of all: "
     "columns, types and lengths, profiles and their keys",
     0, 1, schema},
    {".tables", "[PATTERN]", "the tables and views (LIKE PATTERN, SCHEMA.NAME or NAME)", 0, 1,
     tables},
    {".timer", "on|off", "show how long each statement took", 1, 1, timer},
};

Ending help(Session* s, const Words&, int) {
    std::FILE* out = s->output.out;
    for (const Command& c : kCommands) {
        // The blank is added only before arguments. The longest usage, ".tables [PATTERN]", has 17
        // characters and so fits the 18-wide column.
        const std::string usage = std::string(c.name) + (*c.arguments ? " " : "") + c.arguments;
        std::fprintf(out, "%-18s %s\n", usage.c_str(), c.help);
    }
    std::fputs(
        "\nSQL statements end with ';'. Ctrl-C cancels the running statement, or clears the\n"
        "line being typed; Ctrl-D (or .quit) ends orvosql.\n",
        out);
    return Ending::kEnd;
}

// The words of a command line; a word may be quoted with ' or ".
Words words_of(const std::string& line) {
    Words words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size()) break;
        std::string word;
        // A quote counts only at the start of a word: .read 'my file.sql' gives two words, while a
        // quote inside an unquoted word is kept as text. An empty pair of quotes gives an empty
        // word, which still counts as an argument.
        const char quote = line[i] == '\'' || line[i] == '"' ? line[i++] : '\0';
        while (i < line.size() &&
               (quote ? line[i] != quote : !std::isspace(static_cast<unsigned char>(line[i])))) {
            word += line[i++];
        }
        // Steps over the closing quote. If there was none, the word took the rest of the line and
        // i now lies past its end, which also ends the outer loop.
        if (quote) ++i;
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace

bool is_command(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line[first] == '.';
}

Ending run_command(Session* s, const std::string& line, const Place& where, int depth) {
    Words words = words_of(line);
    // Needs at least one word; a line that is_command accepts has one, as it contains the dot.
    const std::string name = words.front();
    words.erase(words.begin());
    for (const Command& c : kCommands) {
        if (name != c.name) continue;
        const int given = static_cast<int>(words.size());
        // .mode alone gives 0 against a least of 1, and .read a b gives 2 against a most of 1;
        // both print the usage and run nothing.
        if (given < c.least || given > c.most) {
            report_at(s, where, std::string("usage: ") + c.name + " " + c.arguments);
            return Ending::kFailed;
        }
        return c.run(s, words, depth);
    }
    report_at(s, where, "unknown command " + name + " (.help lists the commands)");
    return Ending::kFailed;
}

}  // namespace orvosql
