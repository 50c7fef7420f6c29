// The orvo module through SQLite over a small LINC database: what SQL sees of
// tables, rows, keys, changes and the catalog. Tests that need driver exports
// still missing from liborvosqi.so skip, naming the export's refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/register.h"
#include "host/returning.h"
#include "isam/ischeck.h"
#include "tests/fixture/files.h"
#include "tests/fixture/linc.h"

namespace {

// The fields hold text as the file's record takes it, not as SQL shows it: "-00003.25" reads back
// as -3.25 and "20231231" as 2023-12-31. Eight blanks in opened mean no date and read as NULL.
struct Customer {
    const char* custno;
    const char* name;
    const char* city;
    const char* balance;
    const char* opened;
};

// Order matters: the records are added in this order and get rowids 1 to 4, which here equal the
// CUSTNO values. The rows bring a negative balance, a zero, a blank date and two customers in one
// city. Many expected results below are worked out from these values, so changing one changes them
// too.
constexpr Customer kCustomers[] = {
    {"000001", "Avery", "LONDON", "+00012.50", "20240105"},
    {"000002", "Blake", "PARIS", "-00003.25", "20231231"},
    {"000003", "Casey", "LONDON", "+00000.00", "        "},
    {"000004", "Drew", "OSLO", "+00100.10", "19991231"},
};

// The three Y/N fields say which table or view shows the record. LONDON is worked out from the
// city here, so flag and city agree for these rows; nothing in the file forces that, and
// RowidReachesOnlyRowsAScanReturns writes records where they differ.
std::string customer_record(const fixture::Ispec& ispec, const Customer& c) {
    const bool london = std::string(c.city) == "LONDON";
    return fixture::make_record(ispec, {{"CUSTOMER", "Y"},
                                        {"BYCITY", "Y"},
                                        {"LONDON", london ? "Y" : "N"},
                                        {"CUSTNO", c.custno},
                                        {"NAME", c.name},
                                        {"CITY", c.city},
                                        {"BALANCE", c.balance},
                                        {"OPENED", c.opened},
                                        {"MAINT", "A"}});
}

// Each test gets its own folder of files, its own in-memory SQLite connection and a freshly
// registered module, so changes in one test cannot reach another. No virtual table exists after
// SetUp: a test makes the ones it needs with create() or orvo_attach.
class Host : public ::testing::Test {
protected:
    void SetUp() override {
        databases = fixture::sample_databases();
        // The files must exist before add_records can fill them. The ASSERTs end SetUp at the
        // first failure, and TearDown still runs, which is fine with null handles because
        // sqlite3_close does nothing with them.
        ASSERT_EQ(fixture::write_linc_database(folder.path.string(), databases), 0);
        const fixture::Database& sales = databases[0];
        std::vector<std::string> customers;
        for (const Customer& c : kCustomers)
            customers.push_back(customer_record(sales.ispecs[0], c));
        ASSERT_EQ(fixture::add_records(base("SALES", 0), customers), 0);
        const fixture::Ispec& orders = sales.ispecs[1];
        // Order 10 belongs to customer 1 and names BOLT, order 11 to customer 4 and names NUT.
        // Both item codes exist in STOCK below, so the join across the two databases finds a
        // partner for each order.
        ASSERT_EQ(fixture::add_records(base("SALES", 1),
                                       {fixture::make_record(orders, {{"ORDERS", "Y"},
                                                                      {"ORDERNO", "00000010"},
                                                                      {"CUSTNO", "000001"},
                                                                      {"ITEM", "BOLT"}}),
                                        fixture::make_record(orders, {{"ORDERS", "Y"},
                                                                      {"ORDERNO", "00000011"},
                                                                      {"CUSTNO", "000004"},
                                                                      {"ITEM", "NUT"}})}),
                  0);
        const fixture::Ispec& item = databases[1].ispecs[0];
        ASSERT_EQ(fixture::add_records(base("STOCK", 0),
                                       {fixture::make_record(item, {{"ITEM", "Y"},
                                                                    {"CODE", "BOLT"},
                                                                    {"DESCR", "Hex bolt M8"},
                                                                    {"PRICE", "+00000.35"}}),
                                        fixture::make_record(item, {{"ITEM", "Y"},
                                                                    {"CODE", "NUT"},
                                                                    {"DESCR", "Hex nut M8"},
                                                                    {"PRICE", "+00000.10"}})}),
                  0);
        // Kept as a member because create(), open_other() and the catalog queries all paste it
        // into their SQL. A test may change it before its next create(), as the code page and
        // physical deletion tests do.
        connection = "INI=" + folder.path.string() + ";DATE=0;FLAGS=32";
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        ASSERT_EQ(host::register_host(db, std::make_shared<host::Registry>()), SQLITE_OK);
    }

    // A test that closes other_db early must set it to null, or it would be closed a second time
    // here.
    void TearDown() override {
        sqlite3_close(other_db);
        sqlite3_close(db);
    }

    // A second SQLite connection with its own driver handle and the table c
    // of SALES.CUSTOMER, as another program would have; null when it fails.
    sqlite3* open_other() {
        // The handle goes straight into the member, so TearDown closes it even when a later step
        // here fails. The new Registry is what keeps this connection's driver state apart from
        // that of db.
        if (sqlite3_open(":memory:", &other_db) != SQLITE_OK ||
            host::register_host(other_db, std::make_shared<host::Registry>()) != SQLITE_OK) {
            return nullptr;
        }
        const std::string table =
            "CREATE VIRTUAL TABLE c USING orvo('" + connection + "', 'SALES', 'CUSTOMER')";
        if (sqlite3_exec(other_db, table.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return nullptr;
        return other_db;
    }

    // The path of one ispec's file, without which the tests could neither add raw records nor
    // check the file itself. The index counts within that database: base("SALES", 1) is ORDERS. An
    // unknown database name gives an empty string.
    std::string base(const std::string& database, std::size_t ispec) const {
        for (const fixture::Database& d : databases) {
            if (d.name == database)
                return fixture::base_name(folder.path.string(), d, d.ispecs[ispec]);
        }
        return {};
    }

    // Runs sql; the rows as "a|b" lines, or "error: message".
    std::vector<std::string> query(const std::string& sql) {
        // An empty result means the statement succeeded and gave no rows, which is why the tests
        // check INSERT, UPDATE, DELETE and BEGIN with empty(). Only the first statement in sql is
        // run, since the tail pointer is not asked for.
        std::vector<std::string> rows;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            // unused
            return {"error: " + std::string(sqlite3_errmsg(db))};
        }
        int rc;
        // Steps to the end even for statements that give no rows, because the change itself
        // happens in sqlite3_step.
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                // A NULL column has no text pointer and is written as the word NULL, so
                // "Emery|NULL|A" in an expected result means that CITY was NULL.
                row += (i ? "|" : "") + std::string(text ? text : "NULL");
            }
            rows.push_back(row);
        }
        // Rows gathered before a failure are dropped, so that an error is a single line and cannot
        // pass for a short result.
        if (rc != SQLITE_DONE) rows = {"error: " + std::string(sqlite3_errmsg(db))};
        sqlite3_finalize(st);
        return rows;
    }

