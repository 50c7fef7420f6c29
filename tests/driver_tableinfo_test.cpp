// SQIGetTableInfo, SQIGetColumnInfo and SQITablePKInfo over a small LINC
// database, driven through the test host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fixture/files.h"
#include "tests/fixture/linc.h"
#include "tests/host.h"

namespace {

using host::driver;

// Column records are filled with this byte before a call, so a record or member that still shows
// it afterwards was not written by the driver.
constexpr unsigned char kUntouched = 0xCC;

// A table of the LINC types the column records describe.
fixture::Database type_database() {
    fixture::Ispec kinds{"KINDS", 560, {}, {}};
    // The lengths sit on both sides of the type limits: 255 and 254 characters, 10 and 9 digits.
    // "A.B" has a character that the column name cannot keep, and comes back as A_B.
    kinds.fields = {{"KINDS", 0, 'A', 1},    {"LONGA", 1, 'A', 255}, {"SHORTA", 256, 'A', 254},
                    {"KEYED", 510, 'K', 10}, {"BIG", 521, 'N', 10},  {"SMALL", 531, 'N', 9},
                    {"A.B", 540, 'C', 5, 1}, {"WHEN", 547, 'D', 8}};
    kinds.profiles = {{"KINDS", false, {{"SMALL"}}, {}}};
    return {"TYPES", {kinds}};
}

// Each test gets the sample databases plus TYPES in a folder of its own, so a test may damage a
// definition file without touching the others.
class TableInfo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(driver().library, nullptr);
        std::vector<fixture::Database> databases = fixture::sample_databases();
        databases.push_back(type_database());
        ASSERT_EQ(fixture::write_linc_database(folder.path.string(), databases), 0);
        host::clear();
    }

    // A connection with the sample database and extra attributes.
    int connect(host::Connection& c, const std::string& extra = "") {
        // The extra attributes are appended directly after DATE=0, so they must start with a
        // semicolon.
        return c.connect("INI=" + folder.path.string() + ";DATE=0" + extra);
    }

    // Asks for count column records and returns the whole buffer, whatever the call gave. Two
    // spare records follow the requested ones, so a test can see whether the driver wrote past the
    // count.
    std::vector<SqiColumnInfo> columns(SQIINFO* dh, const char* schema, const char* name, int count,
                                       int* result) {
        std::vector<SqiColumnInfo> dci(static_cast<std::size_t>(count) + 2);
        std::memset(dci.data(), kUntouched, dci.size() * sizeof(SqiColumnInfo));
        *result = driver().get_column_info(nullptr, dh, nullptr, schema, name, count, dci.data());
        return dci;
    }

    // Works as a host would: it asks for the table first to learn the number of columns, then for
    // exactly that many records. An unknown table gives an empty list.
    std::vector<std::string> column_names(SQIINFO* dh, const char* schema, const char* name) {
        SqiTableInfo dti = host::table_info("", "");
        if (driver().get_table_info(nullptr, dh, nullptr, schema, name, &dti) != SQI_SUCCESS) {
            return {};
        }
        int result = 0;
        const std::vector<SqiColumnInfo> dci = columns(dh, schema, name, dti.column_count, &result);
        std::vector<std::string> names;
        for (int i = 0; i < dti.column_count; ++i) {
            names.emplace_back(dci[i].column);
            // The index counts from 0 and includes ROWID.
            EXPECT_EQ(dci[i].index, i) << dci[i].column;
        }
        return names;
    }

    fixture::TempDir folder;
};

