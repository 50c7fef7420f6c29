/*
 * Tells whether a running write statement hands back the rowid, by scanning its SQL text rather
 * than parsing it. running_insert_returns_rowid picks the statements, and returns_rowid walks the
 * text word by word, with skip_quoted stepping over literals, quoted names and comments.
 */
#include "host/returning.h"

#include <cctype>
#include <string>

namespace host {
namespace {

// Bytes from 0x80 up count as name characters, so a name in UTF-8 stays one word and its tail
// can't pass for ROWID.
bool is_name_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || c == '_' || c == '$' || u >= 0x80;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The end of the literal, quoted name or comment starting at i, or i when
// none starts there.
std::size_t skip_quoted(std::string_view sql, std::size_t i) {
    const char c = sql[i];
    if (c == '-' && sql.substr(i, 2) == "--") {
        const std::size_t end = sql.find('\n', i);
        return end == std::string_view::npos ? sql.size() : end;
    }
    if (c == '/' && sql.substr(i, 2) == "/*") {
        const std::size_t end = sql.find("*/", i + 2);
        return end == std::string_view::npos ? sql.size() : end + 2;
    }
    const char close = c == '[' ? ']' : c;
    if (c != '\'' && c != '"' && c != '`' && c != '[') return i;
    std::size_t end = i + 1;
    while (end < sql.size()) {
        if (sql[end] == close) {
            // Brackets have no doubled form, so the first ] closes them. In 'it''s' the middle
            // pair is stepped over and the last quote ends the literal.
            if (close != ']' && end + 1 < sql.size() && sql[end + 1] == close) {
                end += 2;  // a doubled quote inside
                continue;
            }
            return end + 1;
        }
        ++end;
    }
    return sql.size();
}

}  // namespace

// RETURNING must come first: a rowid in a WHERE clause before it doesn't count, nor does 'rowid'
// as a string after it, while "rowid" in double quotes does.
bool returns_rowid(std::string_view sql) {
    bool returning = false;
    std::size_t i = 0;
    while (i < sql.size()) {
        const std::size_t skipped = skip_quoted(sql, i);
        if (skipped != i) {
            const char q = sql[i];
            // The length test keeps a lone quote at the end of the text from making the
            // subtraction below wrap.
            if (returning && (q == '"' || q == '`' || q == '[') && skipped - i >= 2) {
                const std::string name = upper(sql.substr(i + 1, skipped - i - 2));
                if (name == "ROWID" || name == "OID" || name == "_ROWID_") return true;
            }
            i = skipped;
            continue;
        }
        if (!is_name_char(sql[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < sql.size() && is_name_char(sql[end])) ++end;
        const std::string word = upper(sql.substr(i, end - i));
        if (word == "RETURNING") returning = true;
        if (returning && (word == "ROWID" || word == "OID" || word == "_ROWID_")) return true;
        i = end;
    }
    return false;
}

bool running_insert_returns_rowid(sqlite3* db) {
    for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st != nullptr;
         st = sqlite3_next_stmt(db, st)) {
        // Skips statements that are not in the middle of a run and those that only read. An UPDATE
        // or DELETE under way counts just like an INSERT.
        if (sqlite3_stmt_busy(st) == 0 || sqlite3_stmt_readonly(st) != 0) continue;
        const char* sql = sqlite3_sql(st);
        if (sql != nullptr && returns_rowid(sql)) return true;
    }
    return false;
}

}  // namespace host