    std::string create(const std::string& name, const std::string& schema,
                       const std::string& table) {
        // Gives "" on success, as CREATE gives no rows, else the error line. The names are pasted
        // in without quoting, so they must not hold a quote.
        const auto rows = query("CREATE VIRTUAL TABLE " + name + " USING orvo('" + connection +
                                "', '" + schema + "', '" + table + "')");
        return rows.empty() ? "" : rows.front();
    }

    // The rows of SELECT columns FROM table WHERE where, sorted.
    std::vector<std::string> sorted(const std::string& columns, const std::string& table,
                                    const std::string& where) {
        // The order is that of text, where "10" comes before "2". That does no harm as long as
        // both sides of a comparison are sorted in the same way.
        auto rows = query("SELECT " + columns + " FROM " + table + " WHERE " + where);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // True when the driver refused an export the statement needs.
    static bool refused(const std::vector<std::string>& rows) {
        // IM001 is the ODBC state for a function the driver does not support. Since query() puts
        // an error on a single line, a result of several rows is never taken for a refusal.
        return rows.size() == 1 && rows[0].find("IM001") != std::string::npos;
    }

    // databases[0] is SALES, with CUSTOMER's record layout as ispecs[0] and that of ORDERS as
    // ispecs[1]; databases[1] is STOCK. The tests use these positions directly.
    fixture::TempDir folder;
    std::vector<fixture::Database> databases;
    std::string connection;
    sqlite3* db = nullptr;
    sqlite3* other_db = nullptr;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test body. The argument is evaluated twice, so pass a variable and not a call to
// query().
#define SKIP_WHILE_REFUSED(rows) \
    if (refused(rows)) GTEST_SKIP() << "waiting on the driver: " << (rows)[0]

// The long query lists only disagreements, so an empty result is a pass. The LEFT JOIN keeps a
// declared column that the catalog lacks, whose TYPE_NAME is then NULL. For the others the
// declared type is rebuilt from the catalog's parts: VARCHAR with size 20 must give VARCHAR(20),
// NUMERIC with 7 and 2 must give NUMERIC(7,2).
TEST_F(Host, TablesTakeTheDriversColumns) {
    ASSERT_EQ(create("c", "SALES", "CUSTOMER"), "");
    EXPECT_EQ(
        query("SELECT name, type FROM pragma_table_info('c')"),
        (std::vector<std::string>{"CUSTNO|INTEGER", "NAME|VARCHAR(20)", "CITY|VARCHAR(10)",
                                  "BALANCE|NUMERIC(7,2)", "OPENED|DATE", "MAINT|VARCHAR(1)"}));
    // The column catalog says what the table declares, and that no column
    // takes NULL (the driver refuses it on insert and update).
    EXPECT_EQ(
        query("SELECT p.name FROM pragma_table_info('c') p LEFT JOIN orvo_columns('" + connection +
              "', 'SALES', 'CUSTOMER') o ON o.COLUMN_NAME = p.name WHERE o.TYPE_NAME IS NULL OR "
              "p.type <> o.TYPE_NAME || CASE WHEN o.TYPE_NAME = 'VARCHAR' THEN '(' || "
              "o.COLUMN_SIZE || ')' WHEN o.TYPE_NAME = 'NUMERIC' THEN '(' || o.COLUMN_SIZE || ',' "
              "|| o.DECIMAL_DIGITS || ')' ELSE '' END OR o.NULLABLE <> 0 OR o.IS_NULLABLE <> 'NO'"),
        std::vector<std::string>{});
    // In ODBC's numbers, 91 is the date type, 9 the general datetime type and 1 its date subcode.
    // The size 10 is the length of a date such as 2024-01-05.
    EXPECT_EQ(query("SELECT DATA_TYPE, SQL_DATA_TYPE, SQL_DATETIME_SUB, COLUMN_SIZE FROM "
                    "orvo_columns('" +
                    connection + "', 'SALES', 'CUSTOMER') WHERE COLUMN_NAME = 'OPENED'"),
              std::vector<std::string>{"91|9|1|10"});
}

TEST_F(Host, BadDefinitionsSayWhy) {
    // In order: a table the database does not have, a folder that does not exist, text that is no
    // KEY=value string, and a missing third argument.
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"'" + connection + "', 'SALES', 'NOPE'", "no table or view SALES.NOPE"},
        {"'INI=" + folder.file("missing") + "', 'SALES', 'CUSTOMER'", "INI file missing or locked"},
        {"'not a connection string', 'SALES', 'CUSTOMER'", "malformed connection string"},
        {"'" + connection + "', 'SALES'", "usage: CREATE VIRTUAL TABLE"},
    };
    for (const auto& c : cases) {
        // The same name t serves for each case because a failed CREATE leaves no table behind.
        const auto rows = query("CREATE VIRTUAL TABLE t USING orvo(" + c.args + ")");
        ASSERT_EQ(rows.size(), 1u) << c.args;
        EXPECT_NE(rows[0].find(c.message), std::string::npos) << rows[0];
    }
}

TEST_F(Host, CreatingInsideATransactionCommits) {
    // SQLite commits a table created in a transaction without having begun it.
    EXPECT_TRUE(query("BEGIN").empty());
    ASSERT_EQ(create("c", "SALES", "CUSTOMER"), "");
    EXPECT_TRUE(query("COMMIT").empty());
}

