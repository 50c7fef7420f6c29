/*
 * Turns the constraints SQLite offers for a scan into a list of driver conditions, prices the
 * scan, and carries the list to the later steps as text. choose_plan writes that text with the
 * cost, and decode_plan reads it back into the same list in the same order. chosen_key and
 * key_estimate hold the cost model shared by choose_plan and describe_plan, so the words shown for
 * a plan name the key its cost was based on. Column numbers change base on the way: SQLite's and
 * the keys' columns count from 0, conditions count from 1.
 */
#include "host/plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "frame/sqi.h"

namespace host {
namespace {

// SQLite's operator code -> the driver's, 0 when the driver has none.
std::int32_t driver_operator(unsigned char op) {
    switch (op) {
        case SQLITE_INDEX_CONSTRAINT_EQ:
            return SQI_OP_EQ;
        case SQLITE_INDEX_CONSTRAINT_LT:
            return SQI_OP_LT;
        case SQLITE_INDEX_CONSTRAINT_GT:
            return SQI_OP_GT;
        case SQLITE_INDEX_CONSTRAINT_LE:
            return SQI_OP_LE;
        case SQLITE_INDEX_CONSTRAINT_GE:
            return SQI_OP_GE;
        case SQLITE_INDEX_CONSTRAINT_NE:
            return SQI_OP_NE;
        default:
            return 0;
    }
}

const char* operator_text(std::int32_t op) {
    switch (op) {
        case SQI_OP_EQ:
            return "=";
        case SQI_OP_LT:
            return "<";
        case SQI_OP_GT:
            return ">";
        case SQI_OP_LE:
            return "<=";
        case SQI_OP_GE:
            return ">=";
        default:
            return "<>";
    }
}

bool is_range(std::int32_t op) {
    return op == SQI_OP_LT || op == SQI_OP_GT || op == SQI_OP_LE || op == SQI_OP_GE;
}

struct Estimate {
    double cost;
    double rows;
};

// The column is 0-based as in Key::columns, hence the + 1 against the 1-based col_num. With range
// false only an equality counts, so <> satisfies neither form.
bool has_condition(const std::vector<PlannedCondition>& conditions, int column, bool range) {
    return std::any_of(conditions.begin(), conditions.end(), [&](const PlannedCondition& c) {
        return c.col_num == column + 1 && (range ? is_range(c.op) : c.op == SQI_OP_EQ);
    });
}

// Walks the key's columns in order, counting equalities until the first column without one; a
// range on that column still helps, and nothing after it does. Each equality is taken to keep a
// tenth of the rows and a range a quarter. With 100000 rows the descent costs about 166: an
// equality on the first of two columns selects 10000 rows at a cost near 20166, a range alone
// 25000 rows at about 50166.
Estimate key_estimate(const Key& key, const std::vector<PlannedCondition>& conditions,
                      double rows) {
    std::size_t fixed = 0;
    bool bounded = false;
    for (int column : key.columns) {
        if (has_condition(conditions, column, false)) {
            ++fixed;
            continue;
        }
        bounded = has_condition(conditions, column, true);
        break;
    }
    const double descent = 10 * std::log2(rows + 2);
    // Same figures as a full scan, so a key that narrows nothing can't beat one in chosen_key.
    if (fixed == 0 && !bounded) return {2 * rows + 10, rows};
    // A unique key yields one row only when all its columns are fixed; with fewer it is priced
    // like any other key.
    if (fixed == key.columns.size() && key.unique) return {descent, 1};
    double selected = rows / std::pow(10.0, static_cast<double>(fixed));
    if (bounded) selected /= 4;
    selected = std::max(selected, 1.0);
    return {descent + 2 * selected, selected};
}

}  // namespace

void choose_plan(const PlanShape& shape, sqlite3_index_info* info,
                 const std::vector<bool>& binary) {
    std::vector<PlannedCondition> conditions;
    std::string encoded;
    bool rowid_equal = false;
    // Constraints EQ on column 1, LIKE on 2, an unusable GT on 0, NE on the rowid and LE on 3
    // become "2:11;-2:12;4:10;". They get argvIndex 1, 0, 0, 2 and 3, where 0 means the value
    // isn't passed.
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& constraint = info->aConstraint[i];
        const std::int32_t op = driver_operator(constraint.op);
        const bool compares_bytes = i >= static_cast<int>(binary.size()) || binary[i];
        if (!constraint.usable || op == 0 || !compares_bytes) continue;
        const std::int32_t col_num =
            constraint.iColumn < 0 ? SQI_ROWID_COLUMN : constraint.iColumn + 1;
        conditions.push_back({col_num, op});
        // SQLite numbers arguments from 1, so the size after push_back is the right index. The
        // text grows in the same step, which keeps its n-th entry matched to the n-th argument.
        info->aConstraintUsage[i].argvIndex = static_cast<int>(conditions.size());
        info->aConstraintUsage[i].omit = 0;
        encoded += std::to_string(col_num) + ":" + std::to_string(op) + ";";
        rowid_equal = rowid_equal || (col_num == SQI_ROWID_COLUMN && op == SQI_OP_EQ);
    }
    // An unknown or zero row count is priced as one row.
    const double rows = std::max(shape.rows, 1.0);
    Estimate best{2 * rows + 10, rows};
    const int key = rowid_equal ? -1 : chosen_key(shape, conditions);
    if (rowid_equal) {
        best = {1, 1};
    } else if (key >= 0) {
        best = key_estimate(shape.keys[static_cast<std::size_t>(key)], conditions, rows);
    }
    info->estimatedCost = best.cost;
    info->estimatedRows = static_cast<sqlite3_int64>(best.rows);
    info->idxNum = static_cast<int>(conditions.size());
    // Allocated with SQLite's own allocator because needToFreeIdxStr makes SQLite release it with
    // sqlite3_free.
    info->idxStr = sqlite3_mprintf("%s", encoded.c_str());
    info->needToFreeIdxStr = 1;
}

