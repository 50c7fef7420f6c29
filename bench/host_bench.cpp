// The orvo module against native SQLite, one run over the same rows: a LINC
// table of N customers (default 100,000) written through the engine, and
// "copy", the same rows in a native table made by CREATE TABLE copy AS
// SELECT (with an index on CUSTNO, as the LINC file has its key). Reports
// each operation's time and its ratio to native SQLite, and how much the
// resident memory grew during the LINC scan (run first, on a small and on the
// full table, to show it does not grow with the rows).
//   bench_host [N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/register.h"
#include "platform/platform.h"
#include "tests/fixture/files.h"
#include "tests/fixture/linc.h"

namespace {

constexpr int kLookups = 1000;
constexpr int kInserts = 10000;
constexpr long kBatch = 2000;

double seconds_of(const std::function<bool()>& run, bool* ok) {
    const auto start = std::chrono::steady_clock::now();
    *ok = run() && *ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    std::fprintf(stderr, "bench_host: %.60s...: %s\n", sql.c_str(), message ? message : "");
    sqlite3_free(message);
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

// Steps a prepared statement once per key, reading the first column.
bool lookups(sqlite3* db, const std::string& sql, const std::vector<long>& keys) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
    long found = 0;
    for (long key : keys) {
        sqlite3_bind_int64(st, 1, key);
        while (sqlite3_step(st) == SQLITE_ROW) found += sqlite3_column_bytes(st, 0) > 0;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (found != static_cast<long>(keys.size()))
        std::fprintf(stderr, "bench_host: %s found %ld\n", sql.c_str(), found);
    return found == static_cast<long>(keys.size());
}

bool inserts(sqlite3* db, const std::string& table, long first) {
    std::string sql = "BEGIN;";
    for (long i = 0; i < kInserts; ++i) {
        sql += "INSERT INTO " + table + " (CUSTNO, NAME, CITY, BALANCE, OPENED) VALUES (" +
               std::to_string(first + i) + ", 'New " + std::to_string(i) +
               "', 'LEEDS', 1.25, '2024-01-02');";
    }
    return exec(db, sql + "COMMIT;");
}

std::string customer(const fixture::Ispec& ispec, long i) {
    char custno[24], balance[32];
    std::snprintf(custno, sizeof custno, "%06ld", i);
    std::snprintf(balance, sizeof balance, "+%05ld.%02ld", i % 10000, i % 100);
    return fixture::make_record(ispec, {{"CUSTOMER", "Y"},
                                        {"BYCITY", "Y"},
                                        {"LONDON", i % 4 == 0 ? "Y" : "N"},
                                        {"CUSTNO", custno},
                                        {"NAME", "Customer " + std::to_string(i)},
                                        {"CITY", i % 4 == 0 ? "LONDON" : "LEEDS"},
                                        {"BALANCE", balance},
                                        {"OPENED", "20240105"},
                                        {"MAINT", "A"}});
}

// A folder with the sample databases, CUSTOMER holding rows records (added in
// small batches, so that writing them raises the peak memory little).
bool write_database(const std::string& root, long rows) {
    const std::vector<fixture::Database> databases = fixture::sample_databases();
    const fixture::Database& sales = databases[0];
    if (fixture::write_linc_database(root, databases) != 0) return false;
    const std::string base = fixture::base_name(root, sales, sales.ispecs[0]);
    for (long first = 1; first <= rows; first += kBatch) {
        std::vector<std::string> batch;
        for (long i = first; i < first + kBatch && i <= rows; ++i)
            batch.push_back(customer(sales.ispecs[0], i));
        if (fixture::add_records(base, batch) != 0) return false;
    }
    return true;
}

// Resident memory growth of one full LINC scan of a rows-record table.
bool scan_growth(long rows, std::uint64_t* growth) {
    fixture::TempDir folder;
    sqlite3* db = nullptr;
    if (!write_database(folder.path.string(), rows) || sqlite3_open(":memory:", &db) != SQLITE_OK)
        return false;
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
    host::register_host(db, std::make_shared<host::Registry>());
    const std::uint64_t before = platform::peak_resident_bytes();
    const bool ok = exec(db, "CREATE VIRTUAL TABLE linc USING orvo('INI=" + folder.path.string() +
                                 ";DATE=0;FLAGS=32', 'SALES', 'CUSTOMER')") &&
                    exec(db, "SELECT count(*), sum(BALANCE), max(NAME) FROM linc");
    *growth = platform::peak_resident_bytes() - before;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 100000;
    std::uint64_t small_growth = 0, full_growth = 0;
    const bool scanned = scan_growth(rows / 10, &small_growth) && scan_growth(rows, &full_growth);
    bool ok = true;

    fixture::TempDir folder;
    sqlite3* db = nullptr;
    ok = ok && write_database(folder.path.string(), rows) &&
         sqlite3_open(":memory:", &db) == SQLITE_OK;
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
    ok = ok && host::register_host(db, std::make_shared<host::Registry>()) == SQLITE_OK &&
         exec(db, "CREATE VIRTUAL TABLE linc USING orvo('INI=" + folder.path.string() +
                      ";DATE=0;FLAGS=32', 'SALES', 'CUSTOMER')") &&
         exec(db,
              "CREATE TABLE copy(id INTEGER PRIMARY KEY, CUSTNO INTEGER, NAME TEXT, "
              "CITY TEXT, BALANCE NUMERIC, OPENED DATE, MAINT TEXT)") &&
         exec(db, "CREATE INDEX copy_custno ON copy(CUSTNO)");
    if (!ok) return 1;
    // Without the driver's read path the copy stays empty and the reads are refused.
    exec(db, "INSERT INTO copy SELECT rowid, * FROM linc");
    std::mt19937 random(7);
    std::vector<long> keys;
    for (int i = 0; i < kLookups; ++i) keys.push_back(1 + static_cast<long>(random() % rows));

    struct Measure {
        const char* what;
        std::function<bool()> linc;
        std::function<bool()> native;
    } measures[] = {
        {"full scan, count and sum",
         [&] { return exec(db, "SELECT count(*), sum(BALANCE) FROM linc"); },
         [&] { return exec(db, "SELECT count(*), sum(BALANCE) FROM copy"); }},
        {"1,000 lookups by key column",
         [&] { return lookups(db, "SELECT NAME FROM linc WHERE CUSTNO = ?", keys); },
         [&] { return lookups(db, "SELECT NAME FROM copy WHERE CUSTNO = ?", keys); }},
        {"1,000 lookups by ROWID",
         [&] { return lookups(db, "SELECT NAME FROM linc WHERE rowid = ?", keys); },
         [&] { return lookups(db, "SELECT NAME FROM copy WHERE rowid = ?", keys); }},
        {"10,000 inserts", [&] { return inserts(db, "linc", rows + 1); },
         [&] { return inserts(db, "copy", rows + 1); }},
    };
    std::printf("%ld rows; times in ms, ratio = orvo / native SQLite\n", rows);
    for (const Measure& m : measures) {
        bool done = true;
        const double linc = seconds_of(m.linc, &done);
        const double native = seconds_of(m.native, &done);
        ok = ok && done;
        if (!done) {
            std::printf("%-30s not measured: the driver refused it\n", m.what);
            continue;
        }
        std::printf("%-30s orvo %9.2f  native %9.2f  ratio %6.1f\n", m.what, linc * 1e3,
                    native * 1e3, native > 0 ? linc / native : 0.0);
    }
    if (scanned) {
        std::printf(
            "resident memory growth of a full scan: %llu KiB for %ld rows, %llu KiB for %ld rows\n",
            static_cast<unsigned long long>(small_growth / 1024), rows / 10,
            static_cast<unsigned long long>(full_growth / 1024), rows);
    }
    return ok ? 0 : 1;
}