TEST_F(Host, ScansReturnEveryColumnTyped) {
    ASSERT_EQ(create("c", "SALES", "CUSTOMER"), "");
    // typeof shows the storage class and not just the printed text: "+00012.50" must arrive as the
    // real 12.5 and "000001" as the integer 1. Casey's zero balance stays 0.0, while the blank
    // date becomes NULL.
    const auto rows = query(
        "SELECT rowid, CUSTNO, typeof(CUSTNO), NAME, CITY, BALANCE, typeof(BALANCE), OPENED FROM c "
        "ORDER BY rowid");
    SKIP_WHILE_REFUSED(rows);
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "1|1|integer|Avery|LONDON|12.5|real|2024-01-05",
                        "2|2|integer|Blake|PARIS|-3.25|real|2023-12-31",
                        "3|3|integer|Casey|LONDON|0.0|real|NULL",
                        "4|4|integer|Drew|OSLO|100.1|real|1999-12-31",
                    }));
}

TEST_F(Host, KeyAndRowidLookupsFindTheirRows) {
    ASSERT_EQ(create("c", "SALES", "CUSTOMER"), "");
    // The odd bounds matter most. No integer key equals 2.5, yet CUSTNO < 2.5 must still give 1
    // and 2. 1234567 has more digits than the six of the field. 'LONDON ' with a blank sorts after
    // the stored LONDON, so only OSLO and PARIS are greater. Rowids 99 and -1 lie outside 1 to 4
    // and find nothing without an error.
    const struct {
        const char* where;
        std::vector<std::string> names;
    } cases[] = {
        {"CUSTNO = 3", {"Casey"}},
        {"CUSTNO > 2", {"Casey", "Drew"}},
        {"CUSTNO <= 2", {"Avery", "Blake"}},
        {"CUSTNO != 2", {"Avery", "Casey", "Drew"}},
        {"CUSTNO = 2.5", {}},
        {"CUSTNO < 2.5", {"Avery", "Blake"}},
        {"CUSTNO = 1234567", {}},
        {"CITY = 'LONDON'", {"Avery", "Casey"}},
        {"CITY > 'LONDON '", {"Drew", "Blake"}},
        {"NAME = 'a name far longer than the twenty characters of the field'", {}},
        {"OPENED = '2023-12-31'", {"Blake"}},
        {"rowid = 2", {"Blake"}},
        {"rowid > 2", {"Casey", "Drew"}},
        {"rowid = 99", {}},
        {"rowid = -1", {}},
    };
    for (const auto& c : cases) {
        // ORDER BY gives the module a sort to deal with beside the condition, but its outcome is
        // not compared.
        const auto rows =
            query(std::string("SELECT NAME FROM c WHERE ") + c.where + " ORDER BY CITY, NAME");
        SKIP_WHILE_REFUSED(rows);
        // Both lists are sorted, so a case checks which rows are found and may list its names in
        // any order.
        std::vector<std::string> expected = c.names;
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> got = rows;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << c.where;
    }
}

TEST_F(Host, JoinsAcrossTwoDatabases) {
    // Attaching makes SALES and STOCK usable as schema names, so the queries below need no CREATE
    // VIRTUAL TABLE. The result counts tables and views together: four in SALES and one in STOCK.
    const auto attached = query("SELECT orvo_attach('" + connection + "')");
    SKIP_WHILE_REFUSED(attached);
    EXPECT_EQ(attached, std::vector<std::string>{"5"}) << "CUSTOMER, BYCITY, LONDON, ORDERS, ITEM";
    // The item field of ORDERS is a column called ITEM-1 here. It needs the double quotes, because
    // SQL would read a bare hyphen as a minus sign.
    const auto rows = query(
        "SELECT o.ORDERNO, c.NAME, i.DESCR, i.PRICE FROM SALES.ORDERS o "
        "JOIN SALES.CUSTOMER c ON c.CUSTNO = o.CUSTNO JOIN STOCK.ITEM i ON i.CODE = o.\"ITEM-1\" "
        "ORDER BY o.ORDERNO");
    SKIP_WHILE_REFUSED(rows);
    EXPECT_EQ(rows,
              (std::vector<std::string>{"10|Avery|Hex bolt M8|0.35", "11|Drew|Hex nut M8|0.1"}));
    // The view gives Avery and Casey, the two records whose LONDON flag customer_record set to Y.
    EXPECT_EQ(query("SELECT NAME FROM SALES.LONDON ORDER BY NAME"),
              (std::vector<std::string>{"Avery", "Casey"}));
}

// Follows one row through insert, update and delete and watches MAINT, which goes from A to C on
// an update and to D on a delete. The INSERT does not name MAINT, so the A read back was put there
// by the layers below.
TEST_F(Host, ChangesReachTheFileAndReadBack) {
    ASSERT_EQ(create("c", "SALES", "CUSTOMER"), "");
    auto rows = query(
        "INSERT INTO c (CUSTNO, NAME, CITY, BALANCE, OPENED) "
        "VALUES (5, 'Emery', 'LONDON', -7.5, '2025-02-28')");
    SKIP_WHILE_REFUSED(rows);
    // rows[0] is not touched when the check passes: gtest evaluates the streamed message only on
    // failure, when there is an error line to show.
    EXPECT_TRUE(rows.empty()) << rows[0];
    EXPECT_EQ(query("SELECT rowid, NAME, BALANCE, OPENED, MAINT FROM c WHERE CUSTNO = 5"),
              std::vector<std::string>{"5|Emery|-7.5|2025-02-28|A"});
    // The new balance depends on the stored one, so the row must be read before it is written:
    // -7.5 + 1 gives -6.5. The next query finds it by rowid 5, the first free one after the four
    // customers.
    EXPECT_TRUE(
        query("UPDATE c SET CITY = 'ROME', BALANCE = BALANCE + 1 WHERE CUSTNO = 5").empty());
    EXPECT_EQ(query("SELECT NAME, CITY, BALANCE, MAINT FROM c WHERE rowid = 5"),
              std::vector<std::string>{"Emery|ROME|-6.5|C"});
    // With these flags a deleted row stays in the file and scans still return it, so it can be
    // counted by its MAINT.
    EXPECT_TRUE(query("DELETE FROM c WHERE CUSTNO = 2").empty());
    EXPECT_EQ(query("SELECT count(*) FROM c WHERE MAINT = 'D'"), std::vector<std::string>{"1"})
        << "without physical deletion a delete marks the row";
    // Reads the file itself and not through SQL, to catch damage to its structure that the queries
    // above might not show.
    EXPECT_EQ(isam::check_file(base("SALES", 0)).status, isam::CheckStatus::kSound);
}

