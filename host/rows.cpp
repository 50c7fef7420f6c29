/*
 * Reads one row by its ROWID and inserts, updates or deletes one through the driver, on an
 * iterator that CallIterator closes on the way out. A change first binds its values into
 * BoundValues, wraps them in qualifiers and then makes a single driver call, whose result code and
 * row count go back in Written. The qualifiers hold pointers into BoundValues and into the table's
 * dci, so both have to stay in place until the driver has returned.
 */
#include "host/rows.h"

namespace host {
namespace {

// The qualifier points at the bound value and does not copy it; the cast is there because the
// qualifier's field is not const. col_num is the driver's number for the column: index + 1 for a
// table column, SQI_ROWID_COLUMN for the last entry of dci.
SqiQualifier qualifier_for(SqiColumnInfo* info, std::int32_t col_num, const BoundValue& bound) {
    SqiQualifier q = {};
    q.column_info = info;
    q.column_info2 = info;
    q.col_num = col_num;
    q.op = SQI_OP_EQ;
    q.value = const_cast<SqiValue*>(&bound.value);
    return q;
}

// The qualifier the update and delete calls locate their row by: a value
// whose data is the address of the record number.
SqiQualifier located(Table* t, std::int64_t rowid, BoundValues* bound) {
    // Qualifiers made earlier keep pointing at the values before this one, so adding a value must
    // not move the others.
    BoundValue& b = bound->emplace_back();
    bind_row_address(rowid, &b);
    return qualifier_for(&t->dci.back(), SQI_ROWID_COLUMN, b);
}

// The modifier records of values; false with out->refusal set when the
// module cannot write one of them.
bool bind_row(Table* t, const RowValues& values, BoundValues* bound, std::vector<SqiQualifier>* out,
              Written* written) {
    for (const auto& [index, cell] : values) {
        const Column& column = t->columns[index];
        if (cell.type == SQLITE_NULL && written->null_column.empty())
            written->null_column = column.name;
        BoundValue& b = bound->emplace_back();
        std::string error;
        // The first refusal ends the row with result still SQI_SUCCESS and count 0, so a caller
        // has to look at refusal as well.
        if (bind_value(cell, column, Purpose::kWrite, SQI_OP_EQ, &b, &error) != Bound::kOk) {
            written->refusal = error;
            return false;
        }
        out->push_back(qualifier_for(&t->dci[index], static_cast<std::int32_t>(index + 1), b));
    }
    return true;
}

}  // namespace

Found read_row(Table* t, std::int64_t rowid, Image* out, Diagnostics* d) {
    const Sqi& sqi = sqi_of(t);
    CallIterator it(sqi, d, t->connection->dh);
    BoundValue bound;
    if (it.vdi == nullptr) return Found::kError;
    // A number outside 0 to 2147483647 cannot be a record number here, so it counts as no row and
    // the driver is not asked.
    if (!bind_rowid({SQLITE_INTEGER, rowid, 0, {}}, &bound)) return Found::kNone;
    SqiQualifier q = qualifier_for(&t->dci.back(), SQI_ROWID_COLUMN, bound);
    SqiQualifier* pointer = &q;
    if (sqi.start_query(it.vdi, &t->dti, t->dci.data(), nullptr, 1, &pointer) != SQI_SUCCESS)
        return Found::kError;
    const std::int32_t fetched = sqi.fetch(it.vdi);
    if (fetched == SQI_NO_DATA) return Found::kNone;
    std::int64_t found = 0;
    if (fetched != SQI_SUCCESS || !read_rowid(sqi, it.vdi, &found)) return Found::kError;
    // A fetched row counts only when it carries the very number asked for.
    if (found != rowid) return Found::kNone;
    out->assign(t->columns.size(), Cell{});
    for (std::size_t i = 0; i < t->columns.size(); ++i) {
        if (!read_cell(sqi, it.vdi, static_cast<std::int32_t>(i + 1), t->columns[i], &(*out)[i]))
            return Found::kError;
    }
    return Found::kRow;
}

Written insert_row(Table* t, const RowValues& values, Diagnostics* d) {
    Written written;
    const Sqi& sqi = sqi_of(t);
    CallIterator it(sqi, d, t->connection->dh);
    BoundValues bound;
    std::vector<SqiQualifier> records;
    if (it.vdi == nullptr) {
        written.result = SQI_ERROR;
        return written;
    }
    if (!bind_row(t, values, &bound, &records, &written)) return written;
    written.result = sqi.insert(it.vdi, &t->dti, static_cast<std::int32_t>(records.size()),
                                records.data(), &written.count);
    // The new record number is read from the iterator that made the insert, before that closes;
    // unless exactly one row went in, rowid stays 0.
    if (written.result != SQI_ERROR && written.count == 1) read_rowid(sqi, it.vdi, &written.rowid);
    return written;
}

Written update_row(Table* t, std::int64_t rowid, const RowValues& values, Diagnostics* d,
                   ReadRows* read) {
    Written written;
    const Sqi& sqi = sqi_of(t);
    CallIterator it(sqi, d, t->connection->dh);
    BoundValues bound;
    std::vector<SqiQualifier> records;
    if (it.vdi == nullptr) {
        written.result = SQI_ERROR;
        return written;
    }
    if (!bind_row(t, values, &bound, &records, &written)) return written;
    std::vector<SqiQualifier> where = {located(t, rowid, &bound)};
    // The call is handed where to extend, so the driver's count is taken from its size afterwards.
    if (read != nullptr) take_read_values(read, rowid, t->dci, &bound, &where);
    written.result =
        sqi.update_row(it.vdi, &t->dti, static_cast<std::int32_t>(where.size()), where.data(),
                       static_cast<std::int32_t>(records.size()), records.data(), &written.count);
    written.rowid = rowid;
    return written;
}

Written delete_row(Table* t, std::int64_t rowid, Diagnostics* d, ReadRows* read) {
    Written written;
    const Sqi& sqi = sqi_of(t);
    CallIterator it(sqi, d, t->connection->dh);
    BoundValues bound;
    if (it.vdi == nullptr) {
        written.result = SQI_ERROR;
        return written;
    }
    std::vector<SqiQualifier> where = {located(t, rowid, &bound)};
    if (read != nullptr) take_read_values(read, rowid, t->dci, &bound, &where);
    written.result = sqi.delete_row(it.vdi, &t->dti, static_cast<std::int32_t>(where.size()),
                                    where.data(), &written.count);
    written.rowid = rowid;
    return written;
}

}  // namespace host
