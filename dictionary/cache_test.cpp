#include "dictionary/cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/handle.h"
#include "tests/fixture/dfn_text.h"
#include "tests/fixture/files.h"

namespace dictionary {
namespace {

constexpr int kProfiles = 70;

std::string table(int k) {
    return "T" + std::to_string(k);
}

// One Ispec ITEM whose profiles T2 .. T70 are tables of their own; T70 has
// a condition.
fixture::Ispec item_ispec() {
    fixture::Ispec ispec{"ITEM", kProfiles + 8, {}, {}};
    for (int k = 1; k <= kProfiles; ++k) {
        ispec.fields.push_back({"F" + std::to_string(k), k - 1, 'A', 1});
        ispec.profiles.push_back({k == 1 ? "ITEM" : table(k), false, {{"CODE"}}, {}});
    }
    ispec.fields.push_back({"CODE", kProfiles, 'A', 8});
    ispec.profiles.back().records.push_back(fixture::c_record("CODE", 0, ' ', "X"));
    return ispec;
}

struct Connection {
    fixture::TempDir dir;
    std::string defs = dir.file("defs");
    SQIINFO dh;

    Connection() {
        const fixture::Ispec ispec = item_ispec();
        fixture::write_file(defs + "/_ITEM.dfn", fixture::definition_text(ispec));
        fixture::write_file(defs + "/_ITEM_p.dfn", fixture::profile_text(ispec));
        fixture::write_file(dir.file("lincdb.ini"),
                            "[STOCK]\nDBPATH=" + defs + "\nITEM=" + dir.file("data") + "\n");
        dh.ini_directory = dir.path.string();
        dh.profile_visibility = kVisibleAll;
        dh.databases = read_lincdb(lincdb_path(dh.ini_directory), {});
    }
    ~Connection() { release_all(dh.cache); }

