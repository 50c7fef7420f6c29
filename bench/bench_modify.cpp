// Row modification through the driver against the engine underneath it, in
// one run: inserts per second through SQIInsert into CUSTOMER (three
// profiles, one of them conditional, so three indexes and a row test per
// insert) against isam_write of the same records into a file of the same
// layout, and updates per second by ROWID through SQIUpdateRow against the
// engine's own locate, locked read, rewrite and release of the same rows.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "tests/fixture/files.h"
#include "tests/fixture/linc.h"
#include "tests/host.h"

namespace {

constexpr int kUpdateRows = 10000;

const fixture::Ispec& customer_ispec() {
    static const std::vector<fixture::Database> databases = fixture::sample_databases();
    return databases[0].ispecs[0];
}

// A fresh sample database in its own folder.
struct Database {
    fixture::TempDir folder;
    std::string customers;
    Database() {
        const std::vector<fixture::Database> databases = fixture::sample_databases();
        fixture::write_linc_database(folder.path.string(), databases);
        customers = fixture::base_name(folder.path.string(), databases[0], databases[0].ispecs[0]);
    }
};

// A connection with an iterator on a fresh database.
struct Driver {
    Database database;
    host::Connection connection;
    SqiIterator* vdi = nullptr;
    Driver() {
        connection.connect("INI=" + database.folder.path.string() + ";DATE=0;FLAGS=0");
        vdi = host::driver().open_iterator(nullptr, connection.dh);
    }
    ~Driver() { host::driver().close_iterator(vdi); }
};

// One row's values as the host passes them.
struct Row {
    std::deque<SqiColumnInfo> columns;
    std::deque<SqiValue> values;
    std::vector<SqiQualifier> records;
    void add(const char* name, SqiValue value) {
        SqiColumnInfo& info = columns.emplace_back();
        std::memset(&info, 0, sizeof info);
        std::snprintf(info.column, sizeof info.column, "%s", name);
        SqiQualifier q = host::qualifier(1, SQI_OP_EQ, &values.emplace_back(value));
        q.column_info = &info;
        records.push_back(q);
    }
};

const char* city(int id) {
    return id % 3 == 0 ? "LONDON" : "PARIS";
}

void fill_customer(Row* row, int id) {
    row->add("CUSTNO", host::int_value(id));
    row->add("NAME", host::string_value("CUSTOMER NAME"));
    row->add("CITY", host::string_value(city(id)));
    row->add("BALANCE", host::int_value(id % 100000 - 50000));
    row->add("MAINT", host::string_value("A"));
}

// The record SQIInsert writes for id, built directly.
std::string customer_record(int id) {
    char custno[16], balance[16];
    std::snprintf(custno, sizeof custno, "%06d", id);
    const int b = id % 100000 - 50000;
    std::snprintf(balance, sizeof balance, "%c%05d.%02d", b < 0 ? '-' : '+', std::abs(b) / 100,
                  std::abs(b) % 100);
    std::string record = fixture::make_record(customer_ispec(), {{"CUSTOMER", "Y"},
                                                                 {"BYCITY", "Y"},
                                                                 {"LONDON", id % 3 ? "N" : "Y"},
                                                                 {"CUSTNO", custno},
                                                                 {"NAME", "CUSTOMER NAME"},
                                                                 {"CITY", city(id)},
                                                                 {"BALANCE", balance},
                                                                 {"MAINT", "A"}});
    return record;
}

void set_rate(benchmark::State& state) {
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void SqiInsert(benchmark::State& state) {
    Driver d;
    SqiTableInfo dti = host::table_info("SALES", "CUSTOMER");
    int id = 0;
    for (auto _ : state) {
        Row row;
        fill_customer(&row, ++id);
        std::int32_t changed = 0;
        host::driver().insert(d.vdi, &dti, static_cast<int>(row.records.size()), row.records.data(),
                              &changed);
        if (changed != 1) state.SkipWithError("insert failed");
    }
    set_rate(state);
}

void EngineWrite(benchmark::State& state) {
    Database db;
    const int fd = isam_open(db.customers.c_str(), ISAM_OUTPUT | ISAM_VARLEN);
    int id = 0;
    for (auto _ : state) {
        const std::string record = customer_record(++id);
        if (isam_write(fd, record.data()) != 0) state.SkipWithError("write failed");
    }
    isam_close(fd);
    set_rate(state);
}

std::vector<std::string> update_records() {
    std::vector<std::string> records;
    for (int id = 1; id <= kUpdateRows; ++id) records.push_back(customer_record(id));
    return records;
}

// An update by ROWID: a new NAME for a random row.
void SqiUpdateByRowid(benchmark::State& state) {
    Driver d;
    fixture::add_records(d.database.customers, update_records());
    SqiTableInfo dti = host::table_info("SALES", "CUSTOMER");
    std::mt19937 random(5);
    std::int32_t rowid = 0;
    const std::int32_t* address = &rowid;
    SqiValue rowid_value = {};
    std::memcpy(rowid_value.data.bytes, &address, sizeof address);
    SqiQualifier first = host::qualifier(SQI_ROWID_COLUMN, SQI_OP_EQ, &rowid_value);
    Row modifiers;
    modifiers.add("NAME", host::string_value("NEW NAME"));
    for (auto _ : state) {
        rowid = static_cast<std::int32_t>(random() % kUpdateRows) + 1;
        std::int32_t changed = 0;
        host::driver().update_row(d.vdi, &dti, 1, &first, 1, modifiers.records.data(), &changed);
        if (changed != 1) state.SkipWithError("update failed");
    }
    set_rate(state);
}

// The engine calls one update makes, without the driver around them.
void EngineRewrite(benchmark::State& state) {
    Database db;
    fixture::add_records(db.customers, update_records());
    const int fd = isam_open(db.customers.c_str(), ISAM_INOUT | ISAM_VARLEN);
    std::mt19937 random(5);
    std::vector<char> record(customer_ispec().record_length + 1);
    for (auto _ : state) {
        const auto rowid = static_cast<std::int32_t>(random() % kUpdateRows) + 1;
        if (isam_goto(fd, rowid) != 0 ||
            isam_read(fd, record.data(), ISAM_CURRENT | ISAM_LOCK) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        std::memcpy(record.data() + 9, "NEW NAME", 8);
        if (isam_rewrite(fd, record.data()) != 0) state.SkipWithError("rewrite failed");
        isam_release(fd);
    }
    isam_close(fd);
    set_rate(state);
}

BENCHMARK(SqiInsert)->Iterations(20000)->UseRealTime();
BENCHMARK(EngineWrite)->Iterations(20000)->UseRealTime();
BENCHMARK(SqiUpdateByRowid)->Iterations(20000)->UseRealTime();
BENCHMARK(EngineRewrite)->Iterations(20000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
