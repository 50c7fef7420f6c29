#include "dictionary/dfn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fixture/files.h"
#include "tests/fixture/ispec.h"

namespace dictionary {
namespace {

// The type service of a test host: records each type asked for and fills the
// type block with a recognisable byte.
std::vector<int> g_types;
constexpr unsigned char kTypeFill = 0xAB;

// Answers the set-type request alone; any other request returns 0 with the record untouched and
// nothing logged.
std::int32_t type_service(std::int32_t request, void* record) {
    if (request != SQI_REQ_SET_TYPE) return 0;
    auto* set = static_cast<SqiSetType*>(record);
    g_types.push_back(set->sql_type);
    std::memset(set->type_area, kTypeFill, 1048 - 512);
    return 0;
}

// Column numbers follow the lines: the three profile flags are 1 to 3, CUSTNO 4, CITY 5, the group
// ADDRESS 6, its element ADDR 7 to 9, BALANCE 10, CUST.NAME 11, OPENED 12, MAINT 13 and LONDONFLAG
// 14. ADDRESS with count 3 sets the toggle and stays one column, so ADDR becomes three.
constexpr std::string_view kCustomerDefinition =
    "CUSTOMER record\n"
    "90\n"
    "fields\n"
    "CUSTOMER 0 A 1 0\n"
    "BYCITY 1 A 1 0\n"
    "LONDON 2 A 1 0\n"
    "CUSTNO 3 N 6 0\n"
    "CITY 9 A 10 0\n"
    "ADDRESS 20 A 30 0 G 3\n"
    "ADDR 20 A 10 0 E 3 trailing words\n"
    "BALANCE 50 S 5 2\n"
    "CUST.NAME 57 A 20 0\n"
    "OPENED 77 D 6 0\n"
    "MAINT 83 A 1 0\n"
    "LONDONFLAG 84 A 1 0\n";
constexpr int kCustomerColumns = 14;

using fixture::o_record;

std::string p_record(std::string_view name, int key_parts, char duplicates) {
    return fixture::p_record(name, key_parts, duplicates == 'T');
}

// Declaration order matters: defs is made from dir, so dir has to come first. Both files must
// exist before read_lincdb runs, because an Ispec whose profile file cannot be read is left out of
// the list.
struct DfnFiles {
    fixture::TempDir dir;
    std::string defs = dir.file("defs");
    DatabaseList list;

    DfnFiles(std::string_view definition, std::string_view profiles) {
        fixture::write_file(defs + "/_CUSTOMER.dfn", definition);
        fixture::write_file(defs + "/_CUSTOMER_p.dfn", profiles);
        const std::string ini = dir.file("lincdb.ini");
        fixture::write_file(ini, "[SALES]\nDBPATH=" + defs + "\nCUSTOMER=" + dir.file("data"));
        list = read_lincdb(ini, {});
        // The log is global, so requests left by an earlier test have to go before this one
        // builds.
        g_types.clear();
    }
    // Uses at(), so a test whose Ispec was dropped from the list throws here instead of reading
    // past the end.
    IspecEntry& entry() { return *list.entries.at(0); }

