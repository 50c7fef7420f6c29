// The catalog listings through the test host, column by column: SQITables
// (with schema-list mode and profile visibility), SQIColumns (one table and
// all tables), SQIStatistics and SQISpecialColumns.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/fixture/files.h"
#include "tests/fixture/linc.h"
#include "tests/host.h"

namespace {

using host::driver;
using Cell = std::optional<std::string>;
using Rows = std::vector<std::vector<Cell>>;

// Writes a sample database to a temporary folder, connects to it, runs one catalog call on an
// iterator and compares the fetched rows, as text, with literal tables. SetUp puts the files in
// place, connect then opens the iterator vdi, and rows_of drains a listing into cells, where a
// missing value stays distinct from an empty text. A listing that has been read is followed by
// reset_iterator before the same iterator serves another. Numbers are compared in the padded form
// the driver writes, such as 0010, so a change of padding fails a test too.
const Cell kNull = std::nullopt;
// Serves both as the name of the database written to disk and as the schema expected back, so a
// cut anywhere in the name shows as a mismatch.
const std::string kLongSchema = "A_DATABASE_NAME_OF_30_LETTERS_";  // 30 characters

// A database with a 30-character name and a dotted column name.
fixture::Database address_database() {
    fixture::Ispec addr{"ADDR", 12, {}, {}};
    // One field repeats the table's name and the other holds a dot. The column listing is expected
    // to give the second as ADDR_LINE1, the statistics listing as ADDR.LINE1.
    addr.fields = {{"ADDR", 0, 'A', 1}, {"ADDR.LINE1", 1, 'A', 10}};
    addr.profiles = {{"ADDR", false, {{"ADDR.LINE1"}}, {}}};
    return {kLongSchema, {addr}};
}

// Every row of a prepared catalog iterator, host columns 1 to count as text.
Rows rows_of(SqiIterator* vdi, int count) {
    Rows rows;
    // Any code but SQI_SUCCESS ends the loop, so a failing fetch shows up as missing rows in the
    // caller's comparison.
    while (driver().fetch(vdi) == SQI_SUCCESS) {
        std::vector<Cell>& row = rows.emplace_back();
        for (int column = 1; column <= count; ++column) {
            char text[64] = {};
            std::int32_t length = 0;
            EXPECT_EQ(driver().get_data(vdi, column, SQI_TYPE_CHAR, text, sizeof text, &length),
                      SQI_SUCCESS);
            // A negative length marks a null. Otherwise the length decides how much text is kept,
            // not the zero byte, so a wrong length from the driver changes the cell.
            row.push_back(length < 0 ? kNull : Cell(std::string(text, length)));
        }
    }
    return rows;
}

// TearDown closes the iterator while the connection still exists; the members then go in reverse
// order, the connection before the folder with its files.
class Catalog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(driver().library, nullptr);
        std::vector<fixture::Database> databases = fixture::sample_databases();
        // Added last, which is why ADDR ends both the table listing and the listing of all
        // columns.
        databases.push_back(address_database());
        ASSERT_EQ(fixture::write_linc_database(folder.path.string(), databases), 0);
        host::clear();
    }
    // extra is glued on after DATE=0 and so has to begin with a semicolon. Giving a date avoids
    // the missing-date warning, which would turn the result into SQI_SUCCESS_WITH_INFO. A failed
    // assertion leaves this helper only, with vdi still null.
    void connect(const std::string& extra = "") {
        ASSERT_EQ(c.connect("INI=" + folder.path.string() + ";DATE=0" + extra), SQI_SUCCESS);
        vdi = driver().open_iterator(nullptr, c.dh);
    }
    void TearDown() override {
        if (vdi != nullptr) driver().close_iterator(vdi);
    }
    fixture::TempDir folder;
    host::Connection c;
    SqiIterator* vdi = nullptr;
};

