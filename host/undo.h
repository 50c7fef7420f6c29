// What this connection changed in one table since its transaction began, so
// that a failed statement, a ROLLBACK TO and a ROLLBACK can put it back.
//
// Each change keeps the row as it was before and as this connection left it.
// Undoing goes newest first and touches a row only while it still holds what
// this connection wrote (the maintenance column aside): a row another program
// changed since is left as it is and named. An updated or marked-deleted row
// gets its old values back (its maintenance mark then says changed, except
// that a row marked deleted before an update is marked so again); a row an
// insert added is deleted; a row deleted physically is inserted again, as a
// new record. A number or date field that was blank cannot be made blank
// again through the driver; such a row is named too. Nothing is undone after
// a crash: the files hold every change the moment it is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/values.h"

namespace host {

struct Table;

struct Undo {
    std::int64_t rowid = 0;
    std::optional<std::vector<Cell>> before;  // none: an insert added the row
    std::optional<std::vector<Cell>> after;   // none: the row is gone
};

struct UndoLog {
    std::vector<Undo> changes;
    std::vector<std::pair<int, std::size_t>> marks;  // savepoint level, changes made before it
};

void clear(UndoLog* log);
// SQLite's savepoint calls: open level n, forget levels from n on.
void open_savepoint(UndoLog* log, int level);
void release_savepoint(UndoLog* log, int level);
// Where the changes since savepoint level n begin (0 when the table joined
// the transaction after it).
std::size_t savepoint_position(const UndoLog& log, int level);

// Makes before, the row as an update found it, hold after's value in every
// column the update did not write (the maintenance mark aside), so that
// undoing it puts back only what this connection wrote: a column another
// program changed in between keeps that change.
void keep_only_written(const Table* t, const std::vector<std::pair<std::size_t, Cell>>& written,
                       const std::vector<Cell>& after, std::vector<Cell>* before);

// Undoes the table's changes from position on, newest first, and forgets
// them. Returns a note for each row it could not put back.
std::vector<std::string> undo_changes(Table* t, std::size_t position);

}  // namespace host