TEST_F(Host, RefusedChangesSayWhyAndChangeNothing) {
    ASSERT_EQ(create("c", "SALES", "CUSTOMER"), "");
    // Tells a driver that cannot read at all from one that rightly refuses the changes below.
    const auto probe = query("SELECT count(*) FROM c");
    SKIP_WHILE_REFUSED(probe);
    // 22001 is the SQLSTATE for text too long for its column. The two rowid cases exist because
    // the file gives out record numbers: a statement can neither choose one for a new row nor move
    // a row to another.
    const struct {
        const char* sql;
        const char* message;
    } cases[] = {
        {"UPDATE c SET BALANCE = NULL WHERE CUSTNO = 1", "setting BALANCE to NULL"},
        {"UPDATE c SET NAME = 'a name far longer than the twenty characters' WHERE CUSTNO = 1",
         "22001"},
        {"INSERT INTO c (CUSTNO, NAME) VALUES (1, 'Again')", "Duplicated key"},
        {"INSERT INTO c (CUSTNO, OPENED) VALUES (9, 'soon')", "not a date"},
        {"INSERT INTO c (rowid, CUSTNO) VALUES (50, 9)", "leave it out of INSERT"},
        {"UPDATE c SET rowid = 50 WHERE CUSTNO = 1", "cannot change"},
    };
    // Takes all columns, MAINT included, so even a refused update that had only turned an A into a
    // C would show in the comparison after the loop.
    const auto before = query("SELECT rowid, * FROM c ORDER BY rowid");
    for (const auto& c : cases) {
        const auto rows = query(c.sql);
        SKIP_WHILE_REFUSED(rows);
        ASSERT_EQ(rows.size(), 1u) << c.sql;
        EXPECT_NE(rows[0].find(c.message), std::string::npos) << c.sql << ": " << rows[0];
    }
    EXPECT_EQ(query("SELECT rowid, * FROM c ORDER BY rowid"), before);
    EXPECT_EQ(isam::check_file(base("SALES", 0)).status, isam::CheckStatus::kSound);
}

TEST_F(Host, CatalogFunctionsListTheDriversResultSets) {
    auto rows =
        query("SELECT TABLE_SCHEM, TABLE_NAME, TABLE_TYPE FROM orvo_tables('" + connection + "')");
    SKIP_WHILE_REFUSED(rows);
    EXPECT_EQ(rows, (std::vector<std::string>{"SALES|CUSTOMER|TABLE", "SALES|BYCITY|VIEW",
                                              "SALES|LONDON|VIEW", "SALES|ORDERS|TABLE",
                                              "STOCK|ITEM|TABLE"}));
    // 12, 2 and 4 are ODBC's numbers for VARCHAR, NUMERIC and INTEGER. The typeof column makes
    // sure they arrive as integers, so SQL can compare them as numbers. The driver lists ROWID
    // among the columns of ITEM.
    rows = query("SELECT COLUMN_NAME, DATA_TYPE, typeof(DATA_TYPE) FROM orvo_columns('" +
                 connection + "', 'STOCK', 'ITEM')");
    SKIP_WHILE_REFUSED(rows);
    EXPECT_EQ(rows, (std::vector<std::string>{"CODE|12|integer", "DESCR|12|integer",
                                              "PRICE|2|integer", "ROWID|4|integer"}));
    // TYPE 3 keeps the rows that describe an index and drops the one ODBC reserves for statistics
    // of the table as a whole, which has no index name.
    rows = query("SELECT INDEX_NAME, COLUMN_NAME FROM orvo_statistics('" + connection +
                 "', 'SALES', 'CUSTOMER') WHERE TYPE = 3");
    SKIP_WHILE_REFUSED(rows);
    EXPECT_EQ(rows.front(), "CUSTOMER|CUSTNO");
    rows = query("SELECT COLUMN_NAME FROM orvo_special_columns('" + connection +
                 "', 'STOCK', 'ITEM')");
    SKIP_WHILE_REFUSED(rows);
    EXPECT_EQ(rows, std::vector<std::string>{"ROWID"});
    rows = query("SELECT * FROM orvo_columns('" + connection + "')");
    ASSERT_EQ(rows.size(), 1u);
    // rfind with position 0 looks at the start only, so this asks whether the line begins with
    // "error:".
    EXPECT_EQ(rows[0].rfind("error:", 0), 0u) << "a table's columns need its database and name";
}

}  // namespace

