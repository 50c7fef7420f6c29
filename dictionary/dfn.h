// Table descriptors: a table's record layout, host columns, profile flag
// columns, maintenance column, ROWID and key parts, built from the Ispec's
// definition file and profile file.
//
// Definition file "%s\_%s.dfn": line 2 is the record length; from line 4 one
// field per line, fields separated by spaces:
//   1 name   2 offset   3 type (first letter)   4 length   5 decimals
//   6 marker (optional)   7 occurs count (read only after a non-empty marker)
// A line with an occurs count n > 0 is one column when the toggle is clear
// (and sets it), n columns when it is set (and clears it); every other line is
// one column and clears it.
//
// Profile file "%s\_%s_p.dfn", one record per line, letter in column 1:
//   P  2-11 name, 14-15 key-part count, 20 duplicates letter ("T" allowed)
//   O  column name, spaces, two-character trailer: direction "F" asc, "T" desc
//   C, I  conditions (read into the database list, lincdb.h)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/lincdb.h"
#include "frame/sqi.h"
#include "isam/isam.h"

namespace dictionary {

inline constexpr int kRowidLength = 10;
inline constexpr int kRowidDigits = 9;  // its SQL description
inline constexpr int kMaxRecordLength = 0x7FFF;

struct FieldEntry {
    std::string name;  // upper case, "-k" for occurrence k of a repeated element
    int column_number = 0;
    int storage_length = 0;
    int offset = 0;  // -1 for ROWID
    int decimals = 0;
    char null_rule = 0;
    char type_letter = 0;
    bool hidden = false;
};

struct KeyPart {
    int profile_number = 0;
    int column_number = 0;  // 0: no field of that name
    char direction = 0;     // 'A', 'D' or 0

    bool operator==(const KeyPart&) const = default;
};

struct TableDescriptor {
    std::shared_ptr<IspecEntry> ispec;
    int profile_number = 0;  // what the table lookup found; the cache matches on it
    int record_length = 0;
    int active_flag_position = 0;
    int first_visible_column = 0;
    int isfd = -1;
    // Bumped by every call on isfd. A scan reading ahead keeps the value its
    // own last call left; any other value means another call moved the
    // file's position under the read-ahead, and the scan fails.
    mutable std::uint64_t operations = 0;
    char profile_kind = 0;  // duplicates letter of the table's own P record
    std::vector<KeyPart> current_key_parts;
    std::vector<KeyPart> all_key_parts;
    int open_mode = 0;
    int host_column_count = 0;
    int maintenance_column = -1;
    std::vector<SqiColumnInfo> column_info;  // one per host column, ROWID last
    std::vector<FieldEntry> columns;         // every occurrence, ROWID last
    // Host column n (from 1) is columns[host_fields[n - 1]]: the n-th column
    // that is not hidden, ROWID last.
    std::vector<int> host_fields;
    // The file's key descriptions, key 1 first, read when the file is opened.
    std::vector<KeyDescriptor> keys;
    std::int64_t profile_file_time = 0;
    std::int64_t definition_file_time = 0;
    // The connection's transaction these times were last compared in.
    std::uint64_t checked_in = 0;
    int rowid_column = 0;
    bool column_limit = false;
};

// What a table load takes from the connection.
struct LoadSettings {
    int flags = 0;
    SqiHostFunction hf = nullptr;  // type service for the column info records
};

// The name the host knows a column by: upper case, every "." a "_".
std::string sql_column_name(std::string_view name);

// Number of columns of the Ispec's definition file, counted once and kept in
// the entry; -1 when the file cannot be read or names more columns than its
// record length (each column takes at least one byte of the record).
int column_count(IspecEntry& entry);

// The record layout of a definition file as the driver lays its columns
// out: every occurrence of every field line in file order (names, offsets,
// storage lengths, type letters, decimals), without ROWID. 0, or 3 when the
// file cannot be read or a line is not a field description.
int read_field_layout(std::string_view path, int* record_length, std::vector<FieldEntry>* fields);

// Builds the descriptor of the table that find_table matched to entry and
// profile. Resolves the entry's condition column numbers on the way.
// Returns 0, or 3 when a file is missing or a field description is unusable.
int build_descriptor(const LoadSettings& settings, std::string_view catalog,
                     std::string_view table_name, const std::shared_ptr<IspecEntry>& entry,
                     int profile, std::unique_ptr<TableDescriptor>* out);

// The field entry of host column n (from 1), or nullptr when there is none.
const FieldEntry* host_field(const TableDescriptor& table, int n);
// The field entry of column number c, or nullptr when there is none.
const FieldEntry* column_field(const TableDescriptor& table, int c);

// Whether a record belongs to the table or view: its flag byte at the table's
// active-flag position is "Y". Scans, ROWID reads, updates and deletes all
// see only such records.
bool row_in_table(const TableDescriptor& table, std::string_view record);

// Fills a column info record's type block for a LINC field: asks the host's
// type service (request 7) for the SQL type, then overrides what LINC knows.
void describe_column(SqiHostFunction hf, char type_letter, int length, int decimals,
                     SqiColumnInfo* info);

}  // namespace dictionary
