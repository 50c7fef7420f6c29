/*
 * Checks the table cache against real definition, profile and ISAM files written to a temporary
 * directory. Each test makes its own Connection, then drives find_or_load and open_table through
 * load and open. Results are read from the cache elements, the descriptor addresses and the ISAM
 * handles, and the count of platform open calls tells a reused file from a reopened one. The first
 * group works on descriptors, mostly without open files; the CacheFiles group follows the handles.
 */
#include "dictionary/cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "isam/isam.h"
#include "platform/platform.h"
#include "tests/fixture/files.h"
#include "tests/fixture/ispec.h"

namespace dictionary {
namespace {

// More than the 64 elements of one growth step, so that a test can fill the cache with distinct
// tables and still have others to load.
constexpr int kProfiles = 70;

// Names profile k's table for k from 2 up; profile 1 is ITEM itself.
std::string table(int k) {
    return "T" + std::to_string(k);
}

// ITEM: profiles T2 .. T70 are tables of their own (T70 has a condition);
// it has no ISAM files. PART has two profiles and ISAM files.
fixture::Ispec item_ispec() {
    // 78 is the 70 one-character fields at offsets 0 to 69 plus the eight characters of CODE at
    // offset 70.
    fixture::Ispec ispec{"ITEM", kProfiles + 8, {}, {}};
    for (int k = 1; k <= kProfiles; ++k) {
        ispec.fields.push_back({"F" + std::to_string(k), k - 1, 'A', 1});
        ispec.profiles.push_back({k == 1 ? "ITEM" : table(k), false, {{"CODE"}}, {}});
    }
    ispec.fields.push_back({"CODE", kProfiles, 'A', 8});
    // The last profile, T70, alone gets a record condition, which the visibility test relies on.
    ispec.profiles.back().records.push_back(fixture::c_record("CODE", 0, ' ', "X"));
    return ispec;
}

fixture::Ispec part_ispec() {
    // The 12 is 1 + 1 + 10, the widths of the three fields.
    return {"PART",
            12,
            {{"PART", 0, 'A', 1}, {"CHEAP", 1, 'A', 1}, {"CODE", 2, 'A', 10}},
            {{"PART", false, {{"CODE"}}, {}}, {"CHEAP", true, {{"CODE", true}}, {}}}};
}

// A connection state over its own directory, with both Ispecs listed under STOCK. dir is declared
// first because the initializer of defs uses it.
struct Connection {
    fixture::TempDir dir;
    std::string defs = dir.file("defs");
    ConnectionState state;

    Connection() {
        for (const fixture::Ispec& ispec : {item_ispec(), part_ispec()}) {
            fixture::write_file(defs + "/_" + ispec.name + ".dfn", fixture::definition_text(ispec));
            fixture::write_file(defs + "/_" + ispec.name + "_p.dfn", fixture::profile_text(ispec));
        }
        std::filesystem::create_directories(dir.file("data"));
        // PART alone gets ISAM files. ITEM's data path is listed as well, so its tables load but
        // cannot be opened.
        EXPECT_EQ(
            isam::build_file_set(dir.file("data") + "/_PART", fixture::build_spec(part_ispec())),
            0);
        fixture::write_file(dir.file("lincdb.ini"), "[STOCK]\nDBPATH=" + defs +
                                                        "\nITEM=" + dir.file("data") +
                                                        "\nPART=" + dir.file("data") + "\n");
        // Set before the list is read, since lincdb_path builds the file's path from it.
        state.ini_directory = dir.path.string();
        state.profile_visibility = kVisibleAll;
        state.databases = read_lincdb(lincdb_path(state.ini_directory), {});
    }
    // Tables a test has not given back are retired here, and the Cache destructor then closes
    // them.
    ~Connection() { release_all(state.cache); }

