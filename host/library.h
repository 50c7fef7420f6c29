// The data driver as the host sees it: liborvosqi.so (orvosqi.dll on Windows)
// loaded by name once per process, and the exports the host calls, resolved by
// name.
//
// Where the library is looked for, first found wins:
//   1. $ORVO_DRIVER (a path or a library name), and nothing else when it is set;
//   2. liborvosqi.so beside the library or program holding this code, then in
//      ../lib from there (a program in bin/ beside its lib/);
//   3. liborvosqi.so through the system's library search.
#pragma once

#include <string>

#include "frame/sqi.h"

namespace host {

struct Sqi {
    decltype(&SQIOpen) open;
    decltype(&SQIClose) close;
    decltype(&SQIConnect) connect;
    decltype(&SQIDisconnect) disconnect;
    decltype(&SQIStartTransaction) start_transaction;
    decltype(&SQIEndTransaction) end_transaction;
    decltype(&SQIOpenIterator) open_iterator;
    decltype(&SQIResetIterator) reset_iterator;
    decltype(&SQICloseIterator) close_iterator;
    decltype(&SQIFetch) fetch;
    decltype(&SQIGetData) get_data;
    decltype(&SQITables) tables;
    decltype(&SQIColumns) columns;
    decltype(&SQIStatistics) statistics;
    decltype(&SQISpecialColumns) special_columns;
    decltype(&SQIGetTableInfo) get_table_info;
    decltype(&SQIGetColumnInfo) get_column_info;
    decltype(&SQIStartQuery) start_query;
    decltype(&SQIInsert) insert;
    decltype(&SQIUpdateRow) update_row;
    decltype(&SQIDeleteRow) delete_row;
};

// A library by name, looked for as in 2. and 3. above; nullptr with *tried
// naming the places when it is found nowhere.
void* load_beside_program(const std::string& name, std::string* tried);

// The driver's exports, or nullptr with *error saying what is missing. The
// library stays loaded for the life of the process.
const Sqi* driver_library(std::string* error);

}  // namespace host
