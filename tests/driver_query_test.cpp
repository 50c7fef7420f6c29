// Queries through the test host: SQIStartQuery, SQIFetch, SQIGetData and
// SQIFetchRow on the MOVE database (tests/fixture/move.h), plain planning and
// key ranges (FLAGS bit 32) checked against a full scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "isam/isbuild.h"
#include "tests/fixture/files.h"
#include "tests/fixture/move.h"
#include "tests/host.h"

namespace {

using host::driver;

// Fixes the arithmetic of the tests: MOVENO runs from 0 to 299, 30 of those numbers are multiples
// of ten, and so the MOVE table shows 300 - 30 = 270 rows. Record and move numbers written out
// further down (3, 17, 42, 150, 250) and the lower bounds of 150 and 200 rows depend on it too.
constexpr int kRecords = 300;
// The random test draws its values from rows of each of these tables, so a table listed here must
// have at least one active row and the host columns below.
const char* const kTables[] = {"MOVE", "BYDAY", "BYQTY", "BIG", "BYWHS"};

// Host columns of every MOVE table (flag columns hidden).
enum Column { kWhs = 1, kQty, kMoveNo, kAmount, kDay, kNote, kRowid };

// One row as the host sees it. A column's text is at index column - 1, so QTY, host column 2, is
// text[1].
struct Row {
    std::int32_t rowid = 0;
    std::vector<std::optional<std::string>> text;  // host columns 1 to 6, nullopt for NULL
};

// Reads a column of the iterator's current row as characters. A negative length is how the driver
// reports NULL; otherwise the length counts the characters without the terminator.
std::optional<std::string> text_of(SqiIterator* vdi, int column) {
    char buffer[64];
    std::int32_t length = 0;
    // A value too long for the buffer comes back as SQI_SUCCESS_WITH_INFO, so this check also
    // catches a cut value.
    EXPECT_EQ(driver().get_data(vdi, column, SQI_TYPE_CHAR, buffer, sizeof buffer, &length),
              SQI_SUCCESS);
    if (length < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

// Copies the current row out of the iterator, so it stays usable after the next fetch. The columns
// are read in ascending order, which is what puts column n at text[n - 1].
Row fetch_row_of(SqiIterator* vdi) {
    Row row;
    std::int32_t length = 0;
    EXPECT_EQ(driver().get_data(vdi, kRowid, 4, &row.rowid, 4, &length), SQI_SUCCESS);
    for (int column = kWhs; column <= kNote; ++column) row.text.push_back(text_of(vdi, column));
    return row;
}

// What one query gave. The rows are in fetch order, and they stay empty when start is not
// SQI_SUCCESS, so a test that expects an empty result learns more by checking start as well.
struct Result {
    int start = 0;
    std::vector<Row> rows;
};

// Runs one query on an iterator of its own, from open to close. The qualifiers are a copy, but the
// values they point at belong to the caller and must live until this returns.
Result run(SQIINFO* dh, const char* table, std::vector<SqiQualifier> qualifiers) {
    Result result;
    SqiIterator* vdi = driver().open_iterator(nullptr, dh);
    SqiTableInfo dti = host::table_info("STOCK", table);
    std::vector<SqiQualifier*> pointers;
    // The reference matters: a loop copy would leave the pointers aimed at a variable that is
    // gone. The vector must not grow after this either.
    for (SqiQualifier& q : qualifiers) pointers.push_back(&q);
    result.start = driver().start_query(
        vdi, &dti, nullptr, nullptr, static_cast<std::int32_t>(pointers.size()), pointers.data());
    // A refused start is no failure here. It is passed on in result.start, so that tests of bad
    // qualifiers can use this helper too.
    if (result.start == SQI_SUCCESS) {
        int fetched = 0;
        while ((fetched = driver().fetch(vdi)) == SQI_SUCCESS) {
            result.rows.push_back(fetch_row_of(vdi));
        }
        EXPECT_EQ(fetched, SQI_NO_DATA);
        // The end of a scan has to be stable: fetching past it must neither start over nor report
        // an error.
        EXPECT_EQ(driver().fetch(vdi), SQI_NO_DATA) << "and again after the end";
    }
    driver().close_iterator(vdi);
    return result;
}

// Keeps the order of the rows, unlike sorted_rowids, so the result can be used to check the order
// of a scan.
std::vector<std::int32_t> rowids(const std::vector<Row>& rows) {
    std::vector<std::int32_t> ids;
    for (const Row& row : rows) ids.push_back(row.rowid);
    return ids;
}

// The ROWIDs (host column rowid_column) a query returns, in ascending order.
std::vector<std::int32_t> sorted_rowids(SQIINFO* dh, const char* table, int rowid_column,
                                        std::vector<SqiQualifier> qualifiers) {
    // Does the same steps as run() but reads the ROWID alone, because the tables of the
    // PlainPlanning tests have fewer columns than fetch_row_of expects.
    SqiIterator* vdi = driver().open_iterator(nullptr, dh);
    SqiTableInfo dti = host::table_info("STOCK", table);
    std::vector<SqiQualifier*> pointers;
    for (SqiQualifier& q : qualifiers) pointers.push_back(&q);
    EXPECT_EQ(driver().start_query(vdi, &dti, nullptr, nullptr,
                                   static_cast<std::int32_t>(pointers.size()), pointers.data()),
              SQI_SUCCESS);
    std::vector<std::int32_t> ids;
    std::int32_t id = 0;
    std::int32_t length = 0;
    while (driver().fetch(vdi) == SQI_SUCCESS) {
        EXPECT_EQ(driver().get_data(vdi, rowid_column, 4, &id, 4, &length), SQI_SUCCESS);
        ids.push_back(id);
    }
    driver().close_iterator(vdi);
    // Sorting lets a test name the expected records without knowing whether a key or the physical
    // order delivered them. Duplicates are kept and would show.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Gives each test a new folder with a freshly written MOVE database, so a test that updates or
// deletes rows cannot disturb another one.
class Query : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the bodies can take the loaded
    // driver library and the database for granted.
    void SetUp() override {
        ASSERT_NE(driver().library, nullptr);
        ASSERT_EQ(fixture::write_move_database(folder.path.string(), kRecords, 7), 0);
        // Tests count the diagnostics they cause, so the list has to be empty when the body
        // begins.
        host::clear();
    }
    // The tests vary nothing but FLAGS: 0 for plain planning, 32 for key ranges, 4 | 32 when
    // deletions are physical as well. The result is returned so that the caller can stop its own
    // test with ASSERT_EQ.
    int connect(host::Connection& c, int flags) {
        return c.connect("INI=" + folder.path.string() + ";DATE=0;FLAGS=" + std::to_string(flags));
    }
    // As a fixture member the folder outlives the connections, which are local to the test bodies.
    fixture::TempDir folder;
};

TEST_F(Query, WithoutQualifiersEveryActiveRowInPhysicalOrder) {
    host::Connection c;
    ASSERT_EQ(connect(c, 0), SQI_SUCCESS);
    const Result all = run(c.dh, "MOVE", {});
    ASSERT_EQ(all.start, SQI_SUCCESS);
    // The unsigned 10u makes the right side unsigned like size(): 300 - 30 = 270.
    ASSERT_EQ(all.rows.size(), kRecords - kRecords / 10u) << "MOVE 'N' rows are skipped";
    // Physical order means ascending record numbers, and the ROWID is the record number.
    EXPECT_TRUE(std::is_sorted(all.rows.begin(), all.rows.end(),
                               [](const Row& a, const Row& b) { return a.rowid < b.rowid; }));
    for (const Row& row : all.rows) {
        // The fixture gives the flag "N" for MOVE to the move numbers divisible by ten, so none of
        // them may appear.
        EXPECT_NE(std::stoi(*row.text[kMoveNo - 1]) % 10, 0);
        // An amount has a fixed width: sign, three digits, point and two digits, as in "+000.00".
        EXPECT_EQ(row.text[kAmount - 1]->size(), 7u);
    }
}

// An equality on the ROWID is answered by reading that one record, while other operators fall back
// to a scan. The test checks both ways, and the cases where there is no row to return.
TEST_F(Query, RowidShortcuts) {
    host::Connection c;
    ASSERT_EQ(connect(c, 0), SQI_SUCCESS);
    const std::vector<Row> all = run(c.dh, "MOVE", {}).rows;
    SqiValue id17 = host::int_value(17);
    SqiValue minus = host::int_value(-1);
    // Record 305 lies beyond the last of the 300 records.
    SqiValue none = host::int_value(kRecords + 5);
    SqiQualifier rowid17 = host::qualifier(SQI_ROWID_COLUMN, SQI_OP_EQ, &id17);

    const Result one = run(c.dh, "MOVE", {rowid17});
    ASSERT_EQ(one.rows.size(), 1u);
    EXPECT_EQ(one.rows[0].rowid, 17);

    // All 270 rows come back, those up to 17 included: the driver may return more than was asked
    // for, and the condition is left to the host.
    const Result greater = run(c.dh, "MOVE", {host::qualifier(kRowid, SQI_OP_GT, &id17)});
    EXPECT_EQ(greater.rows.size(), all.size()) << "ROWID > n scans the whole file";

    EXPECT_TRUE(
        run(c.dh, "MOVE", {host::qualifier(SQI_ROWID_COLUMN, SQI_OP_EQ, &none)}).rows.empty())
        << "no such record, no row";
    // A record the table's scan skips (its flag byte "N") is no row by ROWID
    // either: neither the direct read nor SQIFetchRow returns it.
    const std::vector<std::int32_t> shown = rowids(all);
    // Finds the lowest record number missing from the scan. With 270 rows shown it can be 271 at
    // most, so it is still a record that exists in the file.
    std::int32_t hidden = 1;
    while (std::find(shown.begin(), shown.end(), hidden) != shown.end()) ++hidden;
    SqiValue hidden_value = host::int_value(hidden);
    EXPECT_TRUE(run(c.dh, "MOVE", {host::qualifier(SQI_ROWID_COLUMN, SQI_OP_EQ, &hidden_value)})
                    .rows.empty())
        << "record " << hidden;
    SqiIterator* vdi = driver().open_iterator(nullptr, c.dh);
    SqiTableInfo dti = host::table_info("STOCK", "MOVE");
    std::int32_t record = hidden;
    SqiValue address = {};
    // The value holds the address of record, so assigning to record later changes which row
    // by_number names without building a new qualifier.
    address.data.long_value = &record;
    SqiQualifier by_number = host::qualifier(SQI_ROWID_COLUMN, SQI_OP_EQ, &address);
    EXPECT_EQ(driver().fetch_row(vdi, &dti, 1, &by_number, 0, nullptr), SQI_ERROR);
    // The same qualifier now names a visible record, which shows that the error came from the
    // record's flag and not from the way the call is made. It also shows that the iterator still
    // works after a failed read.
    record = shown.front();
    EXPECT_EQ(driver().fetch_row(vdi, &dti, 1, &by_number, 0, nullptr), SQI_SUCCESS);
    // A successful fetch_row makes the record the iterator's current row, so get_data reads from
    // it without a fetch.
    EXPECT_EQ(fetch_row_of(vdi).rowid, shown.front());
    driver().close_iterator(vdi);
    // A negative value turns the shortcut off; the value then has to be a
    // ROWID text, which a negative number is not.
    const Result negative =
        run(c.dh, "MOVE", {host::qualifier(SQI_ROWID_COLUMN, SQI_OP_GT, &minus)});
    EXPECT_EQ(negative.start, SQI_ERROR);
    EXPECT_EQ(host::diagnostics().back().sqlstate, "22003");
}

// Host semantics of a qualifier on a row, for comparing with a full scan.
struct Check {
    int column;
    int op;
    std::string text;  // the value as the column's text
};

// Turns a column's text into a number that sorts like the column. An amount loses its point and
// counts in cents: "-012.34" becomes -1234. A day is year, month and day in digits, so its plain
// integer value already follows the calendar.
long long ordered(int column, const std::string& text) {
    if (column == kAmount) {
        // The sign is taken off and applied last. Both spellings of zero therefore give 0 and
        // compare as equal.
        std::string digits = text.substr(1);
        digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
        return (text[0] == '-' ? -1 : 1) * std::stoll(digits);
    }
    return std::stoll(text);
}

// Decides whether the host would keep a row. Text columns compare by character and the others by
// value, so "0007" equals "7" in QTY.
bool holds(const Check& check, const Row& row) {
    const std::optional<std::string>& field = row.text[static_cast<std::size_t>(check.column - 1)];
    // A NULL satisfies no operator, not even "not equal".
    if (!field) return false;
    int relation = 0;
    // Trailing blanks of the field do not count. The text in the check is not trimmed here, so it
    // must come without them.
    if (check.column == kWhs || check.column == kNote) {
        std::string trimmed = *field;
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        relation = trimmed.compare(check.text);
    } else {
        const long long a = ordered(check.column, *field);
        const long long b = ordered(check.column, check.text);
        relation = a < b ? -1 : a > b ? 1 : 0;
    }
    switch (check.op) {
        case SQI_OP_LT:
            return relation < 0;
        case SQI_OP_GT:
            return relation > 0;
        case SQI_OP_GE:
            return relation >= 0;
        case SQI_OP_LE:
            return relation <= 0;
        case SQI_OP_EQ:
            return relation == 0;
        // Stands for "not equal", but any operator without a case above would end up here as well.
        default:
            return relation != 0;
    }
}

// Plays the host's part: keeps the rows that meet all the conditions. An empty list of conditions
// keeps every row.
std::vector<std::int32_t> matching(const std::vector<Row>& rows, const std::vector<Check>& checks) {
    std::vector<std::int32_t> ids;
    for (const Row& row : rows) {
        if (std::all_of(checks.begin(), checks.end(),
                        [&](const Check& c) { return holds(c, row); })) {
            ids.push_back(row.rowid);
        }
    }
    // Sorted, so that a key scan and a full scan can be compared. A row delivered twice stays in
    // twice and makes the comparison fail.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A qualifier's value record for a column's text, kept alive with its text.
struct Value {
    SqiValue record{};
    std::string text;
};

// Builds the driver's form of a value in place, instead of returning it, so that the addresses
// inside it stay good.
void make_value(int column, const std::string& text, Value* value) {
    // Must come first, as the string branch takes the address of these characters.
    value->text = text;
    SqiValue& v = value->record;
    if (column == kWhs || column == kNote) {
        v = host::string_value(value->text.c_str());
    } else if (column == kQty || column == kMoveNo) {
        v = host::int_value(std::stoi(text));
    } else if (column == kAmount) {
        // A numeric travels as whole cents with a scale of 2. For "-012.34" that is sign 0 and
        // magnitude 1234.
        const long long cents = ordered(kAmount, text);
        // Clears the whole record, so magnitude bytes that the loop does not write are zero.
        v = {};
        v.type = SQI_VALUE_NUMERIC;
        v.data.numeric.scale = 2;
        // A zero counts as positive, even when the text was "-000.00".
        v.data.numeric.sign = cents < 0 ? 0 : 1;
        unsigned long long magnitude = static_cast<unsigned long long>(cents < 0 ? -cents : cents);
        // Least significant byte first: 1234 is 0x04D2, so the bytes are D2, 04 and then zeros.
        for (int i = 0; i < 8; ++i) v.data.numeric.magnitude[i] = (magnitude >> (8 * i)) & 0xFF;
    } else {
        v = {};
        v.type = 9;
        // Splits the eight digits: "20240131" gives 2024, 1 and 31.
        v.data.date = {static_cast<std::int16_t>(std::stoi(text.substr(0, 4))),
                       static_cast<std::uint16_t>(std::stoi(text.substr(4, 2))),
                       static_cast<std::uint16_t>(std::stoi(text.substr(6, 2)))};
    }
}

// Random qualifier sets on every MOVE table, plain and with key ranges: the
// rows a query returns that satisfy its qualifiers are exactly those of a full
// scan that do.
TEST_F(Query, KeyChoicesReturnEveryRowAFullScanWould) {
    // A fixed seed makes a failure repeatable. The generator is shared by all the loops below, so
    // adding or removing a draw changes every later round, and the two FLAGS passes see different
    // qualifier sets.
    std::mt19937 random(11);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int flags : {0, 32}) {
        host::Connection c;
        ASSERT_EQ(connect(c, flags), SQI_SUCCESS);
        for (const char* table : kTables) {
            // The reference: a query with no qualifiers gives the planner nothing to choose a key
            // by.
            const std::vector<Row> all = run(c.dh, table, {}).rows;
            // Needed before the rounds, because they pick a source row by an index up to size() -
            // 1.
            ASSERT_FALSE(all.empty());
            // Counts the rounds in which the driver returned fewer rows than the full scan.
            std::size_t narrowed = 0;
            for (int round = 0; round < 60; ++round) {
                const int count = pick(1, 3);
                std::vector<Check> checks;
                // Given its full size at once, because the qualifiers keep addresses of its
                // elements and growth would move them.
                std::vector<Value> values(static_cast<std::size_t>(count));
                std::vector<SqiQualifier> qualifiers;
                for (int i = 0; i < count; ++i) {
                    const int column = pick(kWhs, kNote);
                    // Mostly equalities on keys' columns, from a real row.
                    const Row& source =
                        all[static_cast<std::size_t>(pick(0, static_cast<int>(all.size()) - 1))];
                    // The dereference relies on the fixture leaving no column of an active row
                    // NULL. The blanks are then taken off because holds() expects a trimmed text.
                    std::string text = *source.text[static_cast<std::size_t>(column - 1)];
                    while (!text.empty() && text.back() == ' ') text.pop_back();
                    // Zero is put in on purpose for about one amount in four, since random rows
                    // would rarely hit it.
                    if (column == kAmount && pick(0, 3) == 0) text = "+000.00";
                    // One draw in three is an equality outright. The rest take any code from
                    // SQI_OP_LT to SQI_OP_NE, equality included, which relies on the codes between
                    // those two being the six comparisons that holds() knows.
                    const int op = pick(0, 2) == 0 ? SQI_OP_EQ : pick(SQI_OP_LT, SQI_OP_NE);
                    checks.push_back({column, op, text});
                    make_value(column, text, &values[static_cast<std::size_t>(i)]);
                    qualifiers.push_back(
                        host::qualifier(column, op, &values[static_cast<std::size_t>(i)].record));
                }
                const Result result = run(c.dh, table, qualifiers);
                ASSERT_EQ(result.start, SQI_SUCCESS);
                const std::vector<std::int32_t> expected = matching(all, checks);
                // Both sides go through the same filter because extra rows from the driver are
                // allowed. A missing or doubled row is what fails.
                ASSERT_EQ(matching(result.rows, checks), expected)
                    << "FLAGS " << flags << " table " << table << " round " << round;
                narrowed += result.rows.size() < all.size() ? 1 : 0;
            }
            if (flags == 32) {
                // Without this the test would also pass if the qualifiers were ignored and each
                // query read the whole table. Plain planning is exempt, as it may rarely find a
                // key to use.
                EXPECT_GT(narrowed, 10u) << table << ": key ranges narrow scans";
            }
        }
    }
}

TEST_F(Query, PlainPlanningChoosesOnlyAFullyFixedMixedKey) {
    host::Connection c;
    ASSERT_EQ(connect(c, 0), SQI_SUCCESS);
    const std::vector<Row> all = run(c.dh, "MOVE", {}).rows;
    // Stays an ordinary bound: even with 150 the driver returns the rows below it too.
    SqiValue number = host::int_value(150);
    // An ascending key is never chosen: the whole file comes back.
    EXPECT_EQ(run(c.dh, "MOVE", {host::qualifier(kMoveNo, SQI_OP_GE, &number)}).rows.size(),
              all.size());

    // WHS and QTY fix every part of BYWHS's index (flag byte and WHS are one
    // part): the scan reads that key, and still returns the MOVE rows whose
    // BYWHS flag is "N".
    const Row& probe = all[5];
    // A named string, so that the characters outlive the queries that use whs_value.
    const std::string whs = *probe.text[kWhs - 1];
    SqiValue whs_value = host::string_value(whs.c_str());
    SqiValue qty_value = host::int_value(std::stoi(*probe.text[kQty - 1]));
    const Result keyed = run(c.dh, "MOVE",
                             {host::qualifier(kWhs, SQI_OP_EQ, &whs_value),
                              host::qualifier(kQty, SQI_OP_EQ, &qty_value)});
    const std::vector<Check> checks = {{kWhs, SQI_OP_EQ, whs},
                                       {kQty, SQI_OP_EQ, *probe.text[kQty - 1]}};
    // Fewer than 27 of the 270 rows: a full scan would have returned them all.
    EXPECT_LT(keyed.rows.size(), all.size() / 10) << "the key was used";
    // A smaller result is right only if no matching row was lost, so the filtered rows must equal
    // those of the full scan.
    EXPECT_EQ(matching(keyed.rows, checks), matching(all, checks));
    EXPECT_NE(std::find(rowids(keyed.rows).begin(), rowids(keyed.rows).end(), probe.rowid),
              rowids(keyed.rows).end());
}

// The Ispec table's scan on the next profile's fully fixed mixed key reads
// both the "N" and the "Y" part of that key: the rows outside the profile
// are rows of the table too.
TEST(PlainPlanning, TheNextProfilesKeyIsReadInBothPhases) {
    fixture::TempDir folder;
    // The fields fill the record without gaps: two flag bytes at 0 and 1, WHS at 2 to 4, QTY at 5
    // to 8 and NO at 9, ten bytes in all.
    fixture::Ispec pair{"PAIR", 10, {}, {}};
    pair.fields = {{"PAIR", 0, 'A', 1},
                   {"BYWHS", 1, 'A', 1},
                   {"WHS", 2, 'A', 3},
                   {"QTY", 5, 'N', 4},
                   {"NO", 9, 'N', 1}};
    // The query below sets WHS and QTY, which are the whole key of BYWHS, whereas the Ispec's own
    // key on NO gets no condition.
    pair.profiles = {{"PAIR", false, {{"NO"}}, {}}, {"BYWHS", true, {{"WHS"}, {"QTY", true}}, {}}};
    const fixture::Database database{"STOCK", {pair}};
    ASSERT_EQ(fixture::write_linc_database(folder.path.string(), {database}), 0);
    const std::string base = fixture::base_name(folder.path.string(), database, pair);
    // Clears the way for build_file_set, which makes the files again from the merged
    // specification. This has to happen before any record is added.
    for (const char* extension : {".idx", ".dat"}) std::filesystem::remove(base + extension);
    ASSERT_EQ(isam::build_file_set(base, fixture::merged_spec(pair)), 0);
    std::vector<std::string> records;
    // Records 1 to 6 come from i = 0 to 5. The first four have WHS "A01", and of these, records 1
    // and 3 have the BYWHS flag "Y" while 2 and 4 have "N". All share QTY 7, so WHS and the flag
    // alone decide the result.
    for (int i = 0; i < 6; ++i) {
        records.push_back(fixture::make_record(pair, {{"PAIR", "Y"},
                                                      {"BYWHS", i % 2 == 0 ? "Y" : "N"},
                                                      {"WHS", i < 4 ? "A01" : "B02"},
                                                      {"QTY", "0007"},
                                                      {"NO", std::to_string(i)}}));
    }
    ASSERT_EQ(fixture::add_records(base, records), 0);

    host::Connection c;
    ASSERT_EQ(c.connect("INI=" + folder.path.string() + ";DATE=0"), SQI_SUCCESS);
    SqiValue whs = host::string_value("A01");
    SqiValue qty = host::int_value(7);
    // The same two conditions run against both tables. The visible columns are WHS, QTY and NO,
    // which makes the ROWID host column 4.
    for (const char* table : {"PAIR", "BYWHS"}) {
        const std::vector<std::int32_t> ids = sorted_rowids(
            c.dh, table, 4,
            {host::qualifier(1, SQI_OP_EQ, &whs), host::qualifier(2, SQI_OP_EQ, &qty)});
        // PAIR must include records 2 and 4 from the "N" part, and BYWHS must leave them out.
        // Records 5 and 6 would show that the key was not narrowed to "A01".
        EXPECT_EQ(ids, (table == std::string("PAIR") ? std::vector<std::int32_t>{1, 2, 3, 4}
                                                     : std::vector<std::int32_t>{1, 3}))
            << table;
    }
}

// Zero in a signed field has several spellings, which the index keeps apart:
// an equality with zero on a fully fixed mixed key finds each of them.
TEST(PlainPlanning, SignedZeroEqualityFindsEverySpellingOfZero) {
    fixture::TempDir folder;
    fixture::Ispec adjs{"ADJS", 9, {}, {}};
    // Laid out like the Ispec of the test above, with a signed field of three characters, ADJ, in
    // place of QTY.
    adjs.fields = {{"ADJS", 0, 'A', 1},
                   {"BYWHS", 1, 'A', 1},
                   {"WHS", 2, 'A', 3},
                   {"ADJ", 5, 'S', 3},
                   {"NO", 8, 'N', 1}};
    adjs.profiles = {{"ADJS", false, {{"NO"}}, {}}, {"BYWHS", true, {{"WHS"}, {"ADJ", true}}, {}}};
    const fixture::Database database{"STOCK", {adjs}};
    ASSERT_EQ(fixture::write_linc_database(folder.path.string(), {database}), 0);
    const std::string base = fixture::base_name(folder.path.string(), database, adjs);
    for (const char* extension : {".idx", ".dat"}) std::filesystem::remove(base + extension);
    ASSERT_EQ(isam::build_file_set(base, fixture::merged_spec(adjs)), 0);
    std::vector<std::string> records;
    // Records 1, 2, 3 and 5 hold zero as "+00", "-00" and " 00", with "-00" twice so that
    // duplicates of one spelling are covered. Record 4, "+05", is the one that is not zero.
    const char* const spellings[] = {"+00", "-00", " 00", "+05", "-00"};
    for (int i = 0; i < 5; ++i) {
        records.push_back(fixture::make_record(adjs, {{"ADJS", "Y"},
                                                      {"BYWHS", "Y"},
                                                      {"WHS", "W2"},
                                                      {"ADJ", spellings[i]},
                                                      {"NO", std::to_string(i)}}));
    }
    ASSERT_EQ(fixture::add_records(base, records), 0);

    host::Connection c;
    ASSERT_EQ(c.connect("INI=" + folder.path.string() + ";DATE=0"), SQI_SUCCESS);
    SqiValue whs = host::string_value("W2");
    // The host passes a plain integer 0, which says nothing of the spelling. A lookup of one
    // spelling alone would miss some of the records.
    SqiValue zero = host::int_value(0);
    for (const char* table : {"ADJS", "BYWHS"}) {
        const std::vector<std::int32_t> ids = sorted_rowids(
            c.dh, table, 4,
            {host::qualifier(1, SQI_OP_EQ, &whs), host::qualifier(2, SQI_OP_EQ, &zero)});
        // Looks for missing rows only: if record 4 came back as well, the test would still pass,
        // since extra rows are the host's to drop.
        for (std::int32_t zero_row : {1, 2, 3, 5}) {
            EXPECT_NE(std::find(ids.begin(), ids.end(), zero_row), ids.end())
                << table << " misses record " << zero_row;
        }
    }
}

TEST_F(Query, KeyRangesReadInKeyOrderFromTheStart) {
    host::Connection c;
    ASSERT_EQ(connect(c, 32), SQI_SUCCESS);
    // 250 is itself a multiple of ten, so the first visible row at or above the bound is 251.
    SqiValue low = host::int_value(250);
    const Result from = run(c.dh, "MOVE", {host::qualifier(kMoveNo, SQI_OP_GE, &low)});
    ASSERT_FALSE(from.rows.empty());
    EXPECT_EQ(std::stoi(*from.rows.front().text[kMoveNo - 1]), 251) << "250 is an 'N' row";
    std::vector<int> numbers;
    for (const Row& row : from.rows) numbers.push_back(std::stoi(*row.text[kMoveNo - 1]));
    // With a key range the rows follow MOVENO, not their place in the file.
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    // The range has no upper bound and must run to the end of the key: 299, which is not a
    // multiple of ten and so is visible.
    EXPECT_EQ(numbers.back(), kRecords - 1);

    // BYQTY's key is descending: QTY < 100 starts below 100 and goes down.
    SqiValue hundred = host::int_value(100);
    const Result below = run(c.dh, "BYQTY", {host::qualifier(kQty, SQI_OP_LT, &hundred)});
    ASSERT_FALSE(below.rows.empty());
    std::vector<int> quantities;
    for (const Row& row : below.rows) quantities.push_back(std::stoi(*row.text[kQty - 1]));
    // Ascending when read backwards means descending as fetched.
    EXPECT_TRUE(std::is_sorted(quantities.rbegin(), quantities.rend()));
    // The first quantity is the largest, so with the order checked this one comparison covers all
    // the rows.
    EXPECT_LT(quantities.front(), 100);
}

TEST_F(Query, HiddenMaintColumnDoesNotFilterRows) {
    // MAINT is a field of CUSTOMER in the sample database; with FLAGS bit 2
    // it is hidden and its "D" rows still come back.
    fixture::TempDir sample;
    std::vector<fixture::Database> databases = fixture::sample_databases();
    ASSERT_EQ(fixture::write_linc_database(sample.path.string(), databases), 0);
    // A reference into databases, which therefore has to stay unchanged until the records are
    // written.
    const fixture::Ispec& customer = databases[0].ispecs[0];
    ASSERT_EQ(fixture::add_records(
                  fixture::base_name(sample.path.string(), databases[0], customer),
                  {fixture::make_record(customer,
                                        {{"CUSTOMER", "Y"}, {"CUSTNO", "000001"}, {"MAINT", "D"}}),
                   fixture::make_record(
                       customer, {{"CUSTOMER", "Y"}, {"CUSTNO", "000002"}, {"MAINT", " "}})}),
              0);
    host::Connection c;
    ASSERT_EQ(c.connect("INI=" + sample.path.string() + ";DATE=0;FLAGS=2"), SQI_SUCCESS);
    SqiIterator* vdi = driver().open_iterator(nullptr, c.dh);
    SqiTableInfo dti = host::table_info("SALES", "CUSTOMER");
    SqiValue one = host::int_value(1);
    SqiQualifier q = host::qualifier(1, SQI_OP_GE, &one);
    SqiQualifier* qualifiers[] = {&q};
    ASSERT_EQ(driver().start_query(vdi, &dti, nullptr, nullptr, 1, qualifiers), SQI_SUCCESS);
    int rows = 0;
    while (driver().fetch(vdi) == SQI_SUCCESS) ++rows;
    // The two records differ in MAINT, so a count of 1 would mean that the hidden column had taken
    // a row out.
    EXPECT_EQ(rows, 2);
    driver().close_iterator(vdi);
}

TEST_F(Query, GetDataConvertsCutsPiecesAndRefusesBadColumns) {
    host::Connection c;
    ASSERT_EQ(connect(c, 0), SQI_SUCCESS);
    // The handle is a mere marker: the test compares it with the one in the diagnostics and never
    // follows it.
    SqiIterator* vdi = driver().open_iterator(reinterpret_cast<SqiHostHandle>(0x77), c.dh);
    SqiTableInfo dti = host::table_info("STOCK", "MOVE");
    SqiValue id = host::int_value(3);
    SqiQualifier q = host::qualifier(SQI_ROWID_COLUMN, SQI_OP_EQ, &id);
    SqiQualifier* qualifiers[] = {&q};
    ASSERT_EQ(driver().start_query(vdi, &dti, nullptr, nullptr, 1, qualifiers), SQI_SUCCESS);
    ASSERT_EQ(driver().fetch(vdi), SQI_SUCCESS);

    std::int32_t length = 0;
    std::int32_t number = 0;
    ASSERT_EQ(driver().get_data(vdi, kMoveNo, 4, &number, 4, &length), SQI_SUCCESS);
    EXPECT_EQ(length, 4);
    // Reads the day to its end. The piecewise read below uses the same column next and must begin
    // at the first character again.
    const std::string day = *text_of(vdi, kDay);
    // The date, piece by piece into a 4-byte buffer: three characters a call.
    std::string pieces;
    // Room for three characters and the terminator, which the += below needs to find the end of
    // the piece.
    char part[4];
    int result = SQI_SUCCESS_WITH_INFO;
    // An eight-digit date takes three calls, with pieces of 3, 3 and 2 characters. The limit of
    // five keeps a driver that never reports the end from looping forever; the check after the
    // loop then fails.
    for (int call = 0; call < 5 && result == SQI_SUCCESS_WITH_INFO; ++call) {
        result = driver().get_data(vdi, kDay, SQI_TYPE_CHAR, part, sizeof part, &length);
        pieces += part;
    }
    EXPECT_EQ(result, SQI_SUCCESS);
    EXPECT_EQ(pieces, day);
    // Another column starts afresh, and so does the first after it.
    EXPECT_EQ(text_of(vdi, kWhs)->size(), 3u);
    EXPECT_EQ(text_of(vdi, kDay), day);

    // The three bad columns must leave exactly three diagnostics, so earlier ones are removed.
    host::clear();
    // Valid columns are 1 to 7 here, so 0 and 8 lie just outside the range at either end.
    for (int bad : {0, kRowid + 1, -5}) {
        EXPECT_EQ(driver().get_data(vdi, bad, SQI_TYPE_CHAR, part, sizeof part, &length),
                  SQI_ERROR);
    }
    ASSERT_EQ(host::diagnostics().size(), 3u);
    EXPECT_EQ(host::diagnostics()[0].sqlstate, "07009");
    EXPECT_EQ(host::diagnostics()[0].message, "Invalid descriptor index");
    // Errors must carry the handle given to open_iterator, so that the host can tell which
    // statement failed.
    EXPECT_EQ(host::diagnostics()[0].handle, reinterpret_cast<SqiHostHandle>(0x77));
    EXPECT_EQ(driver().fetch(vdi), SQI_NO_DATA) << "a direct ROWID read is one row";
    driver().close_iterator(vdi);
}

TEST_F(Query, BadQualifiersAreReportedNotRead) {
    host::Connection c;
    ASSERT_EQ(connect(c, 0), SQI_SUCCESS);
    SqiIterator* vdi = driver().open_iterator(nullptr, c.dh);
    SqiTableInfo dti = host::table_info("STOCK", "MOVE");
    SqiValue text = host::string_value("TOO LONG");
    SqiValue odd{};
    odd.type = 77;
    // Four ways to refuse a qualifier, each with its own SQLSTATE: column 8 where the last is 7, a
    // missing value, eight characters for the three of WHS, and a value type the driver does not
    // know.
    const struct {
        SqiQualifier q;
        const char* sqlstate;
    } cases[] = {
        {host::qualifier(kNote + 2, SQI_OP_EQ, &text), "07009"},
        {host::qualifier(kWhs, SQI_OP_EQ, nullptr), "HY009"},
        {host::qualifier(kWhs, SQI_OP_EQ, &text), "22001"},
        {host::qualifier(kQty, SQI_OP_EQ, &odd), "HY003"},
    };
    for (const auto& test : cases) {
        host::clear();
        // The table of cases is const, while the call takes pointers to qualifiers that are not.
        SqiQualifier q = test.q;
        SqiQualifier* qualifiers[] = {&q};
        EXPECT_EQ(driver().start_query(vdi, &dti, nullptr, nullptr, 1, qualifiers), SQI_ERROR);
        // Exactly one diagnostic: a refused start must not report the same problem twice.
        ASSERT_EQ(host::diagnostics().size(), 1u) << test.sqlstate;
        EXPECT_EQ(host::diagnostics()[0].sqlstate, test.sqlstate);
        // Brings the iterator back to a state in which it can be started again, as the next case
        // and the query after the loop use it too.
        driver().reset_iterator(vdi);
    }
    // An unknown operator is carried along and matches no rule.
    SqiValue qty = host::int_value(5);
    SqiQualifier q = host::qualifier(kQty, 42, &qty);
    SqiQualifier* qualifiers[] = {&q};
    ASSERT_EQ(driver().start_query(vdi, &dti, nullptr, nullptr, 1, qualifiers), SQI_SUCCESS);
    int rows = 0;
    while (driver().fetch(vdi) == SQI_SUCCESS) ++rows;
    // All 270 rows: the condition narrows nothing, and it is not an error either.
    EXPECT_EQ(rows, kRecords - kRecords / 10);
    driver().close_iterator(vdi);
}

TEST_F(Query, FetchRowRereadsOneRecordOrReportsWhy) {
    host::Connection c;
    ASSERT_EQ(connect(c, 0), SQI_SUCCESS);
    SqiIterator* vdi = driver().open_iterator(nullptr, c.dh);
    SqiTableInfo dti = host::table_info("STOCK", "MOVE");
    std::int32_t record = 42;
    SqiValue value{};
    // fetch_row finds the record number through this pointer, so the later assignment to record
    // redirects q as well.
    value.data.long_value = &record;
    SqiQualifier q = host::qualifier(SQI_ROWID_COLUMN, SQI_OP_EQ, &value);
    ASSERT_EQ(driver().fetch_row(vdi, &dti, 1, &q, 0, nullptr), SQI_SUCCESS);
    EXPECT_EQ(fetch_row_of(vdi).rowid, 42);
    // A second read of the same row gives its values again: get_data does not use them up.
    EXPECT_EQ(fetch_row_of(vdi).text[kWhs - 1]->size(), 3u);

    // Record 301 is one past the end of the file.
    record = kRecords + 1;
    host::clear();
    EXPECT_EQ(driver().fetch_row(vdi, &dti, 1, &q, 0, nullptr), SQI_ERROR);
    ASSERT_EQ(host::diagnostics().size(), 1u);
    EXPECT_EQ(host::diagnostics()[0].message, "Read failed : ISAM error 111");
    driver().close_iterator(vdi);
}

TEST_F(Query, IteratorsOutliveAReconnectAndClose) {
    // Held in an optional so that the connection can be destroyed in the middle of the test, while
    // the iterator is still in use.
    std::optional<host::Connection> c(std::in_place);
    ASSERT_EQ(connect(*c, 0), SQI_SUCCESS);
    SqiIterator* vdi = driver().open_iterator(nullptr, c->dh);
    SqiTableInfo dti = host::table_info("STOCK", "BYWHS");
    // No qualifiers: a count of zero goes with a null array.
    ASSERT_EQ(driver().start_query(vdi, &dti, nullptr, nullptr, 0, nullptr), SQI_SUCCESS);
    ASSERT_EQ(driver().fetch(vdi), SQI_SUCCESS);
    ASSERT_EQ(connect(*c, 0), SQI_SUCCESS) << "a second connect replaces the database list";
    // The scan goes on with the files it was started on, although the connection now has a new
    // database list.
    ASSERT_EQ(driver().fetch(vdi), SQI_SUCCESS);
    EXPECT_EQ(text_of(vdi, kWhs)->size(), 3u);
    c.reset();  // disconnect and close with the iterator still open
    // Two rows were fetched before the connection went away. A count above 2 therefore proves that
    // at least one more came after it.
    int rows = 2;
    while (driver().fetch(vdi) == SQI_SUCCESS) ++rows;
    EXPECT_GT(rows, 2);
    driver().close_iterator(vdi);
}

}  // namespace

// A scan reads ahead; another iterator using the same table between its
// fetches (a ROWID lookup, a second scan, a re-read by record number) moves
// the file's position, and the scan still returns every row once, in order.
TEST_F(Query, ScanReadAheadSurvivesOtherCallsOnTheFileBetweenFetches) {
    host::Connection c;
    ASSERT_EQ(connect(c, 0), SQI_SUCCESS);
    // Taken from an undisturbed scan before the real one begins, in the order the scan delivers.
    const std::vector<std::int32_t> expected = rowids(run(c.dh, "MOVE", {}).rows);
    // Enough rows for both kinds of interruption below to happen several times.
    ASSERT_GT(expected.size(), 200u);
    SqiTableInfo dti = host::table_info("STOCK", "MOVE");
    SqiIterator* vdi = driver().open_iterator(nullptr, c.dh);
    ASSERT_EQ(driver().start_query(vdi, &dti, nullptr, nullptr, 0, nullptr), SQI_SUCCESS);
    std::vector<std::int32_t> fetched;
    while (driver().fetch(vdi) == SQI_SUCCESS) {
        fetched.push_back(fetch_row_of(vdi).rowid);
        // After rows 10, 60, 110 and so on, a lookup of the last row moves the file's position far
        // ahead of the scan.
        if (fetched.size() % 50 == 10) {
            SqiValue one = host::int_value(expected.back());
            EXPECT_EQ(
                run(c.dh, "MOVE", {host::qualifier(SQI_ROWID_COLUMN, SQI_OP_EQ, &one)}).rows.size(),
                1u);
        }
        // After rows 30, 80, 130 and so on, a complete second scan leaves the position at the end
        // of the file, where a scan that relied on it would stop.
        if (fetched.size() % 50 == 30) {
            EXPECT_EQ(run(c.dh, "MOVE", {}).rows.size(), expected.size());
        }
    }
    driver().close_iterator(vdi);
    // Compares order and content at once, so a lost, repeated or misplaced row fails.
    EXPECT_EQ(fetched, expected);
}

// The same through the scanning iterator itself, in record order (read
// ahead in batches) and in key order: a re-read by record number, an update
// and a delete of the row just returned, and the delete of a row further on,
// between fetches. The scan goes on in its own order from where it was and
// returns every row that is still there once.
TEST_F(Query, ScanGoesOnThroughRereadsAndChangesMadeOnItsOwnIterator) {
    // A failed ASSERT inside the lambda leaves the lambda only, so the second pass below runs even
    // if the first one breaks off.
    auto scan_through_own_changes = [&](bool key_order) {
        host::Connection c;
        constexpr int kPhysicalDeletionAndKeyRanges = 4 | 32;
        ASSERT_EQ(connect(c, kPhysicalDeletionAndKeyRanges), SQI_SUCCESS);
        // The bound excludes no visible row, as move number 0 is a multiple of ten. Its purpose is
        // to make the driver read by the MOVENO key.
        SqiValue low = host::int_value(1);
        SqiQualifier from = host::qualifier(kMoveNo, SQI_OP_GE, &low);
        std::vector<SqiQualifier> conditions;
        if (key_order) conditions.push_back(from);
        // The rows the scan is expected to return, in its order. It shrinks whenever a row is
        // deleted before the scan has reached it.
        std::vector<std::int32_t> remaining = rowids(run(c.dh, "MOVE", conditions).rows);
        ASSERT_GT(remaining.size(), 150u) << "several batches of read-ahead";
        // Makes sure that the two passes differ: if the move numbers followed the record numbers,
        // the key pass would prove nothing beyond the physical one.
        ASSERT_EQ(std::is_sorted(remaining.begin(), remaining.end()), !key_order) << "MOVENO order";

        SqiTableInfo dti = host::table_info("STOCK", "MOVE");
        SqiIterator* vdi = driver().open_iterator(nullptr, c.dh);
        SqiQualifier* qualifiers[] = {&from};
        ASSERT_EQ(driver().start_query(vdi, &dti, nullptr, nullptr, key_order ? 1 : 0,
                                       key_order ? qualifiers : nullptr),
                  SQI_SUCCESS);
        // The qualifier row reads its record number from here through address, so each call below
        // just sets target first.
        std::int32_t target = 0;
        SqiValue address = {};
        address.data.long_value = &target;
        SqiQualifier row = host::qualifier(SQI_ROWID_COLUMN, SQI_OP_EQ, &address);
        SqiColumnInfo note = {};
        std::snprintf(note.column, sizeof note.column, "NOTE");
        SqiValue new_note = host::string_value("ZZ");
        SqiQualifier set_note = host::qualifier(kNote, SQI_OP_EQ, &new_note);
        // The column to change is named through its column info, as well as by its number.
        set_note.column_info = &note;
        std::vector<std::int32_t> fetched;
        while (driver().fetch(vdi) == SQI_SUCCESS) {
            fetched.push_back(fetch_row_of(vdi).rowid);
            // The position of the current row in fetched and also in remaining, as long as the
            // scan has gone as expected.
            const std::size_t at = fetched.size() - 1;
            std::int32_t changed = -1;
            // A cycle of four fetches: update the current row, re-read one ahead, delete one
            // ahead, delete the current row. Starting at index 0, the re-read at index 1 takes row
            // 4, and the delete at index 2 removes that same row 4.
            switch (fetched.size() % 4) {
                case 0:
                    // The row was already returned, so it stays in remaining although it is
                    // deleted now.
                    target = fetched.back();
                    EXPECT_EQ(driver().delete_row(vdi, &dti, 1, &row, &changed), SQI_SUCCESS);
                    EXPECT_EQ(changed, 1);
                    break;
                case 1:
                    target = fetched.back();
                    EXPECT_EQ(driver().update_row(vdi, &dti, 1, &row, 1, &set_note, &changed),
                              SQI_SUCCESS);
                    EXPECT_EQ(changed, 1);
                    break;
                case 2:
                    // Near the end there is no row that far on, and the step is left out.
                    if (at + 3 >= remaining.size()) break;
                    target = remaining[at + 3];
                    EXPECT_EQ(driver().fetch_row(vdi, &dti, 1, &row, 0, nullptr), SQI_SUCCESS);
                    // The re-read replaces the iterator's current row for a moment; the next fetch
                    // must still continue from the scan's own place.
                    EXPECT_EQ(fetch_row_of(vdi).rowid, target);
                    break;
                default:
                    if (at + 2 >= remaining.size()) break;
                    target = remaining[at + 2];
                    EXPECT_EQ(driver().delete_row(vdi, &dti, 1, &row, &changed), SQI_SUCCESS);
                    EXPECT_EQ(changed, 1);
                    // Removes an entry beyond the current index, so the entries already matched
                    // against fetched keep their places.
                    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(at + 2));
                    break;
            }
        }
        driver().close_iterator(vdi);
        EXPECT_EQ(fetched, remaining);
    };
    scan_through_own_changes(false);
    // Works on what the first pass left behind. Out of every five rows four are returned and one
    // is deleted ahead, and one of the four is deleted as well, so 270 rows become 162, still
    // above the 150 asked for.
    scan_through_own_changes(true);
}
