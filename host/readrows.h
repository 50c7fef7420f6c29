// What the statements of a write transaction read of each row: the column
// values SQLite asked a cursor for, as the driver's field text, kept by rowid.
// An UPDATE or DELETE hands them to the driver after the row's ROWID, and the
// driver changes the row only while it still holds them: a row another
// program changed in between is refused ("40001"), never overwritten with
// values computed from what it held before.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frame/sqi.h"
#include "host/values.h"

namespace host {

struct ReadValue {
    std::int32_t col_num = 0;
    std::optional<std::string> text;  // nullopt: the driver read NULL
};

using ReadRows = std::map<std::int64_t, std::vector<ReadValue>>;

// Remembers column col_num of the cursor's current row (rowid), read from the
// driver as text; the iterator is left on no column. False when the driver
// refused.
bool remember_read(const Sqi& sqi, SqiIterator* vdi, std::int64_t rowid, std::int32_t col_num,
                   ReadRows* rows);

// Appends to qualifiers one equality per value read of rowid, naming the
// column by dci[col_num - 1], with the value records in bound; forgets the
// row.
void take_read_values(ReadRows* rows, std::int64_t rowid, std::vector<SqiColumnInfo>& dci,
                      BoundValues* bound, std::vector<SqiQualifier>* qualifiers);

}  // namespace host