    int build(int flags, std::string_view table, std::unique_ptr<TableDescriptor>* out) {
        // kVisibleAll keeps find_table from filtering by profile, so a test can ask for any
        // profile by name.
        const TableMatch match = find_table(list, "SALES", table, kVisibleAll);
        return build_descriptor({flags, type_service}, "CAT", table, match.entry, match.profile,
                                out);
    }
};

// Profile 1 is CUSTOMER, 2 BYCITY and 3 LONDON, numbered by P record. LONDON announces two key
// parts but has one O record, and that names no field. The C records follow the third P record and
// so belong to LONDON; the second names a column that does not exist.
std::string customer_profiles() {
    return p_record("CUSTOMER", 1, 'F') + o_record("CUSTNO", false) + p_record("BYCITY", 2, 'T') +
           o_record("CITY", false) + o_record("BALANCE", true) +
           o_record("CUSTNO", false) +  // beyond the key-part count
           p_record("LONDON", 2, 'T') + o_record("NOSUCH", false) + "CCITY 0= LONDON\n" +
           "CMISSING 0= X\n";
}

std::vector<std::string> host_column_names(const TableDescriptor& d) {
    std::vector<std::string> names;
    for (const SqiColumnInfo& info : d.column_info) names.emplace_back(info.column);
    return names;
}

// Flags are 0 here, so the three profile flag columns are hidden and MAINT is an ordinary column.
TEST(Dfn, HiddenFlagColumnsOccursKeysAndRowid) {
    DfnFiles files(kCustomerDefinition, customer_profiles());
    std::unique_ptr<TableDescriptor> d;
    ASSERT_EQ(files.build(0, "bycity", &d), 0);

    EXPECT_EQ(files.entry().column_count, kCustomerColumns);
    EXPECT_EQ(d->ispec.get(), &files.entry());
    EXPECT_EQ(d->record_length, 90);
    EXPECT_EQ(d->first_visible_column, 4);
    // There is no BYCITYFLAG column, so the flag is BYCITY's own profile column, number 2.
    EXPECT_EQ(d->active_flag_position, 2);
    EXPECT_EQ(d->maintenance_column, -1);
    EXPECT_EQ(d->isfd, -1);
    EXPECT_EQ(d->profile_kind, 'T');
    EXPECT_FALSE(d->column_limit);

    ASSERT_EQ(d->columns.size(), kCustomerColumns + 1u);
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(d->columns[c].hidden);
    // Occurrences are laid end to end from the element's offset: 20 + (2 - 1) * 10 = 30 for
    // ADDR-2, and 40 for ADDR-3.
    const FieldEntry& addr2 = d->columns[7];
    EXPECT_EQ(addr2.name, "ADDR-2");
    EXPECT_EQ(addr2.column_number, 8);
    EXPECT_EQ(addr2.offset, 30);
    EXPECT_EQ(d->columns[6].offset, 20);
    EXPECT_EQ(d->columns[8].offset, 40);
    const FieldEntry& balance = d->columns[9];
    // Length 5 in the definition takes 7 bytes in the record, which is why CUST.NAME starts at 50
    // + 7 = 57.
    EXPECT_EQ(balance.storage_length, 7);  // sign and point
    EXPECT_EQ(balance.decimals, 2);
    EXPECT_EQ(balance.type_letter, 'S');
    const FieldEntry& rowid = d->columns.back();
    EXPECT_EQ(rowid.name, "ROWID");
    EXPECT_EQ(rowid.column_number, kCustomerColumns + 1);
    EXPECT_EQ(rowid.offset, -1);
    EXPECT_EQ(rowid.storage_length, 10);
    EXPECT_EQ(d->rowid_column, kCustomerColumns + 1);

    EXPECT_EQ(host_column_names(*d),
              (std::vector<std::string>{"CUSTNO", "CITY", "ADDRESS", "ADDR-1", "ADDR-2", "ADDR-3",
                                        "BALANCE", "CUST_NAME", "OPENED", "MAINT", "LONDONFLAG",
                                        "ROWID"}));
    // 14 columns less 3 hidden flags, plus ROWID. The index checked below counts from 0, so the
    // last of 12 is 11.
    EXPECT_EQ(d->host_column_count, 12);
    const SqiColumnInfo& last = d->column_info.back();
    EXPECT_STREQ(last.catalog, "CAT");
    EXPECT_STREQ(last.schema, "SALES");
    EXPECT_STREQ(last.table, "BYCITY");
    EXPECT_EQ(last.index, 11);
    EXPECT_EQ(g_types.back(), SQI_TYPE_INTEGER);  // ROWID: 9 digits, no decimals

    // CITY is column 5 and BALANCE column 10. The third O record is dropped because BYCITY's count
    // is 2.
    EXPECT_EQ(d->current_key_parts, (std::vector<KeyPart>{{2, 5, 'A'}, {2, 10, 'D'}}));
    // A key part without a matching field keeps its place with column 0. LONDON's second part,
    // which has no O record at all, has direction 0 as well.
    EXPECT_EQ(
        d->all_key_parts,
        (std::vector<KeyPart>{{1, 4, 'A'}, {2, 5, 'A'}, {2, 10, 'D'}, {3, 0, 'A'}, {3, 0, 0}}));
    // Building the descriptor also fills in the condition columns of the shared entry: CITY
    // resolves to 5, MISSING stays 0.
    ASSERT_EQ(files.entry().conditions.size(), 2u);
    EXPECT_EQ(files.entry().conditions[0].column_number, 5);
    EXPECT_EQ(files.entry().conditions[1].column_number, 0);
}

TEST(Dfn, VisibleFlagsMaintAndTableFlagColumn) {
    DfnFiles files(kCustomerDefinition, customer_profiles());
    std::unique_ptr<TableDescriptor> d;
    // kUseMaint takes MAINT away from the host and reports it as the maintenance column, while
    // kVisibleProfileFlags gives the host the three flag columns.
    ASSERT_EQ(files.build(kVisibleProfileFlags | kUseMaint, "LONDON", &d), 0);
    EXPECT_EQ(d->first_visible_column, 1);
    EXPECT_EQ(d->maintenance_column, 13);
    EXPECT_EQ(d->active_flag_position, 14);  // LONDONFLAG
    EXPECT_FALSE(d->columns[0].hidden);
    EXPECT_TRUE(d->columns[12].hidden);
    const std::vector<std::string> names = host_column_names(*d);
    EXPECT_EQ(names.front(), "CUSTOMER");
    EXPECT_EQ(std::count(names.begin(), names.end(), "MAINT"), 0);
    // 14 columns, less MAINT, plus ROWID.
    EXPECT_EQ(d->host_column_count, kCustomerColumns - 1 + 1);
    EXPECT_EQ(d->current_key_parts, (std::vector<KeyPart>{{3, 0, 'A'}, {3, 0, 0}}));

    // The Ispec itself has no column named CUSTOMERFLAG: its own profile flag.
    ASSERT_EQ(files.build(kUseMaint, "CUSTOMER", &d), 0);
    EXPECT_EQ(d->active_flag_position, 1);
    EXPECT_EQ(d->profile_kind, 'F');
}

// The list still holds BYCITY, so the lookup succeeds, yet the rewritten file has no P record for
// it. The build must then succeed with an empty key rather than fail.
TEST(Dfn, TableMissingFromTheProfileFileHasNoKey) {
    DfnFiles files(kCustomerDefinition, customer_profiles());
    // The profile file changed after the database list was read.
    fixture::write_file(files.defs + "/_CUSTOMER_p.dfn", p_record("CUSTOMER", 1, 'F'));
    std::unique_ptr<TableDescriptor> d;
    ASSERT_EQ(files.build(0, "BYCITY", &d), 0);
    EXPECT_TRUE(d->current_key_parts.empty());
    EXPECT_EQ(d->profile_kind, 0);
    // CUSTOMER still announces one key part, which counts although no O record follows.
    EXPECT_EQ(d->all_key_parts.size(), 1u);
}

TEST(Dfn, ColumnTypesAskedOfTheHost) {
    struct Case {
        char type;
        int length;
        int decimals;
        int sql_type;  // 0: none asked
        int column_size;
        int display_size;
    };
    // The pairs 9 and 10 digits, and 254 and 255 characters, sit on either side of a type change.
    // NUMERIC displays two places more than its length, for 5 digits 7, and K reports one
    // character more than its length. A -1 means the size is left as the host set it.
    const Case cases[] = {
        {'N', 9, 0, SQI_TYPE_INTEGER, -1, -1},
        {'S', 9, 0, SQI_TYPE_INTEGER, -1, -1},
        {'N', 10, 0, SQI_TYPE_NUMERIC, 10, 12},
        {'+', 5, 2, SQI_TYPE_NUMERIC, 5, 7},
        {'A', 254, 0, SQI_TYPE_CHAR, 254, 254},
        {'A', 255, 0, SQI_TYPE_LONG_VARCHAR, 255, 255},
        {'K', 8, 0, SQI_TYPE_CHAR, 9, 9},
        {'D', 6, 0, SQI_TYPE_TIMESTAMP, -1, -1},
        {'X', 4, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.type) + std::to_string(c.length));
        g_types.clear();
        SqiColumnInfo info;
        // Filling with 0xFF first lets three outcomes be told apart: -1 is untouched, 0xABABABAB
        // came from the host, and anything else was set by describe_column.
        std::memset(&info, 0xFF, sizeof info);  // -1 in every untouched field
        describe_column(type_service, c.type, c.length, c.decimals, &info);
        EXPECT_EQ(g_types, c.sql_type == 0 ? std::vector<int>{} : std::vector<int>{c.sql_type});
        // With no type asked for, the host never writes, so the initial fill is still there.
        const std::int32_t host_fill = c.sql_type == 0 ? -1 : static_cast<std::int32_t>(0xABABABAB);
        EXPECT_EQ(info.column_size, c.column_size == -1 ? host_fill : c.column_size);
        EXPECT_EQ(info.display_size, c.display_size == -1 ? host_fill : c.display_size);
        if (c.sql_type == SQI_TYPE_NUMERIC) {
            EXPECT_EQ(info.precision, c.length);
            EXPECT_EQ(info.scale, c.decimals);
            EXPECT_EQ(info.octet_length, c.length);
            EXPECT_EQ(info.numeric_zero, 0);
        }
        if (c.type == 'K') {
            EXPECT_EQ(info.k_zero, 0);
            EXPECT_EQ(info.octet_length, c.length + 1);
        }
        EXPECT_EQ(info.index, -1);  // outside the type block
    }
}

TEST(Dfn, ColumnCountFollowsTheOccursRule) {
    const std::string header = "h\n10\nh\n";
    struct Case {
        std::string fields;
        int columns;
    };
    // The first repeated pair gives 1 for the group plus 2 for the element, 3 in all. Where a
    // plain line stands between them, the second counted line is a group again: 1 + 1 + 1 = 3.
    // Counts of 0 and -2 are no occurs counts, so those lines are one column each.
    const Case cases[] = {
        {"A 0 A 1 0\n", 1},
        {"G 0 A 4 0 X 2\nE 0 A 2 0 X 2\n", 3},
        // Two group lines in a row: the second is the element.
        {"G 0 A 4 0 X 2\nG 0 A 4 0 X 4\nE 0 A 1 0 X 4\n", 1 + 4 + 1},
        // A line without a count clears the toggle.
        {"G 0 A 4 0 X 2\nA 0 A 1 0\nE 0 A 2 0 X 2\n", 3},
        {"G 0 A 4 0 X 0\nE 0 A 2 0 X -2\n", 2},
        {"E 0 A 2 0  2\n", 1},        // an empty marker hides the count
        {"A 0 A 1 0\nB 1 A 1 0", 1},  // the last line has no newline
    };
    for (const Case& c : cases) {
        // A new set of files per case gives a new entry, so no column count kept from the previous
        // case is returned.
        DfnFiles files(header + c.fields, p_record("CUSTOMER", 0, 'F'));
        EXPECT_EQ(column_count(files.entry()), c.columns) << c.fields;
    }
}

TEST(Dfn, UnusableDefinitionFilesAreRefused) {
    const std::string header = "h\n20\nh\n";
    const std::string huge(5000, 'X');
    // The record is 20 bytes. A field at 18 of length 5 would end at 23, and 11 occurrences of 2
    // bytes need 22. The zero-length element never passes the record's end, so its 99999
    // occurrences must be refused by the number of columns. A name of 30 letters is too long once
    // "-1" is added.
    const std::string bad_files[] = {
        header + "NAME 0 A 5\n",                      // four fields
        header + "NAME 0 A\n",                        // truncated
        header + "NAME x A 5 0\n",                    // offset not a number
        header + "NAME 0 A five 0\n",                 // length not a number
        header + "NAME 0 A 5 -1\n",                   // decimals not a count
        header + "NAME  0 A 5 0\n",                   // empty field
        header + "NAME 18 A 5 0\n",                   // beyond the record
        header + "G 0 A 2 0 X 11\nE 0 A 2 0 X 11\n",  // occurrences beyond the record
        header + "G 0 A 2 0 X 99999\nE 0 A 0 0 X 99999\n",
        header + std::string(40, 'N') + " 0 A 5 0\n",                          // name too long
        header + "G 0 A 4 0 X 2\n" + std::string(30, 'E') + " 0 A 2 0 X 2\n",  // with suffix
        header + huge + "\n",
        "h\nabc\nh\nNAME 0 A 5 0\n",  // record length not a number
        "h\n0\nh\nNAME 0 A 5 0\n",
        "h\n20",  // truncated header
        "",
    };
    for (const std::string& definition : bad_files) {
        DfnFiles files(definition, p_record("CUSTOMER", 0, 'F'));
        std::unique_ptr<TableDescriptor> d;
        EXPECT_EQ(files.build(0, "CUSTOMER", &d), 3) << definition.substr(0, 60);
        // A refused build must leave the caller's pointer empty.
        EXPECT_EQ(d, nullptr);
    }
}

TEST(Dfn, MissingFilesAreRefused) {
    DfnFiles files(kCustomerDefinition, customer_profiles());
    std::unique_ptr<TableDescriptor> d;
    // Removed only after the list was read; otherwise the Ispec would not be in the list and the
    // build would never be reached.
    std::filesystem::remove(files.defs + "/_CUSTOMER_p.dfn");
    EXPECT_EQ(files.build(0, "CUSTOMER", &d), 3);
    std::filesystem::remove(files.defs + "/_CUSTOMER.dfn");
    // Discards the column count kept in the entry, so that it cannot hide the missing definition
    // file.
    files.entry().column_count = -1;
    EXPECT_EQ(files.build(0, "CUSTOMER", &d), 3);
    EXPECT_EQ(d, nullptr);
}

TEST(Dfn, MalformedProfileRecordsAreReadSafely) {
    // Records shorter than their layout come first, under P records that announce no key parts, so
    // they add none. The 99 parts all come from the third P record, whose O records include one
    // over 3000 characters long.
    const std::string profiles = "P\nPX\nO\nOA\nOTF\n" + p_record("CUSTOMER", 99, 'F') +
                                 "O CUSTNO\n" + "OCITY" + std::string(26, ' ') + "X \n" + "O" +
                                 std::string(3000, ' ') + "F \n" + "PCUSTOMER    x7\n";
    DfnFiles files(kCustomerDefinition, profiles);
    std::unique_ptr<TableDescriptor> d;
    ASSERT_EQ(files.build(0, "CUSTOMER", &d), 0);
    // The last P record named CUSTOMER is the table's own; "x7" is no count.
    EXPECT_TRUE(d->current_key_parts.empty());
    EXPECT_EQ(d->profile_kind, 0);
    ASSERT_EQ(d->all_key_parts.size(), 99u);
    EXPECT_EQ(d->all_key_parts[0], (KeyPart{3, 0, 0}));  // "O CUSTNO": name empty
    EXPECT_EQ(d->all_key_parts[1], (KeyPart{3, 5, 0}));  // CITY, unknown direction
}

}  // namespace
}  // namespace dictionary