namespace {

// Every condition answers as SQLite answers it on a native copy of the rows:
// other collations, stored text below the blank after a bound, numbers
// against a text key.
TEST_F(Host, ConditionsAnswerAsOnANativeCopy) {
    ASSERT_EQ(create("c", "SALES", "CUSTOMER"), "");
    // A tab sorts below the blank. In a field padded with blanks, "LONDON" and a tab would come
    // before plain LONDON, while SQLite, which sees no padding, puts it after. CITY > 'LONDON'
    // must therefore still find customer 4.
    ASSERT_TRUE(query("UPDATE c SET CITY = 'LONDON' || char(9) WHERE CUSTNO = 4").empty());
    ASSERT_TRUE(query("UPDATE c SET CITY = '0123' WHERE CUSTNO = 2").empty());
    // Copied after both updates, so that n and c hold the same values. The file's rowid is kept as
    // the ordinary column r, because n has rowids of its own.
    ASSERT_TRUE(query("CREATE TABLE n AS SELECT rowid AS r, * FROM c").empty());
    // CITY = 123 and CITY = CAST('0123' AS INTEGER) look alike but differ. A bare number is turned
    // into the text '123', which is not '0123', so no row matches. The cast brings integer
    // affinity, so the stored text is read as a number and customer 2 matches. A module that
    // treats both as one key lookup would get one of them wrong.
    const char* const conditions[] = {
        "CITY = 'london' COLLATE NOCASE",
        "CITY < 'LONDON' COLLATE NOCASE",
        "CITY > 'LONDON'",
        "CITY >= 'LONDON'",
        "CITY BETWEEN 'LONDON' AND 'M'",
        "CITY = CAST('0123' AS INTEGER)",
        "CITY > CAST(63 AS REAL)",
        "CITY = 123",
        "CUSTNO = '3'",
        "CUSTNO > ' 2 '",
        "CUSTNO < 'x'",
        "NAME = 'avery' COLLATE NOCASE",
        "NAME > 'b' COLLATE NOCASE",
        "NAME = 'avery' COLLATE NOCASE OR NAME = 'Drew'",
        "OPENED = '2024-01-05 ' COLLATE RTRIM OR OPENED = '1999-12-31'",
        "NAME < 'Avery' || char(0) || 'x'",
        "NAME BETWEEN 'Avery' AND 'Avery' || char(0)",
    };
    for (const char* where : conditions) {
        const auto native = sorted("r", "n", where);
        // SQLite's answer on n is the expected value, so no result has to be written down by hand.
        // Rowids are compared because they name the row whatever its columns hold.
        EXPECT_EQ(sorted("rowid", "c", where), native) << where;
        // Guards against a condition that agrees only because both sides are empty. Conditions
        // containing 123 are let off, as CITY = 123 rightly finds nothing.
        EXPECT_FALSE(native.empty() && std::string(where).find("123") == std::string::npos)
            << where << " finds rows natively";
    }
}

// A change on "unique key = v AND a ROWID condition" reaches its row.
TEST_F(Host, ChangesWithKeyAndRowidConditionsReachTheirRow) {
    ASSERT_EQ(create("c", "SALES", "CUSTOMER"), "");
    // An UPDATE that finds no row also succeeds without a word, so an empty result proves little.
    // The changes() value of 1 in the next query is what shows that the row was reached.
    EXPECT_TRUE(query("UPDATE c SET NAME = 'X' WHERE CUSTNO = 3 AND rowid > 0").empty());
    EXPECT_EQ(query("SELECT changes(), NAME FROM c WHERE CUSTNO = 3"),
              std::vector<std::string>{"1|X"});
    // Customer 1 has rowid 1, so rowid != 2 holds and exactly this one row is marked D.
    EXPECT_TRUE(query("DELETE FROM c WHERE CUSTNO = 1 AND rowid != 2").empty());
    EXPECT_EQ(query("SELECT changes(), MAINT FROM c WHERE CUSTNO = 1"),
              std::vector<std::string>{"1|D"});
}

TEST_F(Host, InsertsGiveTheirRealRowid) {
    ASSERT_EQ(create("c", "SALES", "CUSTOMER"), "");
    // The keys 7 and 8 differ from the rowids 5 and 6 that the file gives next, so a module that
    // reported the key as the rowid would be caught.
    EXPECT_EQ(query("INSERT INTO c (CUSTNO, NAME) VALUES (7, 'Gale') RETURNING CUSTNO"),
              std::vector<std::string>{"7"});
    EXPECT_EQ(query("SELECT last_insert_rowid()"), std::vector<std::string>{"5"});
    EXPECT_TRUE(query("INSERT INTO c (CUSTNO, NAME) VALUES (8, 'Hale')").empty());
    // Uses the reported rowid to look the row up again, which proves that the number belongs to
    // the new record and not merely that it went up by one.
    EXPECT_EQ(query("SELECT last_insert_rowid(), NAME FROM c WHERE rowid = last_insert_rowid()"),
              std::vector<std::string>{"6|Hale"});
    // SQLite works RETURNING out before the module stores the row, so
    // RETURNING rowid is refused, and the row is not stored.
    const auto rows = query("INSERT INTO c (CUSTNO, NAME) VALUES (9, 'Ives') RETURNING rowid");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find("cannot return the new row's rowid"), std::string::npos) << rows[0];
    // Being refused is not enough: the row must not have been stored before the error was raised.
    EXPECT_EQ(query("SELECT count(*) FROM c WHERE CUSTNO = 9"), std::vector<std::string>{"0"});
}

// Works on the SQL text alone and so needs no Host fixture. The true cases cover the three names
// SQLite knows for a rowid, in any letter case and inside double quotes or brackets. In the false
// ones the word stands before the clause, in a string or comment, or is part of a longer name such
// as rowids.
TEST(Returning, RowidIsFoundOnlyInTheReturningClause) {
    const struct {
        const char* sql;
        bool rowid;
    } cases[] = {
        {"INSERT INTO c (CUSTNO) VALUES (1) RETURNING rowid", true},
        {"insert into c values (1) returning CUSTNO, OID", true},
        {"INSERT INTO c VALUES (1) RETURNING *, \"_rowid_\"", true},
        {"INSERT INTO c VALUES (1) RETURNING [RowId] + 1", true},
        {"INSERT INTO c VALUES (1) RETURNING CUSTNO", false},
        {"INSERT INTO c SELECT * FROM d WHERE rowid > 2 RETURNING NAME", false},
        {"INSERT INTO c (NAME) VALUES ('RETURNING rowid')", false},
        {"INSERT INTO c VALUES (1) RETURNING NAME -- rowid", false},
        {"INSERT INTO c VALUES (1) /* returning rowid */", false},
        {"INSERT INTO c VALUES (1) RETURNING rowids, 'rowid'", false},
    };
    for (const auto& c : cases) EXPECT_EQ(host::returns_rowid(c.sql), c.rowid) << c.sql;
}