int chosen_key(const PlanShape& shape, const std::vector<PlannedCondition>& conditions) {
    if (!shape.key_ranges) return -1;
    const double rows = std::max(shape.rows, 1.0);
    // The full scan is the price to beat, and a tie keeps the earlier choice. In a one-row file
    // the scan costs 12 and a unique key lookup about 15.8, so no key is chosen.
    double best = 2 * rows + 10;
    int chosen = -1;
    for (std::size_t i = 0; i < shape.keys.size(); ++i) {
        const Estimate e = key_estimate(shape.keys[i], conditions, rows);
        if (e.cost < best) best = e.cost, chosen = static_cast<int>(i);
    }
    return chosen;
}

std::string describe_plan(const PlanShape& shape, const std::vector<PlannedCondition>& conditions,
                          const std::vector<std::string>& columns,
                          const std::vector<std::string>& values) {
    const auto words = [&](std::size_t i) {
        const PlannedCondition& c = conditions[i];
        // For a rowid condition this wraps to a huge number, which does no harm because the rowid
        // case is tested before the index is used.
        const auto column = static_cast<std::size_t>(c.col_num - 1);
        const std::string name = c.col_num == SQI_ROWID_COLUMN ? "rowid"
                                 : column < columns.size()     ? columns[column]
                                                               : "?";
        return name + " " + operator_text(c.op) + " " + (i < values.size() ? values[i] : "?");
    };
    // Marks conditions already put into words, so the closing "also passes" list names just those
    // that are left over.
    std::vector<bool> said(conditions.size(), false);
    const auto list = [&](const std::function<bool(const PlannedCondition&)>& wanted) {
        std::string text;
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            if (said[i] || !wanted(conditions[i])) continue;
            text += (text.empty() ? "" : ", ") + words(i);
            said[i] = true;
        }
        return text;
    };
    std::string plan;
    const auto rowid_equal = [](const PlannedCondition& c) {
        return c.col_num == SQI_ROWID_COLUMN && c.op == SQI_OP_EQ;
    };
    const int key = chosen_key(shape, conditions);
    // A rowid equality takes precedence over any key, as in choose_plan.
    if (std::any_of(conditions.begin(), conditions.end(), rowid_equal)) {
        plan = list(rowid_equal);
    } else if (key >= 0) {
        const Key& k = shape.keys[static_cast<std::size_t>(key)];
        plan = "key " + k.name + ": " + list([&](const PlannedCondition& c) {
                   return std::find(k.columns.begin(), k.columns.end(), c.col_num - 1) !=
                          k.columns.end();
               });
    } else {
        plan = "full scan";
    }
    const std::string rest = list([](const PlannedCondition&) { return true; });
    return rest.empty() ? plan : plan + "; also passes " + rest;
}

// Reads "3:11;-2:12;" as column 3 with operator 11, then the rowid with operator 12. Null or empty
// text is a valid plan without conditions. On false, out may still hold the entries read before
// the bad one, so the caller must not use it.
bool decode_plan(const char* idx_str, std::vector<PlannedCondition>* out) {
    out->clear();
    if (idx_str == nullptr) return true;
    const char* p = idx_str;
    while (*p != '\0') {
        char* end = nullptr;
        const long column = std::strtol(p, &end, 10);
        // end == p means strtol found no digits, which catches an empty number as well as foreign
        // text.
        if (end == p || *end != ':') return false;
        p = end + 1;
        const long op = std::strtol(p, &end, 10);
        if (end == p || *end != ';') return false;
        p = end + 1;
        out->push_back({static_cast<std::int32_t>(column), static_cast<std::int32_t>(op)});
    }
    return true;
}

}  // namespace host
