/*
 * Wraps libedit's readline calls for the prompt: open_history loads the saved entries, read_line
 * fetches a line, and remember adds an entry and rewrites the file.
 */
#include "orvosql/lineinput.h"

#include <editline/readline.h>

#include <cstdlib>

#include "platform/platform.h"

namespace orvosql {
namespace {

constexpr int kHistoryEntries = 1000;

// Empty without a HOME; loading and saving are then skipped and the history lasts for the session
// only.
std::string history_file() {
    const std::string home = platform::environment("HOME");
    return home.empty() ? std::string() : home + "/.orvosql_history";
}

}  // namespace

void open_history() {
    using_history();
    stifle_history(kHistoryEntries);
    const std::string file = history_file();
    if (!file.empty()) read_history(file.c_str());
}

std::optional<std::string> read_line(const char* prompt) {
    char* line = readline(prompt);
    if (line == nullptr) return std::nullopt;
    std::string text = line;
    // readline hands over a malloc'd buffer, which the caller must free once the text is copied.
    std::free(line);
    return text;
}

void save_history() {
    const std::string file = history_file();
    if (!file.empty()) write_history(file.c_str());
}

void remember(const std::string& entry) {
    if (entry.empty()) return;
    add_history(entry.c_str());
    save_history();
}

}  // namespace orvosql
