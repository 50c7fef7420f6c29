// Iterators (vdi): the driver's cursor for one catalog listing, one query or
// one modification. The host opens one per statement; a catalog call or a
// query prepares it, each fetch leaves one row image in the row buffer, and
// reset or close gives back everything it holds.
//
// Kinds (the fetch routine each selects):
//   1 table scan            2 tables list        3 columns list
//   4 statistics list       7 special columns    10 columns of all tables
//   11 ROWID scan           12, 13 end           14 direct ROWID read
// Any other kind is a bad iterator type.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/cache.h"
#include "dictionary/dfn.h"
#include "frame/sqi.h"
#include "frame/trace.h"
#include "isam/isam.h"
#include "query/condition.h"

namespace query {

enum IteratorKind : int {
    kTableScan = 1,
    kTablesList = 2,
    kColumnsList = 3,
    kStatisticsList = 4,
    kSpecialColumnsList = 7,
    kAllColumnsList = 10,
    kRowidScan = 11,
    kEnd = 12,
    kEndOfSource = 13,
    kDirectRowidRead = 14,
};

struct KindInfo {
    int kind;
    const char* name;
};

inline constexpr std::array<KindInfo, 10> kKinds = {{
    {kTableScan, "table scan"},
    {kTablesList, "tables list"},
    {kColumnsList, "columns list"},
    {kStatisticsList, "statistics list"},
    {kSpecialColumnsList, "special columns list"},
    {kAllColumnsList, "columns of all tables"},
    {kRowidScan, "ROWID scan"},
    {kEnd, "end"},
    {kEndOfSource, "end"},
    {kDirectRowidRead, "direct ROWID read"},
}};

// The kind's name, or nullptr for a bad iterator type.
const char* kind_name(int kind);
bool is_end(int kind);

inline constexpr int kNoDataColumn = -1000;

// One line of a tables list.
struct ListedTable {
    std::string name;  // upper case
    bool view = false;
};

// Statistics steps.
inline constexpr int kStepKeyParts = 2;
inline constexpr int kStepRowid = 3;
inline constexpr int kStepLast = 4;
inline constexpr int kStepDone = 5;

}  // namespace query

struct SqiIterator {
    SqiHostHandle sh = nullptr;  // first field of the iterator's diagnostics
    // The connection of the driver handle that opened it, kept alive while
    // the iterator lives.
    std::shared_ptr<dictionary::ConnectionState> connection;
    int kind = query::kTableScan;
    std::vector<char> row;        // the current row image
    std::vector<char> work;       // the fetch's work buffer, kept between fetches
    std::int32_t row_number = 0;  // record number of the current row
    std::int64_t reads = 0;       // ISAM reads since the statement started
    // Scan read-ahead: records batch_next.. of batch_count read by one batch
    // read, record_length bytes apart, valid while the table's operation
    // counter is still batch_operations.
    std::vector<char> batch;
    std::vector<std::int32_t> batch_numbers;
    int batch_count = 0;
    int batch_next = 0;
    int batch_size = 0;  // records the last batch read asked for
    std::uint64_t batch_operations = 0;
    // The descriptor being read: borrowed from the cache, or the catalog's
    // result descriptor, which the iterator owns in `result`.
    dictionary::TableDescriptor* table = nullptr;
    std::unique_ptr<dictionary::TableDescriptor> result;
    dictionary::TableDescriptor* profile = nullptr;  // statistics: current profile
    // Catalog listings walk a copy of the database list's entries, so a new
    // connect cannot pull the list from under them.
    std::vector<std::shared_ptr<dictionary::IspecEntry>> ispecs;
    std::size_t ispec_index = 0;
    // Tables list: the tables and views of the current Ispec entry's profile
    // file still to be listed.
    std::vector<query::ListedTable> listed;
    std::size_t listed_index = 0;
    // Columns and statistics lists: the Ispec entry the result is about.
    std::shared_ptr<dictionary::IspecEntry> entry;
    int profile_counter = 0;  // statistics, columns of all tables: current profile
    // Chosen key of a query.
    KeyDescriptor key{};
    int key_index = 0;
    char direction_class = 0;
    int prefix_length = 0;
    int part_first = 0;  // the key's run in the table's all-key-parts list
    int part_count = 0;
    int start_mode = 0;
    int read_mode = 0;        // ISAM read mode of the next read: 0 first, 2 next, 4 current
    bool key_ranges = false;  // planned under FLAGS bit 32
    std::string table_name;   // catalog kinds; at most 31 characters
    int counter = 0;
    int column_counter = 0;  // columns lists: columns listed of the current table
    int hidden_skipped = 0;  // columns lists: hidden columns stepped over
    int part_counter = 0;    // statistics: next part of the current profile
    bool non_unique = false;
    int statistics_step = 0;
    std::vector<query::Condition> conditions;
    std::vector<query::Condition> stops;
    int data_column = query::kNoDataColumn;  // piecewise SQIGetData state
    int data_offset = 0;
    bool rowid_row_given = false;
    bool two_phase = false;
    bool empty = false;  // every fetch reports no data
    int unique = 0;
    int rows_in_group = 0;
    bool schema_list = false;
};

namespace query {

// The reporting context of an iterator's connection.
inline const frame::ReportContext* report_of(const SqiIterator* vdi) {
    return &vdi->connection->report;
}

// Reports an error code of the message table against the iterator's sh.
void report(const SqiIterator* vdi, int code, std::string_view text = {},
            const char* sqlstate = nullptr);
// "Cannot open file BASE (.idx, .dat): ISAM error N", for a table whose ISAM
// files would not open (table may be null: no descriptor was built).
std::string cannot_open_text(const dictionary::TableDescriptor* table);

// Whether the iterator holds a query of a table whose ISAM position its
// fetches rely on. Re-reads and changes made through such an iterator go
// through another descriptor of the table (another ISAM handle), so the
// query goes on from where it was, in its own order.
bool holds_scan(const SqiIterator* vdi);

// SQIOpenIterator: nullptr without a connection or memory.
SqiIterator* open_iterator(SqiHostHandle sh,
                           const std::shared_ptr<dictionary::ConnectionState>& connection);
// SQIResetIterator: gives back everything and returns to the new state.
void reset_iterator(SqiIterator* vdi);
// SQICloseIterator: gives back everything and frees the iterator.
void close_iterator(SqiIterator* vdi);

// Gives the borrowed descriptors back to the cache and frees what the
// iterator owns; the iterator's other fields are left as they are.
void release_iterator(SqiIterator* vdi);

}  // namespace query