    int load(std::string_view name, TableDescriptor** slot, std::string_view catalog = {}) {
        return find_or_load(&state, catalog, "STOCK", name, slot);
    }
    int open(std::string_view name, int mode, TableDescriptor** slot) {
        return open_table(&state, {}, "STOCK", name, mode, slot);
    }
    // Counts the lent elements, while held counts lent and idle ones together.
    int in_use() const {
        int count = 0;
        for (const CacheElement& element : state.cache.elements) count += element.in_use ? 1 : 0;
        return count;
    }
    int held() const {
        int count = 0;
        for (const CacheElement& element : state.cache.elements) count += element.free ? 0 : 1;
        return count;
    }
};

// Moves a file's modification time, as an edit of the file would.
void touch(const std::string& path) {
    // Ten seconds make a difference even where times are kept in whole seconds.
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
}

TEST(Cache, ConsecutiveStatementsReuseOneDescriptor) {
    Connection c;
    TableDescriptor* first = nullptr;
    ASSERT_EQ(c.load("t5", &first), 0);  // found in upper case
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->profile_number, 5);
    // The first add finds an empty array and grows it from 0 to 64.
    EXPECT_EQ(c.state.cache.elements.size(), 64u);
    give_back(c.state.cache, &first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(c.in_use(), 0);

    TableDescriptor* second = nullptr;
    ASSERT_EQ(c.load("T5", &second), 0);
    EXPECT_EQ(c.held(), 1);
    EXPECT_EQ(c.in_use(), 1);
    // Loading again into a slot that holds the table gives it back first.
    TableDescriptor* before = second;
    // Without the give-back the only T5 descriptor would still be in use, and a second one would
    // be built.
    ASSERT_EQ(c.load("T5", &second), 0);
    EXPECT_EQ(second, before);
    EXPECT_EQ(c.held(), 1);
    EXPECT_FALSE(c.state.definitions_changed);
}

// borrow passes over an element in use, so the second load builds its own descriptor although the
// table is the same.
TEST(Cache, TwoIteratorsOnOneTableHoldTwoDescriptors) {
    Connection c;
    TableDescriptor* a = nullptr;
    TableDescriptor* b = nullptr;
    ASSERT_EQ(c.load("T2", &a), 0);
    ASSERT_EQ(c.load("T2", &b), 0);
    EXPECT_NE(a, b);
    give_back(c.state.cache, &a);
    give_back(c.state.cache, &b);
    EXPECT_EQ(c.held(), 2);
    EXPECT_EQ(c.in_use(), 0);
}

TEST(Cache, CatalogNameNeverReuses) {
    Connection c;
    TableDescriptor* a = nullptr;
    ASSERT_EQ(c.load("T2", &a, "CAT"), 0);
    EXPECT_STREQ(a->column_info.front().catalog, "CAT");
    const TableDescriptor* first = a;
    give_back(c.state.cache, &a);
    ASSERT_EQ(c.load("T2", &a, "CAT"), 0);
    // The first descriptor is still held, idle, so its address cannot have been used again for the
    // second.
    EXPECT_NE(a, first);
    EXPECT_EQ(c.held(), 2);
}

TEST(Cache, GrowsBy64WhenEveryElementIsInUse) {
    Connection c;
    TableDescriptor* slots[65] = {};
    // Loads T2 to T65 and keeps them all lent, so T66 finds neither a free nor an idle element.
    for (int k = 0; k < 64; ++k) ASSERT_EQ(c.load(table(k + 2), &slots[k]), 0);
    EXPECT_EQ(c.state.cache.elements.size(), 64u);
    ASSERT_EQ(c.load(table(66), &slots[64]), 0);
    EXPECT_EQ(c.state.cache.elements.size(), 128u);
    EXPECT_EQ(c.in_use(), 65);
    // The newcomer takes the first of the new elements, index 64, and the rest stay free.
    EXPECT_EQ(c.state.cache.elements[64].descriptor.get(), slots[64]);
    EXPECT_TRUE(c.state.cache.elements[65].free);
}

TEST(Cache, FullCacheEvictsTheIdleElementFilledLongestAgo) {
    Connection c;
    TableDescriptor* slots[64] = {};
    for (int k = 0; k < 64; ++k) ASSERT_EQ(c.load(table(k + 2), &slots[k]), 0);
    give_back(c.state.cache, &slots[10]);
    give_back(c.state.cache, &slots[20]);
    // The loads may all fall within one second, so the ages are set by hand: element 20 becomes
    // older than element 10 and must go first.
    c.state.cache.elements[10].fill_time -= 100;
    c.state.cache.elements[20].fill_time -= 200;

    TableDescriptor* newcomer = nullptr;
    ASSERT_EQ(c.load(table(68), &newcomer), 0);
    EXPECT_EQ(c.state.cache.elements.size(), 64u);
    EXPECT_EQ(c.state.cache.elements[20].descriptor.get(), newcomer);
    EXPECT_TRUE(c.state.cache.elements[20].in_use);
    // The other idle table is still there to be borrowed.
    TableDescriptor* again = nullptr;
    // Slot k was loaded with table k + 2, so T12 is the table in element 10.
    ASSERT_EQ(c.load(table(12), &again), 0);
    EXPECT_EQ(again, c.state.cache.elements[10].descriptor.get());
}

TEST(Cache, VisibilityIsCheckedAfterTheDescriptorIsCached) {
    Connection c;
    c.state.profile_visibility = kVisibleConditional;
    TableDescriptor* slot = nullptr;
    EXPECT_EQ(c.load("T3", &slot), 3);  // T3 has no condition
    EXPECT_NE(slot, nullptr);           // cached and lent all the same
    EXPECT_EQ(c.held(), 1);
    give_back(c.state.cache, &slot);
    // The slot's table is given back and borrowed again, so the count stays at 1 although the
    // result is still 3.
    EXPECT_EQ(c.load("T3", &slot), 3);
    EXPECT_EQ(c.held(), 1);
    EXPECT_EQ(c.load(table(kProfiles), &slot), 0);
    // ITEM passes under conditional visibility too, though its profile has no condition here.
    EXPECT_EQ(c.load("ITEM", &slot), 0);

    TableDescriptor* none = nullptr;
    // The name is not found at all, so nothing is built and the slot stays null, unlike the hidden
    // T3.
    EXPECT_EQ(c.load("NOSUCH", &none), 3);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(find_or_load(&c.state, {}, "OTHER", "T3", &none), 3);
}

TEST(Cache, ChangedFilesSetTheDefinitionsChangedFlag) {
    const std::string files[] = {"defs/_ITEM_p.dfn", "defs/_ITEM.dfn", "lincdb.ini"};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        Connection c;
        TableDescriptor* slot = nullptr;
        ASSERT_EQ(c.load("T2", &slot), 0);
        give_back(c.state.cache, &slot);
        touch(c.dir.file(file));
        // The slot is empty by now, and T3 has no idle descriptor to borrow, so the times of the
        // definition files are not compared.
        EXPECT_EQ(c.load("T3", &slot), 0);  // a new descriptor: only lincdb.ini is checked
        EXPECT_EQ(c.state.definitions_changed, file == "lincdb.ini");
        // The slot's T3 is given back first, then the idle T2 is borrowed and its recorded times
        // are compared. For lincdb.ini the flag is already set and stays so.
        EXPECT_EQ(c.load("T2", &slot), 0);  // borrowed: its files are checked
        EXPECT_TRUE(c.state.definitions_changed);
    }
}

// Inside a transaction each file is checked once: a change made during it
// shows at the first load after it ends.
TEST(Cache, ChangedFilesShowOncePerTransaction) {
    const std::string files[] = {"defs/_ITEM.dfn", "lincdb.ini"};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        Connection c;
        begin_transaction(&c.state);
        TableDescriptor* slot = nullptr;
        // One load would not be enough: building a descriptor does not mark it as checked, so the
        // change below would show at its first borrowing, still inside the transaction.
        for (int load = 0; load < 2; ++load) {  // built, then borrowed: every file checked
            ASSERT_EQ(c.load("T2", &slot), 0);
            give_back(c.state.cache, &slot);
        }
        touch(c.dir.file(file));
        EXPECT_EQ(c.load("T2", &slot), 0);
        EXPECT_FALSE(c.state.definitions_changed);
        give_back(c.state.cache, &slot);
        end_transaction(&c.state);
        // With the transaction number back at 0 the earlier marks no longer count, and both checks
        // are made again.
        EXPECT_EQ(c.load("T2", &slot), 0);
        EXPECT_TRUE(c.state.definitions_changed);
        give_back(c.state.cache, &slot);
    }
}