    int load(std::string_view name, TableDescriptor** slot, std::string_view catalog = {}) {
        return find_or_load(&dh, catalog, "STOCK", name, slot);
    }
    int in_use() const {
        int count = 0;
        for (const CacheElement& element : dh.cache.elements) count += element.in_use ? 1 : 0;
        return count;
    }
    int held() const {
        int count = 0;
        for (const CacheElement& element : dh.cache.elements) count += element.free ? 0 : 1;
        return count;
    }
};

// Moves a file's modification time, as an edit of the file would.
void touch(const std::string& path) {
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
}

TEST(Cache, ConsecutiveStatementsReuseOneDescriptor) {
    Connection c;
    TableDescriptor* first = nullptr;
    ASSERT_EQ(c.load("t5", &first), 0);  // found in upper case
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->profile_number, 5);
    EXPECT_EQ(c.dh.cache.elements.size(), 64u);
    give_back(c.dh.cache, &first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(c.in_use(), 0);

    TableDescriptor* second = nullptr;
    ASSERT_EQ(c.load("T5", &second), 0);
    EXPECT_EQ(c.held(), 1);
    EXPECT_EQ(c.in_use(), 1);
    // Loading again into a slot that holds the table gives it back first.
    TableDescriptor* before = second;
    ASSERT_EQ(c.load("T5", &second), 0);
    EXPECT_EQ(second, before);
    EXPECT_EQ(c.held(), 1);
    EXPECT_FALSE(c.dh.definitions_changed);
}

TEST(Cache, TwoIteratorsOnOneTableHoldTwoDescriptors) {
    Connection c;
    TableDescriptor* a = nullptr;
    TableDescriptor* b = nullptr;
    ASSERT_EQ(c.load("T2", &a), 0);
    ASSERT_EQ(c.load("T2", &b), 0);
    EXPECT_NE(a, b);
    give_back(c.dh.cache, &a);
    give_back(c.dh.cache, &b);
    EXPECT_EQ(c.held(), 2);
    EXPECT_EQ(c.in_use(), 0);
}

TEST(Cache, CatalogNameNeverReuses) {
    Connection c;
    TableDescriptor* a = nullptr;
    ASSERT_EQ(c.load("T2", &a, "CAT"), 0);
    EXPECT_STREQ(a->column_info.front().catalog, "CAT");
    const TableDescriptor* first = a;
    give_back(c.dh.cache, &a);
    ASSERT_EQ(c.load("T2", &a, "CAT"), 0);
    EXPECT_NE(a, first);
    EXPECT_EQ(c.held(), 2);
}

TEST(Cache, GrowsBy64WhenEveryElementIsInUse) {
    Connection c;
    TableDescriptor* slots[65] = {};
    for (int k = 0; k < 64; ++k) ASSERT_EQ(c.load(table(k + 2), &slots[k]), 0);
    EXPECT_EQ(c.dh.cache.elements.size(), 64u);
    ASSERT_EQ(c.load(table(66), &slots[64]), 0);
    EXPECT_EQ(c.dh.cache.elements.size(), 128u);
    EXPECT_EQ(c.in_use(), 65);
    EXPECT_EQ(c.dh.cache.elements[64].descriptor.get(), slots[64]);
    EXPECT_TRUE(c.dh.cache.elements[65].free);
}

TEST(Cache, FullCacheEvictsTheIdleElementFilledLongestAgo) {
    Connection c;
    TableDescriptor* slots[64] = {};
    for (int k = 0; k < 64; ++k) ASSERT_EQ(c.load(table(k + 2), &slots[k]), 0);
    give_back(c.dh.cache, &slots[10]);
    give_back(c.dh.cache, &slots[20]);
    c.dh.cache.elements[10].fill_time -= 100;
    c.dh.cache.elements[20].fill_time -= 200;

    TableDescriptor* newcomer = nullptr;
    ASSERT_EQ(c.load(table(68), &newcomer), 0);
    EXPECT_EQ(c.dh.cache.elements.size(), 64u);
    EXPECT_EQ(c.dh.cache.elements[20].descriptor.get(), newcomer);
    EXPECT_TRUE(c.dh.cache.elements[20].in_use);
    // The other idle table is still there to be borrowed.
    TableDescriptor* again = nullptr;
    ASSERT_EQ(c.load(table(12), &again), 0);
    EXPECT_EQ(again, c.dh.cache.elements[10].descriptor.get());
}

TEST(Cache, VisibilityIsCheckedAfterTheDescriptorIsCached) {
    Connection c;
    c.dh.profile_visibility = kVisibleConditional;
    TableDescriptor* slot = nullptr;
    EXPECT_EQ(c.load("T3", &slot), 3);  // T3 has no condition
    EXPECT_NE(slot, nullptr);           // cached and lent all the same
    EXPECT_EQ(c.held(), 1);
    give_back(c.dh.cache, &slot);
    EXPECT_EQ(c.load("T3", &slot), 3);
    EXPECT_EQ(c.held(), 1);
    EXPECT_EQ(c.load(table(kProfiles), &slot), 0);
    EXPECT_EQ(c.load("ITEM", &slot), 0);

    TableDescriptor* none = nullptr;
    EXPECT_EQ(c.load("NOSUCH", &none), 3);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(find_or_load(&c.dh, {}, "OTHER", "T3", &none), 3);
}

TEST(Cache, ChangedFilesSetTheDefinitionsChangedFlag) {
    const std::string files[] = {"defs/_ITEM_p.dfn", "defs/_ITEM.dfn", "lincdb.ini"};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        Connection c;
        TableDescriptor* slot = nullptr;
        ASSERT_EQ(c.load("T2", &slot), 0);
        give_back(c.dh.cache, &slot);
        touch(c.dir.file(file));
        EXPECT_EQ(c.load("T3", &slot), 0);  // a new descriptor: only lincdb.ini is checked
        EXPECT_EQ(c.dh.definitions_changed, file == "lincdb.ini");
        EXPECT_EQ(c.load("T2", &slot), 0);  // borrowed: its files are checked
        EXPECT_TRUE(c.dh.definitions_changed);
    }
}

TEST(Cache, UnloadableTableIsNotCached) {
    Connection c;
    fixture::write_file(c.defs + "/_ITEM.dfn", "h\n10\nh\nCODE 0 A\n");
    TableDescriptor* slot = nullptr;
    EXPECT_EQ(c.load("T2", &slot), 3);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(c.held(), 0);
}

TEST(Cache, GiveBackLeavesForeignTablesAlone) {
    Connection c;
    TableDescriptor foreign;
    TableDescriptor* slot = &foreign;
    give_back(c.dh.cache, &slot);
    EXPECT_EQ(slot, &foreign);
    TableDescriptor* empty = nullptr;
    give_back(c.dh.cache, &empty);
    EXPECT_EQ(empty, nullptr);
}

TEST(Cache, ReleaseAllEmptiesTheCache) {
    Connection c;
    TableDescriptor* a = nullptr;
    TableDescriptor* b = nullptr;
    ASSERT_EQ(c.load("T2", &a), 0);
    ASSERT_EQ(c.load("T3", &b), 0);
    give_back(c.dh.cache, &b);
    close_all_files(c.dh.cache);
    EXPECT_EQ(c.held(), 2);
    release_all(c.dh.cache);
    EXPECT_TRUE(c.dh.cache.elements.empty());
}

}  // namespace
}  // namespace dictionary