TEST_F(TableInfo, DescribesTheTable) {
    host::Connection c;
    ASSERT_EQ(connect(c), SQI_SUCCESS);
    SqiTableInfo dti = host::table_info("", "");
    // Four bytes, so that the terminating zero is copied too.
    std::memcpy(dti.catalog, "CAT", 4);
    // The table name is given in lower case and still found; the result carries the stored
    // spelling, CUSTOMER. Schema names get no such leniency, as the test of unknown tables shows
    // with "sales".
    ASSERT_EQ(driver().get_table_info(nullptr, c.dh, nullptr, "SALES", "customer", &dti),
              SQI_SUCCESS);
    EXPECT_STREQ(dti.catalog, "CAT") << "no catalog given: left as the host had it";
    EXPECT_STREQ(dti.schema, "SALES");
    EXPECT_STREQ(dti.name, "CUSTOMER");
    EXPECT_EQ(dti.column_count, 7) << "six visible fields and ROWID";
    EXPECT_EQ(dti.one, 1);

    ASSERT_EQ(driver().get_table_info(nullptr, c.dh, "CAT", "SALES", "CUSTOMER", &dti),
              SQI_SUCCESS);
    EXPECT_STREQ(dti.catalog, "") << "a catalog given comes back empty";
    EXPECT_TRUE(host::diagnostics().empty());
}

TEST_F(TableInfo, ConnectingAgainReplacesTheCachedTables) {
    host::Connection c;
    ASSERT_EQ(connect(c), SQI_SUCCESS);
    SqiTableInfo dti = host::table_info("", "");
    // This first lookup is needed to get the table into the cache; without it the second connect
    // would have nothing to replace.
    ASSERT_EQ(driver().get_table_info(nullptr, c.dh, nullptr, "SALES", "ORDERS", &dti),
              SQI_SUCCESS);
    ASSERT_EQ(connect(c, ";FLAGS=1"), SQI_SUCCESS);
    ASSERT_EQ(driver().get_table_info(nullptr, c.dh, nullptr, "SALES", "ORDERS", &dti),
              SQI_SUCCESS);
    // Seven columns without the flag, as listed in the test of repeated items, and one more with
    // it.
    EXPECT_EQ(dti.column_count, 8) << "the flag column is visible under the new settings";
}

TEST_F(TableInfo, UnknownOrUnreachableTablesAreNotFound) {
    host::Connection c;
    ASSERT_EQ(connect(c), SQI_SUCCESS);
    // The cases vary one part at a time: a wrong table, a schema in the wrong case, a missing or
    // empty schema or name, and a table that exists but in another database.
    const struct {
        const char* schema;
        const char* name;
    } cases[] = {
        {"SALES", "NOPE"},  {"sales", "CUSTOMER"}, {nullptr, "CUSTOMER"}, {"", "CUSTOMER"},
        {"(null)", "ITEM"}, {"STOCK", "CUSTOMER"}, {"SALES", nullptr},    {"SALES", ""},
    };
    for (const auto& test : cases) {
        // The marker text must survive, which proves that a failed lookup leaves the host's record
        // alone.
        SqiTableInfo dti = host::table_info("KEEP", "KEEP");
        EXPECT_EQ(driver().get_table_info(nullptr, c.dh, nullptr, test.schema, test.name, &dti),
                  SQI_NOT_FOUND)
            << (test.schema ? test.schema : "null") << "." << (test.name ? test.name : "null");
        EXPECT_STREQ(dti.schema, "KEEP");
        int result = 0;
        const std::vector<SqiColumnInfo> dci = columns(c.dh, test.schema, test.name, 3, &result);
        EXPECT_EQ(result, SQI_NOT_FOUND);
        EXPECT_EQ(static_cast<unsigned char>(dci[0].column[0]), kUntouched);
    }
    // An unknown table is an ordinary answer and not an error, so none of the sixteen calls may
    // leave a diagnostic.
    EXPECT_TRUE(host::diagnostics().empty());
}