TEST_F(Catalog, TablesListsTablesAndViewsByVisibility) {
    connect();
    ASSERT_EQ(driver().tables(vdi, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQI_SUCCESS);
    // The views BYCITY and LONDON stand right after CUSTOMER, the table whose profiles they are,
    // and before ORDERS.
    const Rows expected = {
        {kNull, "SALES", "CUSTOMER", "TABLE", kNull}, {kNull, "SALES", "BYCITY", "VIEW", kNull},
        {kNull, "SALES", "LONDON", "VIEW", kNull},    {kNull, "SALES", "ORDERS", "TABLE", kNull},
        {kNull, "STOCK", "ITEM", "TABLE", kNull},     {kNull, kLongSchema, "ADDR", "TABLE", kNull},
    };
    EXPECT_EQ(rows_of(vdi, 5), expected) << "a 30-character schema comes back whole";

    // The setting works as two bits on this data: 1 brings in BYCITY, 2 brings in LONDON, 0 hides
    // both. The listing above ran on the default, which shows both.
    const struct {
        int visibility;
        std::vector<std::string> names;
    } cases[] = {
        {0, {"CUSTOMER", "ORDERS", "ITEM", "ADDR"}},
        {1, {"CUSTOMER", "BYCITY", "ORDERS", "ITEM", "ADDR"}},
        {2, {"CUSTOMER", "LONDON", "ORDERS", "ITEM", "ADDR"}},
    };
    for (const auto& test : cases) {
        // The fixture's connection is still open here. Both connects come from the same thread, so
        // this one does not wait.
        host::Connection other;
        ASSERT_EQ(other.connect("INI=" + folder.path.string() +
                                ";DATE=0;PROFILEVIS=" + std::to_string(test.visibility)),
                  SQI_SUCCESS);
        SqiIterator* listing = driver().open_iterator(nullptr, other.dh);
        ASSERT_EQ(driver().tables(listing, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), 0);
        std::vector<std::string> names;
        for (const auto& row : rows_of(listing, 3)) names.push_back(*row[2]);
        EXPECT_EQ(names, test.names) << "PROFILEVIS " << test.visibility;
        // Closed by hand before other goes out of scope, because the iterator was opened on that
        // connection's handle.
        driver().close_iterator(listing);
    }
}

TEST_F(Catalog, SchemaListModeLeavesOnlyTheSchema) {
    connect();
    ASSERT_EQ(driver().tables(vdi, nullptr, 0, "%", SQI_NTS, nullptr, 0, nullptr, 0), SQI_SUCCESS);
    const Rows rows = rows_of(vdi, 5);
    // Six rows for three schemas: the schema is repeated for each table and view of the full
    // listing, and duplicates are kept.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], (std::vector<Cell>{kNull, "SALES", kNull, kNull, kNull}));
    // A reset iterator is a new one again.
    driver().reset_iterator(vdi);
    ASSERT_EQ(driver().tables(vdi, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQI_SUCCESS);
    EXPECT_EQ(rows_of(vdi, 3)[0][2], "CUSTOMER");
}

TEST_F(Catalog, ColumnsOfOneTable) {
    connect();
    // The lower-case table name must still find CUSTOMER, and the rows give the name in upper
    // case.
    ASSERT_EQ(driver().columns(vdi, nullptr, 0, "SALES", SQI_NTS, "customer", SQI_NTS, nullptr, 0),
              SQI_SUCCESS);
    // Builds the 19 cells of a row from those that vary. The type goes into columns 5 and 14 and
    // the size into columns 7 and 16, so each is passed once.
    auto row = [](const char* name, const char* type, const char* type_name, const char* size,
                  const char* buffer, const char* digits, Cell radix, const char* nullable,
                  Cell sub, const char* ordinal, const char* is_nullable) {
        return std::vector<Cell>{kNull,  "SALES", "CUSTOMER", name,        type,  type_name, size,
                                 buffer, digits,  radix,      nullable,    kNull, kNull,     type,
                                 sub,    size,    ordinal,    is_nullable, kNull};
    };
    // ROWID follows the table's own fields and takes the next ordinal, 007. The character columns
    // are the nullable ones. OPENED has the type 11 with 03 in column 15, and its size of 23
    // differs from its buffer length of 16.
    const Rows expected = {
        row("CUSTNO", "04", "INTEGER", "0010", "0004", "00", "10", "0", "00", "001", "NO"),
        row("NAME", "01", "CHARACTER", "0020", "0020", "00", "00", "1", "00", "002", "YES"),
        row("CITY", "01", "CHARACTER", "0010", "0010", "00", "00", "1", "00", "003", "YES"),
        row("BALANCE", "02", "NUMERIC", "0009", "0009", "02", "10", "0", "00", "004", "NO"),
        row("OPENED", "11", "TIMESTAMP", "0023", "0016", "00", "00", "0", "03", "005", "NO"),
        row("MAINT", "01", "CHARACTER", "0001", "0001", "00", "00", "1", "00", "006", "YES"),
        row("ROWID", "04", "INTEGER AUTONUMBER", "0010", "0004", "00", "00", "0", "00", "007",
            "NO"),
    };
    EXPECT_EQ(rows_of(vdi, 19), expected);

    driver().reset_iterator(vdi);
    EXPECT_EQ(driver().columns(vdi, nullptr, 0, "SALES", SQI_NTS, "NOSUCH", SQI_NTS, nullptr, 0),
              SQI_NOT_FOUND);
    EXPECT_EQ(driver().fetch(vdi), SQI_NO_DATA);
}

TEST_F(Catalog, ColumnsOfAllTablesInListOrder) {
    connect(";FLAGS=2");
    ASSERT_EQ(driver().columns(vdi, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQI_SUCCESS);
    const Rows rows = rows_of(vdi, 19);
    std::vector<std::string> seen;
    for (const auto& row : rows) {
        seen.push_back(*row[2] + "." + *row[3] + ":" + *row[5]);
        // Listed alone without FLAGS, NAME and CITY are nullable; in this listing no column may
        // be.
        EXPECT_EQ(row[10], "0");
        EXPECT_EQ(row[17], "NO");
    }
    // The checks below index up to seen[5], so fewer than six entries must stop the test here.
    ASSERT_GE(seen.size(), 6u);
    EXPECT_EQ(seen[0], "CUSTOMER.CUSTNO:INTEGER");
    EXPECT_EQ(seen[3], "CUSTOMER.BALANCE:NUMERIC");
    EXPECT_EQ(seen[5], "CUSTOMER.ROWID:INTEGER") << "MAINT is hidden; the type name cut at 7";
    EXPECT_EQ(seen.back(), "ADDR.ROWID:INTEGER");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "ADDR.ADDR_LINE1:CHARACTER"), seen.end());
    // Views contribute columns as well: BYCITY is a VIEW in the table listing.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "BYCITY.CITY:CHARACTER"), seen.end());
}

TEST_F(Catalog, StatisticsListsRowidAndTheKeysOfProfiles) {
    connect();
    // One row for one key of a profile. A profile with several keys gives several rows that share
    // the index name and differ in ordinal.
    auto part = [](const char* non_unique, const char* index, const char* ordinal,
                   const char* column, Cell direction) {
        return std::vector<Cell>{kNull,   "SALES", "CUSTOMER", non_unique, kNull, index, "003",
                                 ordinal, column,  direction,  kNull,      kNull, kNull};
    };
    // Written out in full because column 7 holds 001 here, where the profile rows hold 003.
    const std::vector<Cell> rowid = {kNull, "SALES", "CUSTOMER", "000", kNull, "ROWID-INDEX", "001",
                                     "001", "ROWID", "A",        kNull, kNull, kNull};
    ASSERT_EQ(driver().statistics(vdi, nullptr, 0, "SALES", SQI_NTS, "CUSTOMER", SQI_NTS, 0, 0),
              SQI_SUCCESS);
    EXPECT_EQ(rows_of(vdi, 13), (Rows{rowid, part("000", "CUSTOMER", "001", "CUSTNO", "A")}))
        << "unique 0: profiles with duplicates are left out";

    driver().reset_iterator(vdi);
    // With 1 as the next to last argument the profiles marked 001 in column 4 join in. BYCITY has
    // two keys and so two rows: CITY ascending as 001, then CUSTNO descending as 002.
    ASSERT_EQ(driver().statistics(vdi, nullptr, 0, "SALES", SQI_NTS, "CUSTOMER", SQI_NTS, 1, 0),
              SQI_SUCCESS);
    EXPECT_EQ(rows_of(vdi, 13), (Rows{rowid, part("000", "CUSTOMER", "001", "CUSTNO", "A"),
                                      part("001", "BYCITY", "001", "CITY", "A"),
                                      part("001", "BYCITY", "002", "CUSTNO", "D"),
                                      part("001", "LONDON", "001", "NAME", "A")}));

    driver().reset_iterator(vdi);
    ASSERT_EQ(
        driver().statistics(vdi, nullptr, 0, kLongSchema.c_str(), SQI_NTS, "ADDR", SQI_NTS, 0, 0),
        SQI_SUCCESS);
    const Rows addr = rows_of(vdi, 13);
    ASSERT_EQ(addr.size(), 2u);
    EXPECT_EQ(addr[1][8], "ADDR.LINE1") << "statistics keep the dot";

    driver().reset_iterator(vdi);
    EXPECT_EQ(driver().statistics(vdi, nullptr, 0, "SALES", SQI_NTS, "T", 0, 0, 0), SQI_NOT_FOUND);
    // Follows the failed call above without a reset; both report not found, and nothing is left to
    // fetch.
    EXPECT_EQ(driver().statistics(vdi, nullptr, 0, "SALES", SQI_NTS, "NOSUCH", SQI_NTS, 0, 0),
              SQI_NOT_FOUND);
    EXPECT_EQ(driver().fetch(vdi), SQI_NO_DATA);
}

TEST_F(Catalog, SpecialColumnsNameRowid) {
    connect();
    ASSERT_EQ(driver().special_columns(vdi, 1, nullptr, 0, "SALES", SQI_NTS, "ORDERS", SQI_NTS),
              SQI_SUCCESS);
    EXPECT_EQ(rows_of(vdi, 8),
              (Rows{{"0002", "ROWID", "0004", "integer", "0010", "0010", kNull, "0001"}}));
    // Each pass changes one thing against the call above: first the identifier type, then the
    // table. Both succeed with no rows, whereas columns and statistics answer SQI_NOT_FOUND for an
    // unknown table.
    for (int identifier_type : {2, 1}) {
        driver().reset_iterator(vdi);
        const char* table = identifier_type == 2 ? "ORDERS" : "NOSUCH";
        ASSERT_EQ(driver().special_columns(vdi, identifier_type, nullptr, 0, "SALES", SQI_NTS,
                                           table, SQI_NTS),
                  SQI_SUCCESS);
        EXPECT_EQ(driver().fetch(vdi), SQI_NO_DATA) << table;
    }
}

}  // namespace
