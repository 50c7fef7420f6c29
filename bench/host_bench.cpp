// The orvo module against native SQLite, one run over the same rows: a LINC
// table of N customers (default 100,000) written through the engine, and
// "copy", the same rows in a native table made by INSERT ... SELECT (with an
// index on CUSTNO, as the LINC file has its key). The operations run in
// interleaved rounds (default 3), each on LINC and then on the copy; for each
// operation the median time of each side and the median of the rounds'
// ratios are reported. Inserts add new keys in every round, to both tables
// alike. Also how much the resident memory grew during a LINC scan (run
// first, on a small and on the full table, to show it does not grow with the
// rows).
// "engine writes" is the floor of inserts: the same 20,000 records written
// through the engine alone into an empty file set of their own (made before
// the clock starts), against native inserts into a table of their own.
// A third argument keeps only the operations whose names contain it.
//   bench_host [N [ROUNDS [WHAT]]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/register.h"
#include "platform/platform.h"
#include "tests/fixture/files.h"
#include "tests/fixture/linc.h"

namespace {

constexpr int kLookups = 1000;
constexpr long kInserts = 20000;
constexpr int kUpdates = 1000;
constexpr long kBatch = 2000;

double seconds_of(const std::function<bool()>& run, bool* ok) {
    const auto start = std::chrono::steady_clock::now();
    *ok = run() && *ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    std::fprintf(stderr, "bench_host: %.60s...: %s\n", sql.c_str(), message ? message : "");
    sqlite3_free(message);
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

// Runs sql once per item inside one transaction, binding the item's values
// with bind; rows counts the result rows that read a non-empty first column,
// changes the rows changed. False on any failure.
struct Counts {
    long rows = 0;
    long changes = 0;
};
template <typename Item, typename Bind>
bool each(sqlite3* db, const std::string& sql, const std::vector<Item>& items, Bind bind,
          Counts* counts) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
    bool ok = exec(db, "BEGIN");
    const int before = sqlite3_total_changes(db);
    for (const Item& item : items) {
        if (!ok) break;
        bind(st, item);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            counts->rows += sqlite3_column_bytes(st, 0) > 0;
        ok = rc == SQLITE_DONE;
        sqlite3_reset(st);
    }
    if (!ok) std::fprintf(stderr, "bench_host: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
    sqlite3_finalize(st);
    counts->changes = sqlite3_total_changes(db) - before;
    return exec(db, ok ? "COMMIT" : "ROLLBACK") && ok;
}

// Steps a prepared statement once per key, expecting one row each.
bool lookups(sqlite3* db, const std::string& sql, const std::vector<long>& keys) {
    Counts counts;
    const bool ok = each(
        db, sql, keys, [](sqlite3_stmt* st, long key) { sqlite3_bind_int64(st, 1, key); }, &counts);
    if (ok && counts.rows != static_cast<long>(keys.size()))
        std::fprintf(stderr, "bench_host: %s found %ld\n", sql.c_str(), counts.rows);
    return ok && counts.rows == static_cast<long>(keys.size());
}

bool inserts(sqlite3* db, const std::string& table, long first) {
    std::vector<long> numbers;
    for (long i = 0; i < kInserts; ++i) numbers.push_back(first + i);
    Counts counts;
    const bool ok = each(
        db,
        "INSERT INTO " + table +
            " (CUSTNO, NAME, CITY, BALANCE, OPENED) VALUES (?, 'New ' || ?, 'LEEDS', 1.25, "
            "'2024-01-02')",
        numbers,
        [](sqlite3_stmt* st, long n) {
            sqlite3_bind_int64(st, 1, n);
            sqlite3_bind_int64(st, 2, n);
        },
        &counts);
    return ok && counts.changes == kInserts;
}

bool updates(sqlite3* db, const std::string& table, const std::vector<long>& keys, int round) {
    Counts counts;
    const bool ok = each(
        db, "UPDATE " + table + " SET BALANCE = ? WHERE CUSTNO = ?", keys,
        [round](sqlite3_stmt* st, long key) {
            sqlite3_bind_double(st, 1, static_cast<double>(key % 1000 + round) + 0.5);
            sqlite3_bind_int64(st, 2, key);
        },
        &counts);
    return ok && counts.changes == static_cast<long>(keys.size());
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

// The floor of inserts: CUSTOMER records for the engine alone to write into
// a new, empty file set under root.
struct EngineWrites {
    std::string base;
    std::vector<std::string> records;
};

bool prepare_engine_writes(const std::string& root, EngineWrites* out) {
    const std::vector<fixture::Database> databases = fixture::sample_databases();
    if (fixture::write_linc_database(root, databases) != 0) return false;
    out->base = fixture::base_name(root, databases[0], databases[0].ispecs[0]);
    out->records.clear();
    for (long i = 1; i <= kInserts; ++i)
        out->records.push_back(customer(databases[0].ispecs[0], i));
    return true;
}

// Memory growth of one full LINC scan of a rows-record table: of the peak
// resident memory (which counts the pages of the mapped data file, so it
// grows with the file), and of the most memory no file backs that the scan
// held (sampled every 1,000 SQLite steps).
struct Growth {
    std::uint64_t resident = 0;
    std::uint64_t private_bytes = 0;
};

int sample_private(void* most) {
    auto* m = static_cast<std::uint64_t*>(most);
    *m = std::max(*m, platform::private_resident_bytes());
    return 0;
}

bool scan_growth(long rows, Growth* growth) {
    fixture::TempDir folder;
    sqlite3* db = nullptr;
    if (!write_database(folder.path.string(), rows) || sqlite3_open(":memory:", &db) != SQLITE_OK)
        return false;
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
    host::register_host(db, std::make_shared<host::Registry>());
    bool ok = exec(db, "CREATE VIRTUAL TABLE linc USING orvo('INI=" + folder.path.string() +
                           ";DATE=0;FLAGS=32', 'SALES', 'CUSTOMER')");
    const std::uint64_t before = platform::peak_resident_bytes();
    const std::uint64_t private_before = platform::private_resident_bytes();
    std::uint64_t most = private_before;
    sqlite3_progress_handler(db, 1000, sample_private, &most);
    ok = ok && exec(db, "SELECT count(*), sum(BALANCE), max(NAME) FROM linc");
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    growth->resident = platform::peak_resident_bytes() - before;
    growth->private_bytes = most - private_before;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    Growth small_growth, full_growth;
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
         exec(db, "CREATE INDEX copy_custno ON copy(CUSTNO)") &&
         exec(db, "CREATE TABLE floor_copy AS SELECT * FROM copy WHERE 0") &&
         exec(db, "CREATE INDEX floor_copy_custno ON floor_copy(CUSTNO)");
    if (!ok) return 1;
    // Without the driver's read path the copy stays empty and the reads are refused.
    exec(db, "INSERT INTO copy SELECT rowid, * FROM linc");
    std::mt19937 random(7);
    std::vector<long> keys, updated;
    for (int i = 0; i < kLookups; ++i) keys.push_back(1 + static_cast<long>(random() % rows));
    for (int i = 0; i < kUpdates; ++i) updated.push_back(1 + static_cast<long>(random() % rows));
    const std::string scan = "SELECT count(*), sum(BALANCE), max(NAME) FROM ";
    const std::string every =
        "SELECT count(*), sum(CUSTNO), max(NAME), max(CITY), sum(BALANCE), max(OPENED), "
        "max(MAINT) FROM ";
    int round = 0;

    EngineWrites floor_writes;
    std::optional<fixture::TempDir> floor_folder;
    struct Measure {
        const char* what;
        std::function<bool(const std::string&)> run;
        std::function<bool()> prepare = nullptr;  // before the clock starts, each round
    } measures[] = {
        {"full scan: count, sum, max", [&](const std::string& t) { return exec(db, scan + t); }},
        {"full scan of every column", [&](const std::string& t) { return exec(db, every + t); }},
        {"1,000 lookups by key column",
         [&](const std::string& t) {
             return lookups(db, "SELECT NAME FROM " + t + " WHERE CUSTNO = ?", keys);
         }},
        {"1,000 lookups by ROWID",
         [&](const std::string& t) {
             return lookups(db, "SELECT NAME FROM " + t + " WHERE rowid = ?", keys);
         }},
        {"20,000 inserts",
         [&](const std::string& t) { return inserts(db, t, rows + 1 + round * kInserts); }},
        {"1,000 updates by key",
         [&](const std::string& t) { return updates(db, t, updated, round); }},
        {"20,000 engine writes (floor)",
         [&](const std::string& t) {
             // A table of its own, so that the copy keeps the rows the table has.
             if (t == "copy") return inserts(db, "floor_copy", 1 + round * kInserts);
             return fixture::add_records(floor_writes.base, floor_writes.records) == 0;
         },
         [&] {
             floor_folder.emplace();
             return prepare_engine_writes(floor_folder->path.string(), &floor_writes);
         }},
    };
    struct Samples {
        std::vector<double> linc, native, ratio;
        bool done = true;
    } samples[std::size(measures)];
    for (round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < std::size(measures); ++i) {
            const Measure& m = measures[i];
            Samples& s = samples[i];
            if (!s.done || (argc > 3 && std::string(m.what).find(argv[3]) == std::string::npos))
                continue;
            if (m.prepare && !m.prepare()) s.done = false;
            const double linc = seconds_of([&] { return m.run("linc"); }, &s.done);
            const double native = seconds_of([&] { return m.run("copy"); }, &s.done);
            s.linc.push_back(linc);
            s.native.push_back(native);
            s.ratio.push_back(native > 0 ? linc / native : 0.0);
        }
    }
    std::printf("%ld rows, %d rounds; median times in ms, ratio = median of orvo / native SQLite\n",
                rows, rounds);
    for (std::size_t i = 0; i < std::size(measures); ++i) {
        const Samples& s = samples[i];
        ok = ok && s.done;
        if (!s.done) {
            std::printf("%-30s not measured: the driver refused it\n", measures[i].what);
        } else if (!s.linc.empty()) {
            std::printf("%-30s orvo %9.2f  native %9.2f  ratio %6.2f\n", measures[i].what,
                        median(s.linc) * 1e3, median(s.native) * 1e3, median(s.ratio));
        }
    }
    if (scanned) {
        std::printf(
            "memory growth of a full scan, %ld rows / %ld rows: peak resident %llu / %llu KiB, "
            "most not backed by a file %llu / %llu KiB\n",
            rows / 10, rows, static_cast<unsigned long long>(small_growth.resident / 1024),
            static_cast<unsigned long long>(full_growth.resident / 1024),
            static_cast<unsigned long long>(small_growth.private_bytes / 1024),
            static_cast<unsigned long long>(full_growth.private_bytes / 1024));
    }
    return ok ? 0 : 1;
}