TEST_F(TableInfo, OverlongNamesAreNotFoundAndOverflowNothing) {
    host::Connection c;
    ASSERT_EQ(connect(c), SQI_SUCCESS);
    // Far longer than any name in the sample databases, and used for the catalog, schema and table
    // at once.
    const std::string huge(5000, 'C');
    SqiTableInfo dti = host::table_info("KEEP", "KEEP");
    EXPECT_EQ(
        driver().get_table_info(nullptr, c.dh, huge.c_str(), huge.c_str(), huge.c_str(), &dti),
        SQI_NOT_FOUND);
    // The trailing blanks are not trimmed away: a name of 308 characters is not found even though
    // it begins with CUSTOMER.
    EXPECT_EQ(driver().get_table_info(nullptr, c.dh, nullptr, "SALES",
                                      ("CUSTOMER" + std::string(300, ' ')).c_str(), &dti),
              SQI_NOT_FOUND);
    EXPECT_STREQ(dti.name, "KEEP");
}

TEST_F(TableInfo, SingleDatabaseFindsTablesWithoutASchema) {
    host::Connection c;
    // DBNAME matches regardless of case, and the reported schema has the database's own spelling,
    // SALES. Tables of other databases can no longer be reached, even with their schema given.
    ASSERT_EQ(connect(c, ";FLAGS=16;DBNAME=sales"), SQI_SUCCESS);
    SqiTableInfo dti = host::table_info("", "");
    EXPECT_EQ(driver().get_table_info(nullptr, c.dh, nullptr, nullptr, "ORDERS", &dti),
              SQI_SUCCESS);
    EXPECT_STREQ(dti.schema, "SALES");
    EXPECT_EQ(driver().get_table_info(nullptr, c.dh, nullptr, "STOCK", "ITEM", &dti),
              SQI_NOT_FOUND);
}

TEST_F(TableInfo, OverrideDirectoryReplacesTheDefinitionDirectory) {
    // The override points at the directory where the SALES definitions already are, so CUSTOMER is
    // still found while STOCK loses its own.
    const std::string sales_defs = folder.path.string() + "/SALES/defs";
    host::Connection c;
    ASSERT_EQ(connect(c, ";FLAGS=8;OVERRIDE=" + sales_defs), SQI_SUCCESS);
    SqiTableInfo dti = host::table_info("", "");
    EXPECT_EQ(driver().get_table_info(nullptr, c.dh, nullptr, "SALES", "CUSTOMER", &dti),
              SQI_SUCCESS);
    EXPECT_EQ(driver().get_table_info(nullptr, c.dh, nullptr, "STOCK", "ITEM", &dti), SQI_NOT_FOUND)
        << "ITEM's definitions are not in the override directory";
}

TEST_F(TableInfo, ProfileVisibilityHidesViews) {
    // Table lookups filter only modes 0 and 2; mode 1 hides views in listings alone.
    const struct {
        const char* visibility;
        bool bycity;
        bool london;
    } cases[] = {{"0", false, false}, {"1", true, true}, {"2", false, true}, {"3", true, true}};
    // Each mode needs a connection of its own, since the setting is part of the connect string.
    // CUSTOMER must be found in every mode; only the two views depend on it.
    for (const auto& test : cases) {
        host::Connection c;
        ASSERT_EQ(connect(c, std::string(";PROFILEVIS=") + test.visibility), SQI_SUCCESS);
        SqiTableInfo dti = host::table_info("", "");
        EXPECT_EQ(driver().get_table_info(nullptr, c.dh, nullptr, "SALES", "CUSTOMER", &dti),
                  SQI_SUCCESS);
        EXPECT_EQ(driver().get_table_info(nullptr, c.dh, nullptr, "SALES", "BYCITY", &dti),
                  test.bycity ? SQI_SUCCESS : SQI_NOT_FOUND)
            << test.visibility;
        EXPECT_EQ(driver().get_table_info(nullptr, c.dh, nullptr, "SALES", "LONDON", &dti),
                  test.london ? SQI_SUCCESS : SQI_NOT_FOUND)
            << test.visibility;
    }
}

