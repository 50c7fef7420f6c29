#include "host/undo.h"

#include <algorithm>

#include "host/rows.h"

namespace host {
namespace {

constexpr char kMaintenance[] = "MAINT";

// Whether the row still holds what this connection wrote; the maintenance
// mark is left out, as putting a row back sets it to "changed".
bool holds(const Table* t, const Image& now, const Image& wrote) {
    if (now.size() != wrote.size()) return false;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (t->columns[i].name != kMaintenance && !(now[i] == wrote[i])) return false;
    }
    return true;
}

std::string row_name(const Table* t, std::int64_t rowid) {
    return "row " + std::to_string(rowid) + " of " + table_label(t);
}

// The columns of before that differ from after; false with *why when one
// cannot be written back.
bool values_back(const Table* t, const Image& before, const Image* after, RowValues* out,
                 std::string* why) {
    for (std::size_t i = 0; i < before.size(); ++i) {
        // The maintenance mark goes back too: a row marked deleted lives again.
        if (after != nullptr && before[i] == (*after)[i]) continue;
        Cell cell = before[i];
        if (cell.type == SQLITE_NULL) {
            // A blank text field is written as an empty text; a LINC number
            // or date has no blank value a change could write.
            if (t->columns[i].kind != ColumnKind::kText) {
                *why = "its column " + t->columns[i].name + " was blank";
                return false;
            }
            cell = {SQLITE_TEXT, 0, 0, {}};
        }
        out->emplace_back(i, std::move(cell));
    }
    return true;
}

std::string refused(const Written& w, const Diagnostics& d) {
    if (!w.refusal.empty()) return w.refusal;
    if (w.result == SQI_ERROR) return error_text(d, "the driver refused");
    return "it is locked by another program or gone";
}

bool done(const Written& w) {
    return w.refusal.empty() && w.result != SQI_ERROR && w.count == 1;
}

bool marked_deleted(const Table* t, const Image& row) {
    for (std::size_t i = 0; i < row.size() && i < t->columns.size(); ++i) {
        if (t->columns[i].name == kMaintenance)
            return row[i].type == SQLITE_TEXT && row[i].text == "D";
    }
    return false;
}

// An update through the driver marks the row changed, so a row that was
// marked deleted before an undone update is marked so again by a delete,
// which without physical deletion sets the mark and nothing else.
std::string mark_deleted_again(Table* t, std::int64_t rowid) {
    if (t->connection->physical_deletion) {
        return row_name(t, rowid) +
               " got its old values back but not its deleted mark (a delete would remove the "
               "record)";
    }
    Diagnostics d;
    const Written w = delete_row(t, rowid, &d);
    if (done(w)) return {};
    return row_name(t, rowid) +
           " got its old values back but not its deleted mark: " + refused(w, d);
}

// Puts one change back; an empty text when it did.
std::string undo_one(Table* t, const Undo& change) {
    Diagnostics d;
    Image now;
    const Found found = read_row(t, change.rowid, &now, &d);
    const bool still =
        change.after ? found == Found::kRow && holds(t, now, *change.after) : found == Found::kNone;
    if (!still) {
        return row_name(t, change.rowid) +
               " was changed by another program since this connection changed it; "
               "it was left as it is";
    }
    Written w;
    std::string why;
    RowValues values;
    if (!change.before) {
        w = delete_row(t, change.rowid, &d);
    } else if (!values_back(t, *change.before, change.after ? &*change.after : nullptr, &values,
                            &why)) {
        return row_name(t, change.rowid) + " could not be put back: " + why;
    } else if (!change.after) {
        w = insert_row(t, values, &d);
    } else {
        if (values.empty()) return {};
        w = update_row(t, change.rowid, values, &d);
        if (done(w) && marked_deleted(t, *change.before) && !marked_deleted(t, *change.after))
            return mark_deleted_again(t, change.rowid);
    }
    if (done(w)) return {};
    return row_name(t, change.rowid) + " could not be put back: " + refused(w, d);
}

}  // namespace

void keep_only_written(const Table* t, const RowValues& written, const Image& after,
                       Image* before) {
    if (before->size() != after.size()) return;
    for (std::size_t i = 0; i < before->size(); ++i) {
        const bool wrote = std::any_of(written.begin(), written.end(),
                                       [i](const auto& value) { return value.first == i; });
        if (!wrote && t->columns[i].name != kMaintenance) (*before)[i] = after[i];
    }
}

void clear(UndoLog* log) {
    log->changes.clear();
    log->marks.clear();
}

void release_savepoint(UndoLog* log, int level) {
    std::erase_if(log->marks, [level](const auto& mark) { return mark.first >= level; });
}

void open_savepoint(UndoLog* log, int level) {
    release_savepoint(log, level);
    log->marks.emplace_back(level, log->changes.size());
}

std::size_t savepoint_position(const UndoLog& log, int level) {
    for (const auto& [at, position] : log.marks) {
        if (at == level) return position;
    }
    return 0;
}

std::vector<std::string> undo_changes(Table* t, std::size_t position) {
    std::vector<std::string> notes;
    std::vector<Undo>& changes = t->undo.changes;
    while (changes.size() > position) {
        const Undo change = std::move(changes.back());
        changes.pop_back();
        std::string note = undo_one(t, change);
        if (!note.empty()) notes.push_back(std::move(note));
    }
    for (auto& mark : t->undo.marks) mark.second = std::min(mark.second, changes.size());
    return notes;
}

}  // namespace host
