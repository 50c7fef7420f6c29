// One LINC table or view as the module holds it for an SQLite virtual table:
// the driver's description of it, its columns and keys, and the changes this
// connection made to it in the open transaction. Shared by the module, the
// row calls and the undo log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/connection.h"
#include "host/plan.h"
#include "host/readrows.h"
#include "host/sqlite.h"
#include "host/undo.h"
#include "host/values.h"

namespace host {

struct Table {
    sqlite3_vtab base = {};
    sqlite3* db = nullptr;
    std::shared_ptr<Registry> registry;
    DriverConnection* connection = nullptr;
    SqiTableInfo dti = {};
    std::vector<SqiColumnInfo> dci;  // every host column, ROWID last
    std::vector<Column> columns;     // the virtual table's columns: all but ROWID
    PlanShape shape;
    std::vector<std::string> plans;  // the encoded plans xBestIndex made; idxNum names one
    Diagnostics diagnostics;         // sh of the changes made through this table
    bool in_transaction = false;
    ReadRows read_rows;  // what the write transaction's statements read
    UndoLog undo;
};

inline const Sqi& sqi_of(const Table* t) {
    return *t->connection->sqi;
}

inline std::string table_label(const Table* t) {
    return std::string(t->dti.schema) + "." + t->dti.name;
}

// An iterator opened for one call and closed after it.
struct CallIterator {
    const Sqi& sqi;
    SqiIterator* vdi;
    CallIterator(const Sqi& s, Diagnostics* d, SQIINFO* dh) : sqi(s), vdi(s.open_iterator(d, dh)) {}
    ~CallIterator() {
        if (vdi != nullptr) sqi.close_iterator(vdi);
    }
    CallIterator(const CallIterator&) = delete;
    CallIterator& operator=(const CallIterator&) = delete;
};

}  // namespace host
