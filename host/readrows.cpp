/*
 * Keeps the column values a transaction has read and later turns them into equality qualifiers for
 * a change to the same row. remember_read files a value under its rowid, and take_read_values uses
 * up that row's entry.
 */
#include "host/readrows.h"

#include <algorithm>

namespace host {

bool remember_read(const Sqi& sqi, SqiIterator* vdi, std::int64_t rowid, std::int32_t col_num,
                   ReadRows* rows) {
    std::int64_t ignored = 0;
    // Reading the ROWID first restarts a column the driver was reading in pieces.
    if (!read_rowid(sqi, vdi, &ignored)) return false;
    std::string text;
    bool is_null = false;
    if (read_column_text(sqi, vdi, col_num, &text, &is_null) == SQI_ERROR) return false;
    read_rowid(sqi, vdi, &ignored);
    // The entry is made only after both reads have succeeded, so a refused read leaves the map as
    // it was. Reading a column again replaces its earlier text.
    std::vector<ReadValue>& row = (*rows)[rowid];
    auto known = std::find_if(row.begin(), row.end(),
                              [&](const ReadValue& v) { return v.col_num == col_num; });
    if (known == row.end()) known = row.insert(row.end(), ReadValue{col_num, {}});
    known->text = is_null ? std::nullopt : std::optional<std::string>(std::move(text));
    return true;
}

void take_read_values(ReadRows* rows, std::int64_t rowid, std::vector<SqiColumnInfo>& dci,
                      BoundValues* bound, std::vector<SqiQualifier>* qualifiers) {
    const auto found = rows->find(rowid);
    if (found == rows->end()) return;
    for (const ReadValue& read : found->second) {
        // The rowid's negative number and columns beyond dci give no qualifier.
        if (read.col_num < 1 || static_cast<std::size_t>(read.col_num) > dci.size()) continue;
        // The qualifier points to this record, and the record to its own text, so elements of
        // bound must stay in place while qualifiers is in use.
        BoundValue& b = bound->emplace_back();
        b.text = read.text.value_or("");
        b.value.type = SQI_VALUE_STRING;
        b.value.is_null = read.text ? 0 : 1;
        b.value.data.string = b.text.c_str();
        SqiQualifier q = {};
        q.column_info = &dci[static_cast<std::size_t>(read.col_num - 1)];
        q.column_info2 = q.column_info;
        q.col_num = read.col_num;
        q.op = SQI_OP_EQ;
        q.value = &b.value;
        qualifiers->push_back(q);
    }
    rows->erase(found);
}

}  // namespace host
