// Four threads, each with its own SQLite connection and driver handle, mix
// updates, inserts, deletes and scans on one LINC table. Afterwards the files
// check sound and hold exactly what the statements that succeeded say: each
// thread's counter row, and the counter all of them increment, has grown by
// the successful updates, each successful insert is there and each successful
// delete marked its row, and there is no other row.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/register.h"
#include "isam/ischeck.h"
#include "tests/fixture/files.h"
#include "tests/fixture/linc.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 40;

// The counter row every thread increments.
constexpr int kShared = 9;

struct Tally {
    int updates = 0;
    int shared = 0;             // successful increments of the shared counter
    std::vector<int> inserted;  // CUSTNO of each insert that succeeded
    std::vector<int> deleted;
    std::string failure;  // an outcome that no interleaving explains
};

sqlite3* open_table(const std::string& connection) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    host::register_host(db, std::make_shared<host::Registry>());
    const std::string sql =
        "CREATE VIRTUAL TABLE c USING orvo('" + connection + "', 'SALES', 'CUSTOMER')";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    return db;
}

// SQLITE_OK, or SQLITE_BUSY when another thread held the row; anything else
// is a failure.
int exec(sqlite3* db, const std::string& sql, Tally* tally) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && tally->failure.empty())
        tally->failure = sql + ": " + (message != nullptr ? message : "");
    sqlite3_free(message);
    return rc;
}

int count_rows(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        n = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    return n;
}

void work(const std::string& connection, int thread, Tally* tally) {
    sqlite3* db = open_table(connection);
    const std::string own = std::to_string(thread + 1);
    for (int i = 0; i < kRounds && tally->failure.empty(); ++i) {
        if (exec(db, "UPDATE c SET BALANCE = BALANCE + 1 WHERE CUSTNO = " + own, tally) ==
                SQLITE_OK &&
            sqlite3_changes(db) == 1) {
            ++tally->updates;
        }
        // Another thread may change the shared row between this statement's
        // read and its write: then it fails with SQLITE_BUSY and changes nothing.
        if (exec(db, "UPDATE c SET BALANCE = BALANCE + 1 WHERE CUSTNO = " + std::to_string(kShared),
                 tally) == SQLITE_OK &&
            sqlite3_changes(db) == 1) {
            ++tally->shared;
        }
        const int custno = 100 * (thread + 1) + i;
        if (exec(db,
                 "INSERT INTO c (CUSTNO, NAME, CITY, BALANCE) VALUES (" + std::to_string(custno) +
                     ", 'T" + own + "', 'LONDON', 0)",
                 tally) == SQLITE_OK) {
            tally->inserted.push_back(custno);
        }
        if (i % 3 == 2 && !tally->inserted.empty()) {
            const int gone = tally->inserted.front();
            if (exec(db, "DELETE FROM c WHERE CUSTNO = " + std::to_string(gone), tally) ==
                    SQLITE_OK &&
                sqlite3_changes(db) == 1) {
                tally->deleted.push_back(gone);
                tally->inserted.erase(tally->inserted.begin());
            }
        }
        // A scan sees every row that was there before the run started.
        if (count_rows(db, "SELECT count(*) FROM c WHERE CUSTNO <= 4") != 4 &&
            tally->failure.empty()) {
            tally->failure = "a scan lost rows";
        }
    }
    sqlite3_close(db);
}

TEST(Concurrency, FourThreadsChangeOneTableAndEverySuccessShows) {
    fixture::TempDir folder;
    const std::vector<fixture::Database> databases = fixture::sample_databases();
    ASSERT_EQ(fixture::write_linc_database(folder.path.string(), databases), 0);
    const std::string connection = "INI=" + folder.path.string() + ";DATE=0;FLAGS=32";
    sqlite3* db = open_table(connection);
    for (int custno : {1, 2, 3, 4, kShared}) {
        ASSERT_EQ(sqlite3_exec(db,
                               ("INSERT INTO c (CUSTNO, NAME, BALANCE) VALUES (" +
                                std::to_string(custno) + ", 'Counter', 0)")
                                   .c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    std::vector<Tally> tallies(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, connection, t, &tallies[t]);
    for (std::thread& thread : threads) thread.join();
    int shared = 0;
    int rows = kThreads + 1;
    for (int t = 0; t < kThreads; ++t) {
        const Tally& tally = tallies[t];
        shared += tally.shared;
        rows += static_cast<int>(tally.inserted.size() + tally.deleted.size());
        EXPECT_EQ(tally.failure, "");
        EXPECT_GT(tally.updates, 0);
        const std::string own = std::to_string(t + 1);
        EXPECT_EQ(count_rows(db, "SELECT BALANCE FROM c WHERE CUSTNO = " + own), tally.updates);
        EXPECT_EQ(
            count_rows(db, "SELECT count(*) FROM c WHERE NAME = 'T" + own + "' AND MAINT != 'D'"),
            static_cast<int>(tally.inserted.size()));
        EXPECT_EQ(
            count_rows(db, "SELECT count(*) FROM c WHERE NAME = 'T" + own + "' AND MAINT = 'D'"),
            static_cast<int>(tally.deleted.size()));
    }
    EXPECT_EQ(count_rows(db, "SELECT BALANCE FROM c WHERE CUSTNO = " + std::to_string(kShared)),
              shared);
    EXPECT_GT(shared, 0);
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM c"), rows) << "no row besides those";
    sqlite3_close(db);
    const fixture::Database& sales = databases[0];
    EXPECT_EQ(
        isam::check_file(fixture::base_name(folder.path.string(), sales, sales.ispecs[0])).status,
        isam::CheckStatus::kSound);
}

}  // namespace