TEST(Cache, UnloadableTableIsNotCached) {
    Connection c;
    // Replaces the definition after the constructor has read the database list and before any
    // descriptor is built from it.
    fixture::write_file(c.defs + "/_ITEM.dfn", "h\n10\nh\nCODE 0 A\n");
    TableDescriptor* slot = nullptr;
    EXPECT_EQ(c.load("T2", &slot), 3);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(c.held(), 0);
}

// The descriptor lives on the stack and not in the cache. give_back compares addresses, finds no
// match and must neither clear the slot nor touch the table.
TEST(Cache, GiveBackLeavesForeignTablesAlone) {
    Connection c;
    TableDescriptor foreign;
    TableDescriptor* slot = &foreign;
    give_back(c.state.cache, &slot);
    EXPECT_EQ(slot, &foreign);
    TableDescriptor* empty = nullptr;
    give_back(c.state.cache, &empty);
    EXPECT_EQ(empty, nullptr);
}

// One table is lent and one idle. close_all_files keeps both descriptors; release_all frees the
// idle one, retires the lent one and drops the array.
TEST(Cache, ReleaseAllEmptiesTheCache) {
    Connection c;
    TableDescriptor* a = nullptr;
    TableDescriptor* b = nullptr;
    ASSERT_EQ(c.load("T2", &a), 0);
    ASSERT_EQ(c.load("T3", &b), 0);
    give_back(c.state.cache, &b);
    close_all_files(c.state.cache);
    EXPECT_EQ(c.held(), 2);
    release_all(c.state.cache);
    EXPECT_TRUE(c.state.cache.elements.empty());
}

