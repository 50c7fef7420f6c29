/*
 * Checks read_lincdb, find_table and the path builders against real files written to a temporary
 * folder. Most tests write profile files first, then lincdb.ini, read it into a DatabaseList and
 * compare entries by index, so the order of lines in the ini text matters. An Ispec whose profile
 * file is absent gets no entry, which is why the tests write one even for an Ispec that must be
 * turned away for another reason. The tests share no state, since each creates its own files.
 */
#include "dictionary/lincdb.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fixture/files.h"
#include "tests/fixture/ispec.h"

namespace dictionary {
namespace {

// Defaults to one key part and no duplicates, for the many tests where only the name and the
// position of the P record count.
std::string p_record(std::string_view name, int key_parts = 1, bool duplicates = false) {
    return fixture::p_record(name, key_parts, duplicates);
}

// The initialisers of defs and data call dir.file, so dir must stay declared before them.
struct LincdbFiles {
    fixture::TempDir dir;
    std::string defs = dir.file("defs");
    std::string data = dir.file("data");

    // Writes the file under the name that profile_file_path builds, with the Ispec name taken as
    // given. It must match the name used in the ini text, or the Ispec is not offered.
    void profile_file(std::string_view ispec, std::string_view records) {
        fixture::write_file(defs + "/_" + std::string(ispec) + "_p.dfn", records);
    }
    // The file name is fixed, so a second call in one test replaces the first text; read the list
    // before calling it again.
    std::string ini(std::string_view text) {
        const std::string path = dir.file("lincdb.ini");
        fixture::write_file(path, text);
        return path;
    }
};

TEST(Lincdb, ReadsSectionsIspecsProfilesAndConditions) {
    LincdbFiles files;
    // "CCITY 0=|LONDON" splits into column CITY, operator 0, separator '=', connector '|' and
    // value LONDON; it follows the second P record and so belongs to profile 2. In "C 3= X" the
    // name is empty and the blank in the connector position gives connector 0. The O record adds
    // nothing.
    files.profile_file("CUSTOMER", p_record("CUSTOMER") + p_record("custbycity", 2, true) +
                                       "OCITY                F\n"
                                       "CCITY 0=|LONDON\n"
                                       "C 3= X\n" +
                                       p_record("ACTIVE"));
    files.profile_file("EVENT", p_record("EVENT") + "ICUSTOMER\n" + p_record("RECENT") + "I\n");
    files.profile_file("ORDERS", p_record("ORDERS") + "IIGNORED\n");
    // A 30-character C record reads up to 30 characters of column name.
    files.profile_file(
        "WIDE", p_record("WIDE") + p_record("LONGNAMES") + "CCUSTOMER_CLASSIFICATION_CODE1 5=Z\n");
    // Of the five Ispec lines inside sections, four become entries: NOPROFILE has no profile file.
    // The CUSTOMER line ahead of [SALES] is dropped because no section is open yet.
    const std::string path = files.ini(
        "junk before any section\nCUSTOMER=ignored\n[SALES]\n"
        "DBPATH=" +
        files.defs +
        "\n"
        "CUSTOMER=" +
        files.data +
        "\n"
        "NOPROFILE=" +
        files.data +
        "\n"
        "; a comment\n"
        "[STOCK]\n"
        "EVENT=" +
        files.data +
        "\r\n"
        "ORDERS=" +
        files.data +
        "\n"
        "WIDE=" +
        files.data + "\r");  // a last line without its newline
    const DatabaseList list = read_lincdb(path, {});

    EXPECT_EQ(list.section_count, 2);
    EXPECT_FALSE(list.single_section);
    EXPECT_GT(list.ini_time, 0);
    ASSERT_EQ(list.entries.size(), 4u);

    const IspecEntry& customer = *list.entries[0];
    EXPECT_EQ(customer.database_name, "SALES");
    EXPECT_EQ(customer.ispec_name, "CUSTOMER");
    EXPECT_EQ(customer.definition_directory, files.defs);
    EXPECT_EQ(customer.data_directory, files.data);
    EXPECT_EQ(customer.column_count, -1);
    // Names come back in upper case with the blank padding of the record kept, so "CUSTOMER" has
    // two trailing blanks. The lookup therefore has to match a table name given without them.
    EXPECT_EQ(customer.profile_names,
              (std::vector<std::string>{"CUSTOMER  ", "CUSTBYCITY", "ACTIVE    "}));
    ASSERT_EQ(customer.conditions.size(), 2u);
    const ProfileCondition& city = customer.conditions[0];
    EXPECT_EQ(city.column_name, "CITY");
    EXPECT_EQ(city.operator_code, 0);
    EXPECT_EQ(city.connector, 1);
    EXPECT_EQ(city.value_text, "LONDON");
    EXPECT_EQ(city.profile_number, 2);
    EXPECT_EQ(city.column_number, 0);
    const ProfileCondition& unnamed = customer.conditions[1];
    EXPECT_EQ(unnamed.column_name, "");
    EXPECT_EQ(unnamed.operator_code, 3);
    EXPECT_EQ(unnamed.connector, 0);
    EXPECT_EQ(unnamed.value_text, "X");

    const IspecEntry& event = *list.entries[1];
    EXPECT_EQ(event.database_name, "STOCK");
    EXPECT_EQ(event.data_directory, files.data);        // carriage return not kept
    EXPECT_EQ(event.definition_directory, files.defs);  // DBPATH stays in force
    ASSERT_EQ(event.conditions.size(), 2u);
    EXPECT_EQ(event.conditions[0].column_name, "ISPEC");
    EXPECT_EQ(event.conditions[0].value_text, "CUSTOMER");
    EXPECT_EQ(event.conditions[0].operator_code, -1);
    EXPECT_EQ(event.conditions[0].profile_number, 1);
    EXPECT_EQ(event.conditions[1].value_text, "");
    EXPECT_EQ(event.conditions[1].profile_number, 2);

    EXPECT_TRUE(list.entries[2]->conditions.empty());  // I records only for EVENT
    EXPECT_EQ(list.entries[3]->data_directory, files.data);
    ASSERT_EQ(list.entries[3]->conditions.size(), 1u);
    EXPECT_EQ(list.entries[3]->conditions[0].column_name, "CUSTOMER_CLASSIFICATION_CODE1");
    EXPECT_EQ(list.entries[3]->conditions[0].operator_code, 5);
}

TEST(Lincdb, ShortConditionRecordCutsTheNameAtTenCharacters) {
    LincdbFiles files;
    // These records are 18 and 15 characters long, against 34 for the WIDE record in the test
    // above, whose 29-character column name is kept whole.
    files.profile_file(
        "A", p_record("A") + p_record("B") + "CABCDEFGHIJKLM1=|V\n" + "CABCDEFGHIJ1=|V\n");
    const DatabaseList list = read_lincdb(files.ini("[DB]\nDBPATH=" + files.defs + "\nA=x\n"), {});
    ASSERT_EQ(list.entries.size(), 1u);
    // The name stops after ten characters and what follows is read on as usual:
    // a letter where the operator digit belongs makes no condition.
    ASSERT_EQ(list.entries[0]->conditions.size(), 1u);
    const ProfileCondition& condition = list.entries[0]->conditions[0];
    EXPECT_EQ(condition.column_name, "ABCDEFGHIJ");
    EXPECT_EQ(condition.operator_code, 1);
    EXPECT_EQ(condition.connector, 1);
    EXPECT_EQ(condition.value_text, "V");
}

TEST(Lincdb, LastLineSectionHeaderWithoutNewline) {
    LincdbFiles files;
    // The header counts although no Ispec follows it, and DBNAME matches in spite of its lower
    // case. [FIRST] is passed over, leaving a count of 1.
    const DatabaseList list =
        read_lincdb(files.ini("[FIRST]\n[LASTSECTION]"), {kSingleDatabase, "", "lastsection"});
    EXPECT_EQ(list.section_count, 1);
    EXPECT_TRUE(list.single_section);
}

TEST(Lincdb, SingleDatabaseReadsOnlyItsSection) {
    LincdbFiles files;
    files.profile_file("CUSTOMER", p_record("CUSTOMER"));
    files.profile_file("ITEM", p_record("ITEM"));
    // ITEM has a profile file in defs, so its absence from the result shows that the second
    // [SALES] was not reached, not that its file was missing.
    const std::string text = "[STOCK]\nDBPATH=" + files.dir.file("stock") +
                             "\nITEM=d\n"
                             "[SALES]\nDBPATH=" +
                             files.defs +
                             "\nCUSTOMER=d\n"
                             "[OTHER]\nITEM=d\n"
                             "[SALES]\nITEM=d\n";
    const std::string path = files.ini(text);

    const DatabaseList sales = read_lincdb(path, {kSingleDatabase, "", "sales"});
    EXPECT_EQ(sales.section_count, 1);
    EXPECT_TRUE(sales.single_section);
    ASSERT_EQ(sales.entries.size(), 1u);  // reading ended at [OTHER]
    EXPECT_EQ(sales.entries[0]->ispec_name, "CUSTOMER");
    EXPECT_EQ(sales.entries[0]->definition_directory, files.defs);

    // A DBNAME that matches no header is not reported as an error; it simply leaves the list
    // empty.
    const DatabaseList none = read_lincdb(path, {kSingleDatabase, "", "nothere"});
    EXPECT_EQ(none.section_count, 0);
    EXPECT_TRUE(none.entries.empty());

    // Without kSingleDatabase every header counts, a repeated name included: STOCK, SALES, OTHER,
    // SALES.
    const DatabaseList all = read_lincdb(path, {});
    EXPECT_EQ(all.section_count, 4);
}

TEST(Lincdb, OverrideDirectoryReplacesDbpath) {
    LincdbFiles files;
    const std::string override_dir = files.dir.file("override");
    fixture::write_file(override_dir + "/_CUSTOMER_p.dfn", p_record("CUSTOMER"));
    fixture::write_file(override_dir + "/_ITEM_p.dfn", p_record("ITEM"));
    fixture::write_file(override_dir + "/_PLAIN_p.dfn", p_record("PLAIN"));
    // CUSTOMER's path begins with the DBPATH value, so that part is swapped for the override
    // directory and "\DATA" is kept; ITEM's path lies elsewhere and stays. PLAIN comes before
    // DBPATH, yet its profile file is found in the override directory, the one place it was
    // written.
    const std::string path = files.ini(
        "[DB]\nPLAIN=C:\\ELSEWHERE\n"
        "DBPATH=C:\\LINC\\DEFS\n"
        "CUSTOMER=C:\\LINC\\DEFS\\DATA\n"
        "ITEM=D:\\OTHER\n");
    const DatabaseList list = read_lincdb(path, {kOverrideDirectory, override_dir, ""});
    ASSERT_EQ(list.entries.size(), 3u);
    // Without a DBPATH in force the path is kept as it is.
    EXPECT_EQ(list.entries[0]->data_directory, "C:\\ELSEWHERE");
    EXPECT_EQ(list.entries[1]->definition_directory, override_dir);
    EXPECT_EQ(list.entries[1]->data_directory, override_dir + "\\DATA");
    EXPECT_EQ(list.entries[2]->data_directory, "D:\\OTHER");
}

TEST(Lincdb, MissingOrEmptyFileGivesAnEmptyList) {
    LincdbFiles files;
    const DatabaseList missing = read_lincdb(files.dir.file("absent.ini"), {});
    EXPECT_TRUE(missing.entries.empty());
    EXPECT_EQ(missing.section_count, 0);
    const DatabaseList empty = read_lincdb(files.ini(""), {});
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_FALSE(empty.single_section);
}

TEST(Lincdb, MalformedLinesNeverBreakReading) {
    LincdbFiles files;
    // "Ix" makes no condition because the Ispec is not EVENT. Cutting the LAST record to 20
    // characters removes its newline, and an unterminated record is ignored.
    files.profile_file("GOOD", "P\nC\nC   \nC X\nCNAME 7\nO\nIx\n" + p_record("GOOD") +
                                   "CNAME 7=\n" + std::string(5000, 'P') + "\n" +
                                   p_record("LAST").substr(0, 20));  // no newline: not read
    // The profile file exists, so only the 31-character limit on names can keep this Ispec out.
    const std::string long_name(40, 'N');
    files.profile_file(long_name, p_record("LONG"));
    const std::string text = "[\n[" + std::string(40, 'S') + "]\nSKIPPED=x\n" +
                             "[DB]\nDBPATH=" + files.defs + "\n=\n" + long_name + "=x\n" +
                             std::string(3000, 'x') + "\n" + "GOOD=/" + std::string(2000, 'd') +
                             "\nGOOD=d\nDBPATH\n";
    const DatabaseList list = read_lincdb(files.ini(text), {});
    EXPECT_EQ(list.section_count, 2);  // "[" and "[DB]"; the 40-character name is refused
    // The 2000-character line is read as a line of 1023 characters and the rest.
    ASSERT_EQ(list.entries.size(), 2u);
    // "GOOD=/" uses 6 of the 1023 characters, leaving 1017 for the directory. The remaining piece
    // holds no '=' and adds no entry. The later GOOD line gets an entry of its own, as a repeated
    // name is not merged.
    EXPECT_EQ(list.entries[0]->data_directory, "/" + std::string(1023 - 6, 'd'));
    const IspecEntry& good = *list.entries[1];
    EXPECT_EQ(good.ispec_name, "GOOD");
    EXPECT_EQ(good.data_directory, files.dir.path.string() + "\\d");  // from the file's folder
    // "P" gives an empty name; the 5000-character line gives pieces of 1023.
    ASSERT_EQ(good.profile_names.size(), 2u + 5u);
    EXPECT_EQ(good.profile_names[0], "");
    EXPECT_EQ(good.profile_names[1], "GOOD      ");
    EXPECT_EQ(good.profile_names[2].size(), kMaxProfileNameLength);
    // "C", "C   " and "C X" have no operator digit; "CNAME 7" has nothing after it.
    ASSERT_EQ(good.conditions.size(), 2u);
    // The first condition follows only the bare "P" and the second also follows GOOD, hence
    // profile numbers 1 and 2.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(good.conditions[k].column_name, "NAME");
        EXPECT_EQ(good.conditions[k].operator_code, 7);
        EXPECT_EQ(good.conditions[k].value_text, "");
        EXPECT_EQ(good.conditions[k].profile_number, k + 1);
    }
}

// A failed lookup has both marks: ispec -1 goes with profile 0.
struct LookupCase {
    std::string_view schema;
    std::string_view table;
    int visibility;
    int ispec;  // index into the entries, -1: not found
    int profile;
};

TEST(Lincdb, FindTable) {
    LincdbFiles files;
    // The C record follows the third P record, which makes LONDON conditional and leaves BYCITY
    // non-conditional.
    files.profile_file("CUSTOMER", p_record("CUSTOMER") + p_record("BYCITY") + p_record("LONDON") +
                                       "CCITY 0= LONDON\n");
    files.profile_file("ITEM", p_record("ITEM") + p_record("CUSTOMER"));
    const std::string one = files.ini("[SALES]\nDBPATH=" + files.defs + "\nCUSTOMER=d\n");
    const DatabaseList single = read_lincdb(one, {});
    // The schema is compared exactly, so "sales" finds nothing, while the table name may be in
    // lower case. Visibility 1 shows BYCITY, 2 shows LONDON but not BYCITY, and 7 acts as 3. The
    // Ispec's own profile is found even at 0 and 2.
    const LookupCase single_cases[] = {
        {"", "customer", 3, 0, 1},      {"(null)", "CUSTOMER", 3, 0, 1},
        {"SALES", "bycity", 3, 0, 2},   {"sales", "CUSTOMER", 3, -1, 0},
        {"SALES", "BYCITY", 0, -1, 0},  {"SALES", "BYCITY", 1, 0, 2},
        {"SALES", "BYCITY", 2, -1, 0},  {"SALES", "LONDON", 2, 0, 3},
        {"SALES", "CUSTOMER", 0, 0, 1}, {"SALES", "CUSTOMER", 2, 0, 1},
        {"SALES", "BYCITY", 7, 0, 2},   {"SALES", "NOSUCH", 3, -1, 0},
    };
    for (const LookupCase& c : single_cases) {
        const TableMatch match = find_table(single, c.schema, c.table, c.visibility);
        SCOPED_TRACE(std::string(c.schema) + "." + std::string(c.table));
        EXPECT_EQ(match.entry.get(), c.ispec < 0 ? nullptr : single.entries[c.ispec].get());
        EXPECT_EQ(match.profile, c.profile);
    }

    // [STOCK] has no DBPATH; ITEM's profile file is found because the one from [SALES] stays in
    // force.
    const std::string two =
        files.ini("[SALES]\nDBPATH=" + files.defs + "\nCUSTOMER=d\n" + "[STOCK]\nITEM=d\n");
    const DatabaseList both = read_lincdb(two, {});
    // With two sections an empty schema finds nothing, even though CUSTOMER is on offer.
    EXPECT_EQ(find_table(both, "", "CUSTOMER", 3).entry, nullptr);
    EXPECT_EQ(find_table(both, "SALES", "CUSTOMER", 3).entry, both.entries[0]);
    // ITEM offers a profile named CUSTOMER too: the schema decides.
    const TableMatch stock = find_table(both, "STOCK", "CUSTOMER", 3);
    EXPECT_EQ(stock.entry, both.entries[1]);
    EXPECT_EQ(stock.profile, 2);
}

TEST(Lincdb, Paths) {
    EXPECT_EQ(lincdb_path("C:\\DATA"), "C:\\DATA\\lincdb.ini");
    EXPECT_EQ(lincdb_path("C:\\DATA\\"), "C:\\DATA\\lincdb.ini");
    // The builders only join text, so the entry is filled by hand and none of these directories
    // has to exist.
    IspecEntry entry;
    entry.definition_directory = "C:\\DEFS";
    entry.data_directory = "C:\\DATA";
    entry.ispec_name = "CUSTOMER";
    EXPECT_EQ(profile_file_path(entry), "C:\\DEFS\\_CUSTOMER_p.dfn");
    EXPECT_EQ(definition_file_path(entry), "C:\\DEFS\\_CUSTOMER.dfn");
    EXPECT_EQ(isam_base_name(entry), "C:\\DATA\\_CUSTOMER");
}

}  // namespace
}  // namespace dictionary
