// One row of a LINC table by its ROWID: reading every column of it, and the
// driver's change calls (SQIInsert, SQIUpdateRow, SQIDeleteRow) with the
// column values the module binds. Each call runs on an iterator of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/table.h"

namespace host {

// Every column of a row, in the table's column order.
using Image = std::vector<Cell>;
// Column index and value of each column a change writes.
using RowValues = std::vector<std::pair<std::size_t, Cell>>;

enum class Found { kRow, kNone, kError };

// The row with that ROWID as a scan of the table would return it.
Found read_row(Table* t, std::int64_t rowid, Image* out, Diagnostics* d);

struct Written {
    std::string refusal;      // set when the module refused a value: nothing reached the driver
    std::string null_column;  // the first column given NULL, which the driver refuses
    std::int32_t result = SQI_SUCCESS;
    std::int32_t count = 0;
    std::int64_t rowid = 0;  // an insert's new row
};

// An update or delete with read set hands the driver what the statement
// read of the row (ReadRows), which the row must still hold.
Written insert_row(Table* t, const RowValues& values, Diagnostics* d);
Written update_row(Table* t, std::int64_t rowid, const RowValues& values, Diagnostics* d,
                   ReadRows* read = nullptr);
Written delete_row(Table* t, std::int64_t rowid, Diagnostics* d, ReadRows* read = nullptr);

}  // namespace host
