// Planning for SQLite: which constraints go to the driver as qualifiers, and
// what the scan will cost, so that SQLite orders joins well.
//
// Every usable =, <, >, <=, >= and != constraint that compares with the
// binary collation is handed to the driver (SQLite checks each row again: the
// driver narrows the scan, it does not filter); a condition under another
// collation (NOCASE, RTRIM, ...) is SQLite's alone. No scan is claimed to
// return at most one row: SQLite keeps conditions of its own (on ROWID too)
// that may reject the one row, and a one-pass change would then miss the rest. choose_plan
// encodes the plan as idxStr, one "column:operator;" per argument in argument order (host column
// number or -2 for ROWID, operator code 7 to 12); describe_plan puts it in words for EXPLAIN QUERY
// PLAN ("key BYCITY: CITY >= 'L'", "rowid = ?", "full scan").
//
// Cost: a ROWID equality reads one record. With key ranges on (FLAGS bit 32)
// equalities on a key's leading columns, then a range on the next, cost a
// B-tree descent plus the rows they select. Everything else reads the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/sqlite.h"

namespace host {

struct Key {
    std::vector<int> columns;  // 0-based virtual-table columns, in key order
    bool unique = false;
    std::string name;  // the profile's
};

struct PlanShape {
    std::vector<Key> keys;
    bool key_ranges = false;
    double rows = 0;  // estimated rows in the file
};

struct PlannedCondition {
    std::int32_t col_num;  // host column number, or -2 for ROWID
    std::int32_t op;       // 7 to 12
};

// binary[i]: whether constraint i compares with the binary collation (all
// do when binary is shorter).
void choose_plan(const PlanShape& shape, sqlite3_index_info* info,
                 const std::vector<bool>& binary = {});
// The key a scan with these conditions is expected to read by (an index of
// shape.keys), or -1: the whole file.
int chosen_key(const PlanShape& shape, const std::vector<PlannedCondition>& conditions);
// The plan in words. columns: the virtual table's column names; values: each
// condition's value as SQL shows it, or "?" when it is known only at run time.
std::string describe_plan(const PlanShape& shape, const std::vector<PlannedCondition>& conditions,
                          const std::vector<std::string>& columns,
                          const std::vector<std::string>& values);
// The conditions xBestIndex encoded; false when the text is not one of ours.
bool decode_plan(const char* idx_str, std::vector<PlannedCondition>* out);

}  // namespace host