// Values the fields cannot hold exactly are refused, never cut or rounded.
TEST_F(Host, ValuesAreStoredExactlyOrRefused) {
    ASSERT_EQ(create("c", "SALES", "CUSTOMER"), "");
    // Length is counted in the files' characters, not in UTF-8 bytes: ten É are 20 bytes of UTF-8
    // but fill the ten places of CITY exactly, and the eleventh is too many. BALANCE keeps two
    // decimals, so 12.345 is refused, while 12.35 must pass although a double cannot hold it
    // exactly.
    const struct {
        const char* set;
        const char* outcome;  // the value read back, or a part of the error
    } cases[] = {
        {"NAME = 'AB' || char(0) || 'CD'", "NUL byte"},
        {"NAME = 'Zoë Åström'", "Zoë Åström"},
        {"CITY = 'ÉÉÉÉÉÉÉÉÉÉ'", "ÉÉÉÉÉÉÉÉÉÉ"},
        {"CITY = 'ÉÉÉÉÉÉÉÉÉÉÉ'", "22001"},
        {"NAME = '€ – “quoted”'", "€ – “quoted”"},
        {"NAME = '日本'", "U+65E5 is not in the files' code page"},
        {"BALANCE = 12.345", "more decimals"},
        {"BALANCE = '12.345'", "more decimals"},
        {"BALANCE = 0.001", "more decimals"},
        {"BALANCE = 12.35", "12.35"},
        {"BALANCE = '-0.5'", "-0.5"},
    };
    for (const auto& c : cases) {
        const auto result = query(std::string("UPDATE c SET ") + c.set + " WHERE CUSTNO = 1");
        // The column to read back is the text before the first blank: "CITY = 'x'" gives CITY.
        const std::string column = std::string(c.set).substr(0, std::string(c.set).find(' '));
        // An empty result means that the update went through, so the stored value is fetched;
        // otherwise the error line is used. One substring check then serves both kinds of outcome.
        const auto rows =
            result.empty() ? query("SELECT " + column + " FROM c WHERE CUSTNO = 1") : result;
        ASSERT_EQ(rows.size(), 1u) << c.set;
        EXPECT_NE(rows[0].find(c.outcome), std::string::npos) << c.set << ": " << rows[0];
    }
}

// The files hold one byte a character in their code page; a byte the code
// page does not define reads as U+FFFD.
TEST_F(Host, TextReadsThroughTheCodePage) {
    const fixture::Ispec& customer = databases[0].ispecs[0];
    // Written straight to the file, since SQL text is UTF-8 and could not carry these raw bytes.
    // By default E9 reads as é and 80 as €, while 81 has no character and becomes U+FFFD, the
    // bytes EF BF BD.
    ASSERT_EQ(fixture::add_records(base("SALES", 0),
                                   {customer_record(customer, {"000009", "Caf\xE9 \x80\x81", "OSLO",
                                                               "+00000.00", "20240101"})}),
              0);
    ASSERT_EQ(create("c", "SALES", "CUSTOMER"), "");
    EXPECT_EQ(query("SELECT NAME FROM c WHERE CUSTNO = 9"),
              std::vector<std::string>{"Café €\xEF\xBF\xBD"});
    // The setting belongs to the table's connection string, so a second table l can read the same
    // record another way. In Latin-1 each byte is the code point of the same number: 80 becomes
    // U+0080, which is C2 80 in UTF-8.
    connection += ";CODEPAGE=LATIN1";
    ASSERT_EQ(create("l", "SALES", "CUSTOMER"), "");
    EXPECT_EQ(query("SELECT hex(NAME) FROM l WHERE CUSTNO = 9"),
              std::vector<std::string>{"436166C3A920C280C281"});
    // Turns the name into LATIN1x. An unknown code page must stop the CREATE and not fall back to
    // the default.
    connection += "x";
    EXPECT_NE(create("bad", "SALES", "CUSTOMER").find("unknown CODEPAGE"), std::string::npos);
}

// A failed statement changes nothing, and ROLLBACK (TO) puts back what this
// connection changed since BEGIN (or the savepoint).
TEST_F(Host, FailedStatementsAndRollbacksChangeNothing) {
    ASSERT_EQ(create("c", "SALES", "CUSTOMER"), "");
    // MAINT is left out on purpose. Putting a row back is itself a change to the file and leaves C
    // there, so with MAINT the contents would differ after a rollback that did its work.
    const std::string contents = "SELECT rowid, CUSTNO, NAME, CITY, BALANCE, OPENED FROM c";
    const auto before = query(contents);
    // BALANCE holds at most 99999.99. Avery's 12.5 becomes 12500 and fits, but Drew's 100.1
    // becomes 100100 and does not, which gives 22003, the SQLSTATE for a number out of range. By
    // then other rows may have been changed already.
    auto rows = query("UPDATE c SET BALANCE = BALANCE * 1000");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find("22003"), std::string::npos) << rows[0];
    EXPECT_EQ(query(contents), before) << "the rows changed before the failure are put back";

    EXPECT_TRUE(query("BEGIN").empty());
    EXPECT_TRUE(query("INSERT INTO c (CUSTNO, NAME) VALUES (5, 'Emery')").empty());
    // Inside a transaction a failed statement takes back its own work and no more: the insert of
    // Emery before it stays, as the query after ROLLBACK TO shows.
    EXPECT_NE(query("UPDATE c SET BALANCE = BALANCE * 1000")[0].find("22003"), std::string::npos);
    // Avery would show up here with 12500 if the failed statement had left its change behind.
    EXPECT_EQ(query("SELECT count(*) FROM c WHERE BALANCE > 1000"), std::vector<std::string>{"0"});
    // Made before the savepoint, so ROLLBACK TO must keep ROME for Blake, while the final ROLLBACK
    // brings PARIS back.
    EXPECT_TRUE(query("UPDATE c SET CITY = 'ROME' WHERE CUSTNO = 2").empty());
    EXPECT_TRUE(query("SAVEPOINT s").empty());
    EXPECT_TRUE(query("DELETE FROM c WHERE CUSTNO < 3").empty());
    EXPECT_TRUE(query("INSERT INTO c (CUSTNO, NAME) VALUES (6, 'Fenn')").empty());
    EXPECT_TRUE(query("ROLLBACK TO s").empty());
    // Avery and Blake are back from their deletion with MAINT C. Fenn, inserted after the
    // savepoint, is undone by a delete, which without physical deletion leaves the row marked D.
    // Emery was inserted before the savepoint and keeps its A.
    EXPECT_EQ(query("SELECT NAME, CITY, MAINT FROM c WHERE CUSTNO IN (1, 2, 5, 6) ORDER BY 1"),
              (std::vector<std::string>{"Avery|LONDON|C", "Blake|ROME|C", "Emery|NULL|A",
                                        "Fenn|NULL|D"}));
    EXPECT_TRUE(query("ROLLBACK").empty());
    // Emery and Fenn are still in the file as rows marked D, so the filter is needed to compare
    // the live rows with those of the start.
    EXPECT_EQ(query(contents + " WHERE MAINT != 'D'"), before);
    EXPECT_EQ(query("SELECT orvo_warnings() LIKE '%orvo:%'"), std::vector<std::string>{"0"})
        << "every row was put back";
    EXPECT_EQ(isam::check_file(base("SALES", 0)).status, isam::CheckStatus::kSound);
}