// True while isfd names an open file of the engine: only then is its error
// number the file's own.
bool is_open(int isfd) {
    // Compares the addresses of the error numbers, not their values.
    return isam_error_of(isfd) != &isam_last_error;
}

TEST(CacheFiles, ReuseKeepsTheFileOpen) {
    Connection c;
    TableDescriptor* slot = nullptr;
    ASSERT_EQ(c.open("PART", kOpenRead, &slot), 0);
    const int isfd = slot->isfd;
    EXPECT_TRUE(is_open(isfd));
    EXPECT_EQ(slot->open_mode, kOpenRead);
    give_back(c.state.cache, &slot);

    // Restarts the count of platform calls, so that the zero below covers the second open alone.
    platform::clear_faults();
    ASSERT_EQ(c.open("PART", kOpenRead, &slot), 0);
    EXPECT_EQ(slot->isfd, isfd);
    EXPECT_EQ(platform::calls_made(platform::CallKind::kOpen), 0);
}

TEST(CacheFiles, AWriteReopensTheFileForUpdateWhichThenServesEveryMode) {
    Connection c;
    TableDescriptor* slot = nullptr;
    ASSERT_EQ(c.open("PART", kOpenRead, &slot), 0);
    const TableDescriptor* descriptor = slot;
    platform::clear_faults();
    // The slot still holds PART: it is given back, borrowed again as the same descriptor, and its
    // read handle is replaced by one for update.
    ASSERT_EQ(c.open("PART", kOpenInsert, &slot), 0);
    EXPECT_EQ(slot, descriptor);
    EXPECT_EQ(slot->open_mode, kOpenUpdate);
    EXPECT_TRUE(is_open(slot->isfd));
    // The only handle on the files was closed, so they were opened again.
    EXPECT_GT(platform::calls_made(platform::CallKind::kOpen), 0);
    const int isfd = slot->isfd;
    // Each mode must find the update handle good enough, so neither the handle nor the count of
    // opens changes.
    for (const int mode : {kOpenUpdate, kOpenRead, kOpenInsert}) {
        platform::clear_faults();
        ASSERT_EQ(c.open("PART", mode, &slot), 0);
        EXPECT_EQ(slot->isfd, isfd);
        EXPECT_EQ(platform::calls_made(platform::CallKind::kOpen), 0);
    }
}

