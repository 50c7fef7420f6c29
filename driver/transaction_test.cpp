// Ending a transaction: only a commit under physical deletion closes the
// connection's cached files, and the tables reopen on their next use.
#include "driver/transaction.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dictionary/cache.h"
#include "driver/connect.h"
#include "driver/handle.h"
#include "isam/isam.h"
#include "query/fetch.h"
#include "query/iterator.h"
#include "query/planning.h"
#include "support/support.h"
#include "tests/fixture/files.h"
#include "tests/fixture/linc.h"

namespace {

// A live connection to the database under root for one test's scope; flags goes into the
// connection string as text.
struct Connected {
    std::unique_ptr<SQIINFO> dh = driver::new_handle(nullptr, nullptr);
    NvMemory* memory = nv_mem_alloc_handle(0);
    NvAttrList* list = nullptr;

    Connected(const std::string& root, const std::string& flags) {
        const std::string text = "INI=" + root + ";DATE=0;FLAGS=" + flags;
        parse_connection_string(&list, memory, text.c_str(), SQI_NTS, 0, 0);
        // gtest's ASSERT macros cannot be used in a constructor, so a failed connect is recorded
        // and the test carries on.
        EXPECT_EQ(driver::connect(dh.get(), list, nullptr, 0), SQI_SUCCESS);
    }
    ~Connected() {
        driver::disconnect(dh.get());
        nv_mem_release_handle(memory);
    }

    // Opens the table for reading and gives it back to the cache, file open.
    dictionary::TableDescriptor* open_and_give_back(const char* name) {
        dictionary::TableDescriptor* table = nullptr;
        EXPECT_EQ(dictionary::open_table(dh->connection.get(), "", "SALES", name,
                                         dictionary::kOpenRead, &table),
                  0);
        // give_back gets the address of table and may change it, so the pointer is copied first;
        // callers use the copy to look at isfd afterwards.
        dictionary::TableDescriptor* kept = table;
        dictionary::give_back(dh->connection->cache, &table);
        return kept;
    }
};

// A scan of SALES.CUSTOMER without qualifiers.
SqiIterator* start_scan(Connected& c) {
    // The caller owns the iterator and must pass it to close_iterator.
    SqiIterator* vdi = query::open_iterator(nullptr, c.dh->connection);
    SqiTableInfo dti{};
    std::snprintf(dti.schema, sizeof dti.schema, "SALES");
    std::snprintf(dti.name, sizeof dti.name, "CUSTOMER");
    EXPECT_EQ(query::start_query(vdi, &dti, nullptr, nullptr, 0, nullptr), SQI_SUCCESS);
    return vdi;
}

// Counts the remaining rows. An error stops the loop just as the end of the data does, so callers
// compare the count with the one they expect.
int fetch_all(SqiIterator* vdi) {
    int rows = 0;
    while (query::fetch(vdi) == SQI_SUCCESS) ++rows;
    return rows;
}

class Transactions : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<fixture::Database> databases = fixture::sample_databases();
        ASSERT_EQ(fixture::write_linc_database(folder.path.string(), databases), 0);
        const fixture::Ispec& customer = databases[0].ispecs[0];
        std::vector<std::string> records;
        // Customers 100001 to 100200: 200 records, the count the scan test expects.
        for (int i = 1; i <= 200; ++i) {
            records.push_back(fixture::make_record(
                customer, {{"CUSTOMER", "Y"}, {"CUSTNO", std::to_string(100000 + i)}}));
        }
        ASSERT_EQ(fixture::add_records(
                      fixture::base_name(folder.path.string(), databases[0], customer), records),
                  0);
    }
    // gtest builds a fresh fixture for each test, so every test has its own files; a test's
    // Connected is destroyed before this folder.
    fixture::TempDir folder;
};

TEST_F(Transactions, CommitUnderPhysicalDeletionClosesEveryCachedFile) {
    Connected c(folder.path.string(), "4");
    dictionary::TableDescriptor* customer = c.open_and_give_back("CUSTOMER");
    dictionary::TableDescriptor* orders = c.open_and_give_back("ORDERS");
    // Both files must be open now, or the -1 expected after the commit would prove nothing.
    ASSERT_GE(customer->isfd, 0);
    ASSERT_GE(orders->isfd, 0);

    EXPECT_EQ(driver::end_transaction(c.dh.get(), 1), SQI_SUCCESS);
    EXPECT_GE(customer->isfd, 0) << "a rollback changes nothing";

    EXPECT_EQ(driver::end_transaction(c.dh.get(), driver::kCommit), SQI_SUCCESS);
    EXPECT_EQ(customer->isfd, -1);
    EXPECT_EQ(orders->isfd, -1);

    EXPECT_EQ(c.open_and_give_back("CUSTOMER"), customer) << "the descriptor stays cached";
    EXPECT_GE(customer->isfd, 0) << "and reopens its file";
}

// A commit under physical deletion closes the files no query is reading; a
// file an open scan reads stays open until the scan gives it back, and the
// scan returns every row.
TEST_F(Transactions, CommitLeavesTheFileOfAScanInProgressOpen) {
    Connected c(folder.path.string(), "4");
    SqiIterator* whole = start_scan(c);
    const int all = fetch_all(whole);
    query::close_iterator(whole);
    ASSERT_EQ(all, 200);

    SqiIterator* vdi = start_scan(c);
    ASSERT_EQ(query::fetch(vdi), SQI_SUCCESS);
    // Kept because vdi may not be used after close_iterator, while the descriptor stays cached and
    // can still be read.
    dictionary::TableDescriptor* table = vdi->table;
    EXPECT_EQ(driver::end_transaction(c.dh.get(), driver::kCommit), SQI_SUCCESS);
    EXPECT_GE(table->isfd, 0);
    // One row was fetched before the commit, so 199 must follow: 1 + 199 = 200.
    EXPECT_EQ(1 + fetch_all(vdi), all);
    query::close_iterator(vdi);
    EXPECT_EQ(table->isfd, -1) << "closed when the scan gave it back";
}

// A read that fails under a scan is an error, never the end of the data.
TEST_F(Transactions, AScanWhoseFileWasClosedFailsInsteadOfEnding) {
    Connected c(folder.path.string(), "0");
    SqiIterator* vdi = start_scan(c);
    ASSERT_EQ(query::fetch(vdi), SQI_SUCCESS);
    // Closes the file behind the cache's back, leaving a stale number in isfd for the next fetch
    // to read through.
    ASSERT_EQ(isam_close(vdi->table->isfd), 0);
    EXPECT_EQ(query::fetch(vdi), SQI_ERROR);
    // The file number is already closed; -1 keeps the descriptor from handing it on when the
    // iterator is closed.
    vdi->table->isfd = -1;
    query::close_iterator(vdi);
}

// The counterpart with flags 0: the commit ends the transaction but the flag test fails, so isfd
// stays valid.
TEST_F(Transactions, CommitWithoutPhysicalDeletionLeavesFilesOpen) {
    Connected c(folder.path.string(), "0");
    dictionary::TableDescriptor* customer = c.open_and_give_back("CUSTOMER");
    ASSERT_GE(customer->isfd, 0);
    EXPECT_EQ(driver::start_transaction(c.dh.get()), SQI_SUCCESS);
    EXPECT_EQ(driver::end_transaction(c.dh.get(), driver::kCommit), SQI_SUCCESS);
    EXPECT_GE(customer->isfd, 0);
}

}  // namespace
