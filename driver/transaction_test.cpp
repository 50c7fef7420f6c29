// Ending a transaction: only a commit under physical deletion closes the
// connection's cached files, and the tables reopen on their next use.
#include "driver/transaction.h"

#include <gtest/gtest.h>

#include <string>

#include "dictionary/cache.h"
#include "driver/connect.h"
#include "driver/handle.h"
#include "support/support.h"
#include "tests/fixture/files.h"
#include "tests/fixture/linc.h"

namespace {

// A connected handle for one test. It has no host callback, so a diagnostic raised while
// connecting is not delivered; only the result code shows a failure.
struct Connected {
    std::unique_ptr<SQIINFO> dh = driver::new_handle(nullptr, nullptr);
    NvMemory* memory = nv_mem_alloc_handle(0);
    NvAttrList* list = nullptr;

    Connected(const std::string& root, const std::string& flags) {
        const std::string text = "INI=" + root + ";DATE=0;FLAGS=" + flags;
        parse_connection_string(&list, memory, text.c_str(), SQI_NTS, 0, 0);
        // Fatal assertions cannot be used in a constructor, so a failed connect is recorded and
        // the test body still runs.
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
        // The pointer is saved first because give_back receives the address of table. Callers use
        // the result only to inspect the cached descriptor and do not release it.
        dictionary::TableDescriptor* kept = table;
        dictionary::give_back(dh->connection->cache, &table);
        return kept;
    }
};

// Writes the sample database into the fixture's folder before each test; if that fails, the fatal
// assertion in SetUp keeps the test body from running.
class Transactions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(fixture::write_linc_database(folder.path.string(), fixture::sample_databases()),
                  0);
    }
    fixture::TempDir folder;
};

TEST_F(Transactions, CommitUnderPhysicalDeletionClosesEveryCachedFile) {
    Connected c(folder.path.string(), "4");
    dictionary::TableDescriptor* customer = c.open_and_give_back("CUSTOMER");
    dictionary::TableDescriptor* orders = c.open_and_give_back("ORDERS");
    ASSERT_GE(customer->isfd, 0);
    ASSERT_GE(orders->isfd, 0);

    // Mode 1 differs from kCommit, so end_transaction skips the close even though physical
    // deletion is on.
    EXPECT_EQ(driver::end_transaction(c.dh.get(), 1), SQI_SUCCESS);
    EXPECT_GE(customer->isfd, 0) << "a rollback changes nothing";

    EXPECT_EQ(driver::end_transaction(c.dh.get(), driver::kCommit), SQI_SUCCESS);
    // A closed file shows as -1. Two tables are checked so that closing just one of them would
    // fail the test.
    EXPECT_EQ(customer->isfd, -1);
    EXPECT_EQ(orders->isfd, -1);

    // Getting the same address back shows that the commit closed the file but kept the descriptor.
    EXPECT_EQ(c.open_and_give_back("CUSTOMER"), customer) << "the descriptor stays cached";
    EXPECT_GE(customer->isfd, 0) << "and reopens its file";
}

TEST_F(Transactions, CommitWithoutPhysicalDeletionLeavesFilesOpen) {
    // Same commit as above but with flags "0", so the open file here is down to the flag alone.
    Connected c(folder.path.string(), "0");
    dictionary::TableDescriptor* customer = c.open_and_give_back("CUSTOMER");
    ASSERT_GE(customer->isfd, 0);
    EXPECT_EQ(driver::start_transaction(c.dh.get()), SQI_SUCCESS);
    EXPECT_EQ(driver::end_transaction(c.dh.get(), driver::kCommit), SQI_SUCCESS);
    EXPECT_GE(customer->isfd, 0);
}

}  // namespace