TEST(CacheFiles, EvictionClosesTheEvictedFile) {
    Connection c;
    TableDescriptor* part = nullptr;
    ASSERT_EQ(c.open("PART", kOpenRead, &part), 0);
    const int isfd = part->isfd;
    give_back(c.state.cache, &part);
    TableDescriptor* slots[64] = {};
    // PART holds the first element and T2 to T64 take the other 63, so it survives until T65 needs
    // room. As the only idle element it is then evicted, and its file closed.
    for (int k = 0; k < 63; ++k) ASSERT_EQ(c.load(table(k + 2), &slots[k]), 0);
    EXPECT_TRUE(is_open(isfd));
    ASSERT_EQ(c.load(table(65), &slots[63]), 0);
    EXPECT_EQ(c.state.cache.elements.size(), 64u);
    EXPECT_FALSE(is_open(isfd));
}

TEST(CacheFiles, CloseAllFilesKeepsTheDescriptors) {
    Connection c;
    TableDescriptor* a = nullptr;
    TableDescriptor* b = nullptr;
    ASSERT_EQ(c.open("PART", kOpenRead, &a), 0);
    // The first descriptor is lent, so the same table gets a second one with a handle of its own.
    ASSERT_EQ(c.open("PART", kOpenUpdate, &b), 0);
    const int isfds[] = {a->isfd, b->isfd};
    // give_back clears the slot, so the address is kept apart. It stays valid because the cache
    // still owns the descriptor.
    TableDescriptor* const kept = b;
    give_back(c.state.cache, &b);

    close_all_files(c.state.cache);
    EXPECT_EQ(kept->isfd, -1);
    EXPECT_FALSE(is_open(isfds[1]));
    EXPECT_TRUE(is_open(isfds[0])) << "lent: a query may be reading it";
    EXPECT_EQ(c.held(), 2);

    // The other PART element is still in use, so the idle descriptor whose file was closed is
    // borrowed and opened again.
    ASSERT_EQ(c.open("PART", kOpenUpdate, &b), 0);
    EXPECT_EQ(b, kept);
    EXPECT_TRUE(is_open(b->isfd));
    TableDescriptor* const lent = a;
    give_back(c.state.cache, &a);
    EXPECT_EQ(lent->isfd, -1) << "closed when given back";
    EXPECT_FALSE(is_open(isfds[0]));
    const int reopened = b->isfd;
    release_all(c.state.cache);
    EXPECT_TRUE(is_open(reopened)) << "still lent: kept until given back";
    // Found on the retired list this time. The descriptor is freed with the close, so what follows
    // looks at the saved handle number and not at the descriptor.
    give_back(c.state.cache, &b);
    EXPECT_EQ(b, nullptr);
    EXPECT_FALSE(is_open(reopened));
}

TEST(CacheFiles, FailedOpenStaysCachedAndIsTriedAgain) {
    Connection c;
    TableDescriptor* slot = nullptr;
    EXPECT_EQ(c.open("T2", kOpenRead, &slot), 3);  // ITEM has no ISAM files
    ASSERT_NE(slot, nullptr);
    EXPECT_LT(slot->isfd, 0);
    const TableDescriptor* descriptor = slot;
    // The failed descriptor is given back and borrowed again. Its negative handle counts as not
    // open, so the open is tried anew without a second descriptor.
    EXPECT_EQ(c.open("T2", kOpenRead, &slot), 3);
    EXPECT_EQ(slot, descriptor);
    EXPECT_EQ(c.held(), 1);
}

}  // namespace
}  // namespace dictionary