// A row another program changed since this connection did is left alone and named.
TEST_F(Host, RollbackLeavesRowsOthersChanged) {
    ASSERT_EQ(create("c", "SALES", "CUSTOMER"), "");
    sqlite3* other = open_other();
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(query("BEGIN").empty());
    // Changes two rows so that the rollback meets both cases: row 1 is then overwritten from the
    // other connection, row 2 is not.
    EXPECT_TRUE(query("UPDATE c SET NAME = 'Mine' WHERE CUSTNO IN (1, 2)").empty());
    ASSERT_EQ(sqlite3_exec(other, "UPDATE c SET NAME = 'Theirs' WHERE CUSTNO = 1", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // Closed before the rollback and set to null, so that TearDown does not close it again.
    sqlite3_close(other);
    other_db = nullptr;
    EXPECT_TRUE(query("ROLLBACK").empty());
    // Row 1 keeps the other program's name, since restoring Avery would destroy a change that is
    // not ours. Row 2 still holds what this connection wrote and gets Blake back.
    EXPECT_EQ(query("SELECT NAME FROM c WHERE CUSTNO IN (1, 2) ORDER BY CUSTNO"),
              (std::vector<std::string>{"Theirs", "Blake"}));
    const auto warnings = query("SELECT orvo_warnings()");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("row 1 of SALES.CUSTOMER was changed by another program"),
              std::string::npos)
        << warnings[0];
}

}  // namespace