// Asks for the profile BYCITY and gets the columns of its Ispec. By default the flag columns are
// hidden, FLAGS=2 hides MAINT as well, and FLAGS=1 shows the three flag columns in front.
TEST_F(TableInfo, ColumnsFollowTheConnectionFlags) {
    const struct {
        const char* flags;
        std::vector<std::string> names;
    } cases[] = {
        {"0", {"CUSTNO", "NAME", "CITY", "BALANCE", "OPENED", "MAINT", "ROWID"}},
        {"2", {"CUSTNO", "NAME", "CITY", "BALANCE", "OPENED", "ROWID"}},
        {"1",
         {"CUSTOMER", "BYCITY", "LONDON", "CUSTNO", "NAME", "CITY", "BALANCE", "OPENED", "MAINT",
          "ROWID"}},
    };
    for (const auto& test : cases) {
        host::Connection c;
        ASSERT_EQ(connect(c, std::string(";FLAGS=") + test.flags), SQI_SUCCESS);
        EXPECT_EQ(column_names(c.dh, "SALES", "BYCITY"), test.names) << "FLAGS=" << test.flags;
    }
}

TEST_F(TableInfo, RepeatedItemsBecomeNumberedColumns) {
    host::Connection c;
    ASSERT_EQ(connect(c), SQI_SUCCESS);
    // One field with three occurrences gives three columns, numbered from 1 and placed where the
    // field stands.
    const std::vector<std::string> expected = {"ORDERNO", "CUSTNO", "LINES", "ITEM-1",
                                               "ITEM-2",  "ITEM-3", "ROWID"};
    EXPECT_EQ(column_names(c.dh, "SALES", "ORDERS"), expected);
}

TEST_F(TableInfo, ColumnRecordsCarryTheSqlTypes) {
    host::Connection c;
    ASSERT_EQ(connect(c), SQI_SUCCESS);
    int result = 0;
    // Seven fields and ROWID make eight; the flag column KINDS is hidden.
    const std::vector<SqiColumnInfo> dci = columns(c.dh, "TYPES", "KINDS", 8, &result);
    ASSERT_EQ(result, SQI_SUCCESS);
    // Marks a member that must not be written for a type. It has to match the byte pattern with
    // which columns() filled the buffer.
    const int fill = host::kFillWord;
    const struct {
        const char* name;
        int sql_type;
        // A numeric displays two characters wider than its digits: BIG has 10 and shows 12, A_B
        // has 5 and shows 7. KEYED is defined with 10 but is reported as 11.
        int display_size, column_size, precision, scale, octet_length, numeric_zero, k_zero;
    } cases[] = {
        {"LONGA", SQI_TYPE_LONG_VARCHAR, 255, 255, fill, fill, 255, fill, fill},
        {"SHORTA", SQI_TYPE_CHAR, 254, 254, fill, fill, 254, fill, fill},
        {"KEYED", SQI_TYPE_CHAR, 11, 11, fill, fill, 11, fill, 0},
        {"BIG", SQI_TYPE_NUMERIC, 12, 10, 10, 0, 10, 0, fill},
        {"SMALL", SQI_TYPE_INTEGER, fill, fill, fill, fill, fill, fill, fill},
        {"A_B", SQI_TYPE_NUMERIC, 7, 5, 5, 1, 5, 0, fill},
        {"WHEN", SQI_TYPE_TIMESTAMP, fill, fill, fill, fill, fill, fill, fill},
        {"ROWID", SQI_TYPE_INTEGER, fill, fill, fill, fill, fill, fill, fill},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& want = cases[i];
        const SqiColumnInfo& got = dci[i];
        EXPECT_STREQ(got.column, want.name);
        EXPECT_STREQ(got.schema, "TYPES");
        EXPECT_STREQ(got.table, "KINDS");
        std::int32_t sql_type = 0;
        // The type code is taken from the first four bytes of type_head; copying them avoids
        // reading that memory through a pointer of another type.
        std::memcpy(&sql_type, got.type_head, sizeof sql_type);
        EXPECT_EQ(sql_type, want.sql_type) << want.name;
        EXPECT_EQ(got.display_size, want.display_size) << want.name;
        EXPECT_EQ(got.column_size, want.column_size) << want.name;
        EXPECT_EQ(got.precision, want.precision) << want.name;
        EXPECT_EQ(got.scale, want.scale) << want.name;
        EXPECT_EQ(got.octet_length, want.octet_length) << want.name;
        EXPECT_EQ(got.numeric_zero, want.numeric_zero) << want.name;
        EXPECT_EQ(got.k_zero, want.k_zero) << want.name;
    }
}

