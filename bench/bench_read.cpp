// The driver's read path on a 100,000-row table (the MOVE table of the test
// fixture): a full scan with SQIFetch and SQIGetData of every column, and a
// lookup by MOVENO with key ranges (FLAGS bit 32) and without, on that table
// and on one of 10,000 rows (the records a lookup reads stay flat). EngineNextRead
// reads the same file record by record through the access layer alone: the
// scan's row rate is best read as a fraction of it. Lookups report the ISAM
// reads each one made.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/connect.h"
#include "driver/handle.h"
#include "isam/isam.h"
#include "query/fetch.h"
#include "query/iterator.h"
#include "query/planning.h"
#include "support/support.h"
#include "tests/fixture/files.h"
#include "tests/fixture/move.h"

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 7;  // six fields and ROWID

// The database with a MOVE table of rows rows, written on first use.
const fixture::TempDir& database(int rows = kRows) {
    static std::map<int, std::unique_ptr<fixture::TempDir>> folders;
    std::unique_ptr<fixture::TempDir>& folder = folders[rows];
    if (!folder) {
        folder = std::make_unique<fixture::TempDir>();
        isam_init();
        if (fixture::write_move_database(folder->path.string(), rows, 3) != 0) std::abort();
    }
    return *folder;
}

struct Connected {
    std::unique_ptr<SQIINFO> dh = driver::new_handle(nullptr, nullptr);
    explicit Connected(int flags, int rows = kRows) {
        NvMemory* memory = nv_mem_alloc_handle(0);
        NvAttrList* list = nullptr;
        const std::string text =
            "INI=" + database(rows).path.string() + ";DATE=0;FLAGS=" + std::to_string(flags);
        parse_connection_string(&list, memory, text.c_str(), SQI_NTS, 0, 0);
        if (driver::connect(dh.get(), list, nullptr, 0) != SQI_SUCCESS) std::abort();
        nv_mem_release_handle(memory);
    }
    ~Connected() { driver::disconnect(dh.get()); }
};

void EngineNextRead(benchmark::State& state) {
    const std::string base = database().path.string() + "/STOCK/data/_MOVE";
    const int isfd = isam_open(base.c_str(), ISAM_INPUT);
    std::vector<char> record(64);
    KeyDescriptor physical{};
    std::int64_t rows = 0;
    for (auto _ : state) {
        isam_start(isfd, &physical, 0, nullptr, ISAM_FIRST);
        int mode = ISAM_FIRST;
        while (isam_read(isfd, record.data(), mode) == 0) {
            mode = ISAM_NEXT;
            ++rows;
        }
    }
    isam_close(isfd);
    state.SetItemsProcessed(rows);
}

void DriverFullScan(benchmark::State& state) {
    Connected c(0);
    SqiIterator* vdi = query::open_iterator(nullptr, c.dh->connection);
    SqiTableInfo dti{};
    std::snprintf(dti.schema, sizeof dti.schema, "STOCK");
    std::snprintf(dti.name, sizeof dti.name, "MOVE");
    char text[64];
    std::int32_t length = 0;
    std::int64_t rows = 0;
    for (auto _ : state) {
        query::start_query(vdi, &dti, nullptr, nullptr, 0, nullptr);
        while (query::fetch(vdi) == SQI_SUCCESS) {
            for (int column = 1; column <= kColumns; ++column) {
                query::get_data(vdi, column, 1, text, sizeof text, &length);
            }
            ++rows;
        }
    }
    query::close_iterator(vdi);
    state.SetItemsProcessed(rows);
}

// MOVENO = n for random n; range(0) is the FLAGS value, range(1) the rows.
void DriverLookup(benchmark::State& state) {
    const int table_rows = static_cast<int>(state.range(1));
    Connected c(static_cast<int>(state.range(0)), table_rows);
    SqiIterator* vdi = query::open_iterator(nullptr, c.dh->connection);
    SqiTableInfo dti{};
    std::snprintf(dti.schema, sizeof dti.schema, "STOCK");
    std::snprintf(dti.name, sizeof dti.name, "MOVE");
    std::mt19937 random(5);
    SqiValue value{};
    value.type = SQI_VALUE_INT32;
    SqiQualifier q{};
    q.col_num = 3;  // MOVENO
    q.op = SQI_OP_EQ;
    q.value = &value;
    SqiQualifier* qualifiers[] = {&q};
    std::int64_t lookups = 0;
    std::int64_t reads = 0;
    std::int64_t rows = 0;
    for (auto _ : state) {
        value.data.int32 = std::uniform_int_distribution<int>(1, table_rows)(random);
        query::start_query(vdi, &dti, nullptr, nullptr, 1, qualifiers);
        while (query::fetch(vdi) == SQI_SUCCESS) ++rows;
        reads += vdi->reads;
        ++lookups;
    }
    query::close_iterator(vdi);
    state.SetItemsProcessed(lookups);
    state.counters["reads_per_lookup"] = static_cast<double>(reads) / static_cast<double>(lookups);
    state.counters["rows_per_lookup"] = static_cast<double>(rows) / static_cast<double>(lookups);
}

BENCHMARK(EngineNextRead)->Unit(benchmark::kMillisecond);
BENCHMARK(DriverFullScan)->Unit(benchmark::kMillisecond);
BENCHMARK(DriverLookup)->Args({32, 10000})->Args({32, kRows})->Unit(benchmark::kMicrosecond);
BENCHMARK(DriverLookup)
    ->Args({0, 10000})
    ->Args({0, kRows})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
