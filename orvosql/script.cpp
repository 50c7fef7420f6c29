/*
 * Turns lines from a prompt, a stream or a file into statements and dot-commands and runs them in
 * a session. Each entry point wraps its source in a Reader; run_lines pulls lines from it, gathers
 * them until a statement is complete and hands the text to run_sql, or passes a dot-command to
 * run_command. A file is read whole and then run as a stream one level deeper. Streams share the
 * session's fold_across flag, so that only the outermost one ends the folding of warnings.
 */
#include "orvosql/script.h"

#include <cstring>
#include <functional>
#include <optional>
#include <sstream>

#include "orvosql/commands.h"
#include "orvosql/interrupt.h"
#include "orvosql/lineinput.h"
#include "platform/platform.h"

namespace orvosql {
namespace {

constexpr int kMaxDepth = 16;  // .read inside .read ...

struct Reader {
    // The next line; nullopt at the end (or, at the prompt, on the interrupt key).
    std::function<std::optional<std::string>(bool continuing)> next;
    bool interactive = false;
    std::string file;
    int depth = 0;
};

// Called once the input has ended, with whatever text is left. pending ends in the newline
// run_lines added, which is cut off for the history; the test for nothing but comments comes
// first, so pending is not empty there.
Ending finish(Session* s, Reader& r, const std::string& pending, int first_line) {
    if (*past_comments(pending.c_str()) == '\0') return Ending::kEnd;
    if (r.interactive) {
        remember(pending.substr(0, pending.size() - 1));
        std::fputs("orvosql: the unfinished statement was dropped (it lacks its ';')\n", stderr);
        return Ending::kEnd;
    }
    return run_sql(s, pending, {r.file, first_line}) ? Ending::kEnd : Ending::kFailed;
}

Ending run_lines(Session* s, Reader& r) {
    std::string pending;
    int line_number = 0, first_line = 0;
    for (;;) {
        std::optional<std::string> line = r.next(!pending.empty());
        // Asked before the end test below, because the interrupt key and the end of input both
        // arrive as nullopt.
        if (!line && r.interactive && take_interrupt()) {
            pending.clear();
            std::fputc('\n', stderr);
            continue;
        }
        if (!line) {
            if (r.interactive) std::fputc('\n', stderr);  // Ctrl-D left the cursor at the prompt
            break;
        }
        ++line_number;
        if (pending.empty() && is_command(*line)) {
            if (r.interactive) remember(*line);
            const Ending e =
                run_command(s, *line, {r.file, r.interactive ? 0 : line_number}, r.depth);
            if (e == Ending::kQuit || (e == Ending::kFailed && !r.interactive)) return e;
            continue;
        }
        if (pending.empty()) first_line = line_number;
        pending += *line + "\n";
        if (*past_comments(pending.c_str()) == '\0') {
            pending.clear();  // nothing but comments: no statement begins
            continue;
        }
        if (!sqlite3_complete(pending.c_str())) continue;
        if (r.interactive) remember(pending.substr(0, pending.size() - 1));
        const bool ok = run_sql(s, pending, {r.file, r.interactive ? 0 : first_line});
        pending.clear();
        if (!ok && !r.interactive) return Ending::kFailed;
    }
    return finish(s, r, pending, first_line);
}

}  // namespace

Ending run_prompt(Session* s) {
    open_history();
    Reader r;
    r.interactive = true;
    r.next = [](bool continuing) {
        prompt_waiting(true);
        std::optional<std::string> line = read_line(continuing ? "   ...> " : "orvosql> ");
        prompt_waiting(false);
        return line;
    };
    const Ending e = run_lines(s, r);
    save_history();
    return e;
}

Ending run_stream(Session* s, std::istream& in, const std::string& file, int depth) {
    Reader r;
    r.file = file;
    r.depth = depth;
    r.next = [&in](bool) -> std::optional<std::string> {
        std::string line;
        if (!std::getline(in, line)) return std::nullopt;
        return line;
    };
    // A script read by another finds the flag already set, so it neither prints the repeat counts
    // nor clears the flag when it ends.
    const bool outermost = !s->fold_across;
    s->fold_across = true;
    const Ending e = run_lines(s, r);
    if (outermost) end_folding(s);
    s->fold_across = !outermost;
    return e;
}

Ending run_file(Session* s, const std::string& path, int depth) {
    // A call with depth 15 still runs; one with 16 is refused before its file is opened, which
    // also stops a file that reads itself.
    if (depth >= kMaxDepth) {
        report(s, "error",
               ".read " + path + ": files read each other more than " + std::to_string(kMaxDepth) +
                   " deep");
        return Ending::kFailed;
    }
    std::string text;
    if (const int error = platform::read_text_file(path, &text); error != 0) {
        report(s, "error", "cannot read " + path + ": " + std::strerror(error));
        return Ending::kFailed;
    }
    std::istringstream in(text);
    return run_stream(s, in, path, depth + 1);
}

}  // namespace orvosql