namespace {

// meddle(x) changes every customer's BALANCE through another connection, as
// another program would between the statement's read and its write, and
// gives x + 1.
void meddle(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // The user data is the second connection, handed over when the function was registered. It
    // must stay open for as long as statements on db call meddle.
    auto* other = static_cast<sqlite3*>(sqlite3_user_data(ctx));
    if (sqlite3_exec(other, "UPDATE c SET BALANCE = 77", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_result_error(ctx, sqlite3_errmsg(other), -1);
        return;
    }
    // argv[0] was read before the update above, so with a balance of 5 the result is 6 although
    // the file now holds 77. A statement that wrote this 6 would wipe out the other program's
    // change.
    sqlite3_result_double(ctx, sqlite3_value_double(argv[0]) + 1);
}

// An UPDATE or DELETE of a row another program changed after the statement
// read it changes nothing and says so; it never writes values computed from
// what the row held before.
TEST_F(Host, ChangesRefuseRowsChangedSinceTheyWereRead) {
    ASSERT_EQ(create("c", "SALES", "CUSTOMER"), "");
    sqlite3* other = open_other();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(
        sqlite3_create_function(db, "meddle", 1, SQLITE_UTF8, other, meddle, nullptr, nullptr),
        SQLITE_OK);
    // The first statement calls meddle for its new value, the other two in the condition. There
    // meddle gives 6, which is above -1000, so the row passes and the statement goes on to write a
    // row that has changed since it was read.
    const char* const statements[] = {
        "UPDATE c SET BALANCE = meddle(BALANCE) WHERE CUSTNO = 1",
        "UPDATE c SET NAME = 'Late' WHERE CUSTNO = 1 AND meddle(BALANCE) > -1000",
        "DELETE FROM c WHERE CUSTNO = 2 AND meddle(BALANCE) > -1000",
    };
    for (const char* sql : statements) {
        // Each round leaves 77 in the balances, so they are set back to 5. Otherwise meddle would
        // write what is already there and no change could be noticed.
        ASSERT_TRUE(query("UPDATE c SET BALANCE = 5").empty());
        const auto rows = query(sql);
        ASSERT_EQ(rows.size(), 1u) << sql;
        // 40001 is the SQLSTATE for a serialization failure, which tells the caller that the
        // statement can be tried again.
        EXPECT_NE(rows[0].find("40001"), std::string::npos) << sql << ": " << rows[0];
        EXPECT_NE(rows[0].find("another program changed the row"), std::string::npos) << rows[0];
        // 77.0 shows that the other program's value stands and 6 was not written. The name is not
        // Late, and MAINT is C and not D, so the refused statements left no trace.
        EXPECT_EQ(query("SELECT NAME, BALANCE, MAINT FROM c WHERE CUSTNO < 3 ORDER BY CUSTNO"),
                  (std::vector<std::string>{"Avery|77.0|C", "Blake|77.0|C"}))
            << sql;
    }
    // Inside BEGIN, a change compares only what its own statement read: a
    // value an earlier SELECT read of a row that changed since does not count.
    EXPECT_TRUE(query("BEGIN").empty());
    EXPECT_TRUE(query("UPDATE c SET NAME = 'First' WHERE CUSTNO = 1").empty());
    // This read sees 77 in row 2, just before the other connection makes it 9. It is the earlier
    // SELECT whose values must not count against the later UPDATE.
    EXPECT_EQ(query("SELECT * FROM c").size(), 4u);
    ASSERT_EQ(
        sqlite3_exec(other, "UPDATE c SET BALANCE = 9 WHERE CUSTNO = 2", nullptr, nullptr, nullptr),
        SQLITE_OK);
    EXPECT_TRUE(query("UPDATE c SET NAME = 'Second' WHERE CUSTNO = 2").empty());
    EXPECT_TRUE(query("COMMIT").empty());
    // The balance is 9.0: changing NAME did not write back the 77 that this connection had read
    // earlier.
    EXPECT_EQ(query("SELECT NAME, BALANCE FROM c WHERE CUSTNO = 2"),
              std::vector<std::string>{"Second|9.0"});
    sqlite3_close(other);
    other_db = nullptr;
    EXPECT_EQ(isam::check_file(base("SALES", 0)).status, isam::CheckStatus::kSound);
}

}  // namespace

namespace {

// WHERE rowid = N reads, changes and deletes a record only when a scan of the
// table or view returns it: neither a record outside the view nor one its
// table's flag hides.
TEST_F(Host, RowidReachesOnlyRowsAScanReturns) {
    // Two records whose flags and city disagree. Flagged is in BRISTOL but has LONDON set to Y, so
    // the view shows it. Hidden is in LONDON with all three flags N, so neither the table nor the
    // view does. They become rowids 5 and 6.
    const fixture::Ispec& customer = databases[0].ispecs[0];
    ASSERT_EQ(fixture::add_records(base("SALES", 0),
                                   {fixture::make_record(customer, {{"CUSTOMER", "Y"},
                                                                    {"BYCITY", "Y"},
                                                                    {"LONDON", "Y"},
                                                                    {"CUSTNO", "000005"},
                                                                    {"NAME", "Flagged"},
                                                                    {"CITY", "BRISTOL"},
                                                                    {"MAINT", "A"}}),
                                    fixture::make_record(customer, {{"CUSTOMER", "N"},
                                                                    {"BYCITY", "N"},
                                                                    {"LONDON", "N"},
                                                                    {"CUSTNO", "000006"},
                                                                    {"NAME", "Hidden"},
                                                                    {"CITY", "LONDON"},
                                                                    {"MAINT", "A"}})}),
              0);
    ASSERT_EQ(create("c", "SALES", "CUSTOMER"), "");
    ASSERT_EQ(create("l", "SALES", "LONDON"), "");
    const std::string contents = "SELECT rowid, CUSTNO, NAME, CITY, MAINT FROM c ORDER BY rowid";
    const auto before = query(contents);
    for (const char* table : {"c", "l"}) {
        const auto scanned = query(std::string("SELECT rowid FROM ") + table);
        // Rowids that the scan returned are skipped and the rest are tried: for c that is 6, for
        // the view l it is 2, 4 and 6. Rows 2 and 4 do exist and are visible through c, so a
        // lookup that went by record number alone would wrongly reach them through l.
        for (int rowid = 1; rowid <= 6; ++rowid) {
            const std::string id = std::to_string(rowid);
            if (std::find(scanned.begin(), scanned.end(), id) != scanned.end()) continue;
            const std::string where = " WHERE rowid = " + id;
            EXPECT_EQ(query("SELECT rowid FROM " + (table + where)), std::vector<std::string>{})
                << table << where;
            // A rowid out of reach is no error but simply matches nothing, as with a native table.
            // That is why changes() is asked as well; a SELECT in between does not alter it.
            EXPECT_TRUE(query("UPDATE " + (table + (" SET NAME = 'Moved'" + where))).empty());
            EXPECT_EQ(query("SELECT changes()"), std::vector<std::string>{"0"}) << table << where;
            EXPECT_TRUE(query("DELETE FROM " + (table + where)).empty());
            EXPECT_EQ(query("SELECT changes()"), std::vector<std::string>{"0"}) << table << where;
        }
    }
    // Read through c, which shows rows 2 and 4, so a change that had slipped through the view l
    // would be seen here.
    EXPECT_EQ(query(contents), before);
    // A scan of a view goes by the view's profile flag alone.
    EXPECT_EQ(query("SELECT rowid FROM l ORDER BY rowid"),
              (std::vector<std::string>{"1", "3", "5"}));
    EXPECT_EQ(query("SELECT rowid FROM c ORDER BY rowid"),
              (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

}  // namespace

namespace {

// With physical deletion a commit closes the files it can; a write between
// the rows of an open SELECT commits, and the SELECT still reads every row.
TEST_F(Host, WritesDuringAnOpenSelectLeaveItWhole) {
    // 36 is the usual 32 plus 4, the bit that kFlagKeys names PhysicalDeletion, so deleted rows
    // leave the file instead of being marked D.
    connection = "INI=" + folder.path.string() + ";DATE=0;FLAGS=36";
    ASSERT_EQ(create("c", "SALES", "CUSTOMER"), "");
    ASSERT_EQ(create("i", "STOCK", "ITEM"), "");
    // Customers 10 to 209 are 200 rows, which with the first four makes 204, so that the scan does
    // not fit in a few steps.
    for (int custno = 10; custno < 210; ++custno) {
        ASSERT_TRUE(
            query("INSERT INTO c (CUSTNO, NAME) VALUES (" + std::to_string(custno) + ", 'Many')")
                .empty());
    }
    sqlite3_stmt* st = nullptr;
    // Prepared by hand, because query() would run the SELECT to its end, and here it has to stay
    // open while query() writes on the same connection.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rowid FROM c", -1, &st, nullptr), SQLITE_OK);
    int rows = 0, rc = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++rows;
        // Writes to a table in another database on each step. Outside BEGIN each such statement is
        // a transaction of its own, so a commit falls between any two rows of the scan.
        ASSERT_TRUE(query("UPDATE i SET PRICE = PRICE + 1 WHERE CODE = 'BOLT'").empty());
        // Removing the row just read, the last of the scan's read-ahead among
        // them, neither skips nor repeats a row.
        if (rows % 2 == 1) {
            // The rowid is taken from the open statement before the delete, while its current row
            // can still be read.
            const std::string rowid = std::to_string(sqlite3_column_int64(st, 0));
            ASSERT_TRUE(query("DELETE FROM c WHERE rowid = " + rowid).empty());
        }
    }
    // The loop also ends on an error, so the row count alone would not tell a whole scan from a
    // broken one.
    EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(st);
    EXPECT_EQ(rows, 204);
    // Rows 1, 3, 5 and so on were deleted, half of 204. They are really gone: had they been marked
    // D, this count would still be 204.
    EXPECT_EQ(query("SELECT count(*) FROM c"), std::vector<std::string>{"102"});
    // One update for each of the 204 rows read adds 204 to 0.35, so no write was lost along the
    // way.
    EXPECT_EQ(query("SELECT PRICE FROM i WHERE CODE = 'BOLT'"), std::vector<std::string>{"204.35"});
}

}  // namespace
