// What xBestIndex hands to the driver and what it tells SQLite a plan costs.
#include "host/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/sqi.h"

namespace {

// One constraint as SQLite would offer it, with the column counted from 0.
struct Constraint {
    int column;  // -1: rowid
    unsigned char op;
    bool usable = true;
};

// What choose_plan answered, copied out of the index info so that a test can compare plans after
// that structure is gone.
struct Planned {
    std::vector<host::PlannedCondition> conditions;
    double cost;
    sqlite3_int64 rows;
    bool unique;
};

// Plays SQLite's part in xBestIndex: builds the constraint arrays, calls choose_plan and decodes
// the text it left. Checks that hold for any plan are made here, so each test gets them without
// asking. No binary list is passed, so every constraint counts as comparing bytes.
Planned plan(const host::PlanShape& shape, const std::vector<Constraint>& given) {
    std::vector<sqlite3_index_info::sqlite3_index_constraint> constraints;
    for (const Constraint& c : given) constraints.push_back({c.column, c.op, c.usable, 0});
    // Starts zeroed, so an argvIndex still 0 after the call marks a constraint that was not taken.
    std::vector<sqlite3_index_info::sqlite3_index_constraint_usage> usage(given.size());
    sqlite3_index_info info = {};
    info.nConstraint = static_cast<int>(constraints.size());
    info.aConstraint = constraints.data();
    info.aConstraintUsage = usage.data();
    host::choose_plan(shape, &info);
    Planned p{{},
              info.estimatedCost,
              info.estimatedRows,
              (info.idxFlags & SQLITE_INDEX_SCAN_UNIQUE) != 0};
    EXPECT_TRUE(host::decode_plan(info.idxStr, &p.conditions));
    // next moves on only for constraints that were taken, so the check demands 1, 2, 3 without
    // gaps even when skipped constraints lie between them.
    for (std::size_t i = 0, next = 1; i < usage.size(); ++i) {
        if (usage[i].argvIndex == 0) continue;
        EXPECT_EQ(usage[i].argvIndex, static_cast<int>(next++)) << "arguments follow the plan";
        EXPECT_EQ(usage[i].omit, 0) << "SQLite checks every row again";
    }
    // The test stands in for SQLite here and must release the text itself.
    sqlite3_free(info.idxStr);
    return p;
}

// BYNO is unique on column 0; BYCITY isn't unique and orders by column 2, then column 0. Column 1
// is in neither key, which gives the tests a condition that no key can use.
const host::PlanShape kShape = {{{{0}, true, "BYNO"}, {{2, 0}, false, "BYCITY"}}, true, 100000};

// Columns come back one higher than given (1 as 2, 3 as 4) and the rowid as -2. The two
// constraints that are dropped leave no gap in the list.
TEST(Plan, EveryComparisonGoesToTheDriver) {
    const Planned p = plan(kShape, {{1, SQLITE_INDEX_CONSTRAINT_EQ},
                                    {2, SQLITE_INDEX_CONSTRAINT_LIKE},
                                    {0, SQLITE_INDEX_CONSTRAINT_GT, false},
                                    {-1, SQLITE_INDEX_CONSTRAINT_NE},
                                    {3, SQLITE_INDEX_CONSTRAINT_LE}});
    ASSERT_EQ(p.conditions.size(), 3u) << "LIKE and unusable constraints stay with SQLite";
    EXPECT_EQ(p.conditions[0].col_num, 2);
    EXPECT_EQ(p.conditions[0].op, 11);
    EXPECT_EQ(p.conditions[1].col_num, -2);
    EXPECT_EQ(p.conditions[1].op, 12);
    EXPECT_EQ(p.conditions[2].col_num, 4);
    EXPECT_EQ(p.conditions[2].op, 10);
}

// With 100000 rows the costs come to 1 for the rowid, about 166 for the unique key, 20166 for an
// equality on CITY, 50166 for a range on it and 200010 for the scan. The test fixes their order,
// not the figures, so the weights may be tuned as long as the order holds.
TEST(Plan, CostsFollowWhatTheKeysNarrow) {
    const double scan = plan(kShape, {}).cost;
    const Planned rowid = plan(kShape, {{-1, SQLITE_INDEX_CONSTRAINT_EQ}});
    const Planned unique = plan(kShape, {{0, SQLITE_INDEX_CONSTRAINT_EQ}});
    const Planned leading = plan(kShape, {{2, SQLITE_INDEX_CONSTRAINT_EQ}});
    const Planned range = plan(kShape, {{2, SQLITE_INDEX_CONSTRAINT_GE}});
    const Planned second_only = plan(kShape, {{1, SQLITE_INDEX_CONSTRAINT_EQ}});
    EXPECT_EQ(rowid.rows, 1);
    EXPECT_EQ(unique.rows, 1);
    EXPECT_FALSE(rowid.unique || unique.unique)
        << "SQLite's own conditions may reject the one row: no scan is claimed unique";
    EXPECT_LT(rowid.cost, unique.cost);
    EXPECT_LT(unique.cost, leading.cost);
    EXPECT_LT(leading.cost, range.cost);
    EXPECT_LT(range.cost, scan);
    EXPECT_EQ(second_only.cost, scan) << "a column that is no key's first narrows nothing";
    host::PlanShape literal = kShape;
    // Switching key ranges off removes the keys from pricing but leaves the rowid lookup at one
    // row.
    literal.key_ranges = false;
    EXPECT_EQ(plan(literal, {{0, SQLITE_INDEX_CONSTRAINT_EQ}}).cost, scan)
        << "without key ranges the driver reads the file";
    EXPECT_EQ(plan(literal, {{-1, SQLITE_INDEX_CONSTRAINT_EQ}}).rows, 1);
}

// Conditions here use the driver's 1-based columns, so 3 is CITY. In the second key case NAME
// comes first in the list but is worded last, since the key's own conditions lead.
TEST(Plan, WordsSayTheKeyAndTheConditionsPassed) {
    const std::vector<std::string> columns = {"NO", "NAME", "CITY"};
    host::PlanShape literal = kShape;
    literal.key_ranges = false;
    const struct {
        // Held by reference, so kShape and literal must outlive the table.
        const host::PlanShape& shape;
        std::vector<host::PlannedCondition> conditions;
        std::vector<std::string> values;
        const char* words;
    } cases[] = {
        {kShape, {}, {}, "full scan"},
        {kShape, {{3, SQI_OP_GE}}, {"'L'"}, "key BYCITY: CITY >= 'L'"},
        {kShape,
         {{2, SQI_OP_EQ}, {1, SQI_OP_EQ}},
         {"?", "7"},
         "key BYNO: NO = 7; also passes NAME = ?"},
        {kShape,
         {{-2, SQI_OP_EQ}, {3, SQI_OP_LT}},
         {"?", "'M'"},
         "rowid = ?; also passes CITY < 'M'"},
        {kShape, {{2, SQI_OP_NE}}, {"'X'"}, "full scan; also passes NAME <> 'X'"},
        {literal, {{1, SQI_OP_EQ}}, {"7"}, "full scan; also passes NO = 7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::describe_plan(c.shape, c.conditions, columns, c.values), c.words);
    }
}

}  // namespace