TEST_F(TableInfo, ColumnInfoCopiesNoMoreRecordsThanTheTableHas) {
    host::Connection c;
    ASSERT_EQ(connect(c), SQI_SUCCESS);
    int result = 0;
    // Twelve records are requested but the table has seven, so the last one written is number 6,
    // ROWID, and number 7 keeps its filling.
    std::vector<SqiColumnInfo> dci = columns(c.dh, "SALES", "ORDERS", 12, &result);
    ASSERT_EQ(result, SQI_SUCCESS);
    EXPECT_STREQ(dci[6].column, "ROWID");
    EXPECT_EQ(static_cast<unsigned char>(dci[7].column[0]), kUntouched);

    dci = columns(c.dh, "SALES", "ORDERS", 2, &result);
    ASSERT_EQ(result, SQI_SUCCESS);
    EXPECT_STREQ(dci[1].column, "CUSTNO");
    // With only two requested, the record after them is one of the spares and must be untouched.
    EXPECT_EQ(static_cast<unsigned char>(dci[2].column[0]), kUntouched);

    EXPECT_EQ(driver().get_column_info(nullptr, c.dh, nullptr, "SALES", "ORDERS", 3, nullptr),
              SQI_ERROR);
    ASSERT_EQ(host::diagnostics().size(), 1u);
    EXPECT_EQ(host::diagnostics()[0].sqlstate, "HY009");
}

TEST_F(TableInfo, PrimaryKeyIsRowid) {
    host::Connection c;
    ASSERT_EQ(connect(c), SQI_SUCCESS);
    // The array is filled with 17 so that any entry the driver writes stands out. Only the one at
    // index 32 may change, and it must name ROWID as the key.
    std::vector<std::int32_t> cols(40, 17);
    EXPECT_EQ(driver().table_pk_info(nullptr, c.dh, nullptr, "SALES", "CUSTOMER", 40, cols.data(),
                                     nullptr, nullptr),
              SQI_SUCCESS);
    for (std::size_t i = 0; i < cols.size(); ++i) {
        EXPECT_EQ(cols[i], i == 32 ? SQI_ROWID_COLUMN : 17) << i;
    }
    SqiTableInfo dti = host::table_info("", "");
    // The column array is required even when its size is given as 0.
    EXPECT_EQ(driver().table_pk_info(nullptr, c.dh, nullptr, "SALES", "CUSTOMER", 0, nullptr, &dti,
                                     nullptr),
              SQI_ERROR);
    ASSERT_EQ(host::diagnostics().size(), 1u);
    EXPECT_EQ(host::diagnostics()[0].message, "Invalid use of null pointer");
}

TEST_F(TableInfo, AnUnreadableDefinitionFileMakesTheTableUnknown) {
    // Written before connecting, so the driver only ever meets the damaged file. The text breaks
    // off inside the first field, which has no length.
    fixture::write_file(folder.path.string() + "/SALES/defs/_ORDERS.dfn",
                        "ORDERS\n48\nfields\nORDERS 0 A\n");
    host::Connection c;
    ASSERT_EQ(connect(c), SQI_SUCCESS);
    SqiTableInfo dti = host::table_info("", "");
    EXPECT_EQ(driver().get_table_info(nullptr, c.dh, nullptr, "SALES", "ORDERS", &dti),
              SQI_NOT_FOUND);
    // The damage stays with the one table: its neighbour in the same directory is still found.
    EXPECT_EQ(driver().get_table_info(nullptr, c.dh, nullptr, "SALES", "CUSTOMER", &dti),
              SQI_SUCCESS);
}

}  // namespace
