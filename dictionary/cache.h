// The open-table cache of a connection: table descriptors kept with their
// ISAM files open between statements, lent to one iterator at a time, and the
// find-or-load step through which every call reaches a table.
//
// An element is free (no descriptor), in use (lent to an iterator) or idle.
// The array grows by 64 free elements when every element is in use; a new
// descriptor otherwise takes the first free element, else evicts the idle one
// filled longest ago.
//
// The callers' "iterator's table" is a TableDescriptor* slot they own (the
// iterator's table field); the functions below fill and clear it.
//
// ConnectionState is what a connection holds for the dictionary and the layers
// above it: its settings, database list, open-table cache and the definitions
// changed flag, with the reporting context. The driver handle embeds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/dfn.h"
#include "frame/trace.h"

namespace dictionary {

inline constexpr int kCacheGrowth = 64;

// Open modes the driver asks for.
inline constexpr int kOpenRead = 0;
inline constexpr int kOpenInsert = 0x8001;
inline constexpr int kOpenUpdate = 0x8002;

struct CacheElement {
    bool free = true;
    bool in_use = false;
    bool close_on_return = false;  // closed by close_all_files while lent
    std::unique_ptr<TableDescriptor> descriptor;
    std::int64_t fill_time = 0;
};

struct Cache {
    std::vector<CacheElement> elements;  // its size is the cache size
    // Descriptors still lent to iterators when the cache was released: freed
    // (file closed) when given back, so an iterator never loses its table.
    std::vector<std::unique_ptr<TableDescriptor>> retired;
    ~Cache();
};

inline constexpr std::size_t kMaxIniDirectory = 511;
inline constexpr std::size_t kMaxOverrideDirectory = 255;
inline constexpr std::size_t kMaxDatabaseName = 46;

struct ConnectionState {
    frame::ReportContext report;
    std::string ini_directory;  // short-path form, at most kMaxIniDirectory
    // Ispec entries, their count, the single section flag and the INI time.
    DatabaseList databases;
    int date_format = 0;
    Cache cache;  // the open-table cache, grows by 64 elements
    int flags = 0;
    signed char profile_visibility = 0;
    std::string override_directory;  // short-path form, at most kMaxOverrideDirectory
    std::string database_name;       // as given, at most kMaxDatabaseName
    bool definitions_changed = false;
    // While the host holds a transaction open, lincdb.ini and each table's
    // definition files are checked once in it, not at every row's call: the
    // number of the current transaction (0: none) and of the one lincdb.ini
    // was last checked in.
    std::uint64_t transaction = 0;
    std::uint64_t transactions_begun = 0;
    std::uint64_t ini_checked_in = 0;
};

// The host's transaction begins or ends (the checks above).
void begin_transaction(ConnectionState* connection);
void end_transaction(ConnectionState* connection);

// Finds the table and lends its descriptor, building and caching it when no
// idle one matches. Checks lincdb.ini and the definition files on the way and
// sets the connection's definitions changed flag when one changed. A table the
// slot already holds is given back first. Returns 0 with *table set, or 3.
// Callers that keep the table name upper-case it themselves.
int find_or_load(ConnectionState* connection, std::string_view catalog, std::string_view schema,
                 std::string_view table_name, TableDescriptor** table);

// find_or_load, then the table's ISAM file open for mode: a file open for
// update serves every mode; otherwise one open in another mode is reopened,
// for update when mode writes. Returns 0, or 3; a failed open leaves the negative
// handle in the descriptor and *table set.
int open_table(ConnectionState* connection, std::string_view catalog, std::string_view schema,
               std::string_view table_name, int mode, TableDescriptor** table);

// Lends an idle descriptor of the same database, Ispec and profile; never one
// when a catalog is named. Returns 0 with *table set, or 3.
int borrow(Cache& cache, std::string_view catalog, std::string_view database_name,
           std::string_view ispec_name, int profile, TableDescriptor** table);
// Puts a newly built descriptor into the cache, in use, and lends it.
void add(Cache& cache, std::unique_ptr<TableDescriptor> descriptor, TableDescriptor** table);
// Makes the slot's table idle again and clears the slot. A slot without a
// table, or whose table the cache does not hold in use (a catalog result
// descriptor, say), is left as it is.
void give_back(Cache& cache, TableDescriptor** table);

// Closes every file and frees every descriptor and the array (disconnect);
// descriptors lent to iterators are retired instead, until given back.
void release_all(Cache& cache);
// Releases record locks and closes every open file; the descriptors stay. A
// file lent to an iterator stays open until the iterator gives it back, so a
// query in progress never reads a closed file.
void close_all_files(Cache& cache);

}  // namespace dictionary
