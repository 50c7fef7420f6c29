// What insert and update share: turning the host's value list into field
// texts for the columns of a table, refusing NULLs by type letter, laying
// texts into a row, the maintenance column, computing profile flags with the
// row test, and the table (descriptor and ISAM handle) a change works on.
//
// Profile flags: byte i of every record (i from 0) is 'Y' or 'N' for profile
// i + 1, and column i of the column array is that flag's column.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dictionary/cache.h"
#include "dictionary/dfn.h"
#include "frame/sqi.h"
#include "frame/trace.h"
#include "query/condition.h"
#include "query/convert.h"

namespace modify {

inline constexpr std::string_view kMaintColumn = "MAINT";
inline constexpr std::string_view kRowidColumn = "ROWID";

// One value for a column: the entry the conversion made of it, and whether
// the host gave NULL (no value record, or its null indicator set).
struct Value {
    query::Condition entry;
    bool null = false;
};

// A NULL as the insert and update see it: a NULL from the host, or the text
// "(null)".
bool is_null(const Value& value);

// Appends, in list order, a value for every record of the list (qualifiers
// of an insert, modifiers of an update) that names column: by its column
// info's name, or by column number -2 for the column named ROWID. False with
// failure filled when a value cannot be converted.
struct ConversionError {
    std::string sqlstate;
    // The conversion's text, then the column and the value: "String data,
    // right truncated: column NAME, value 'A very long ...'".
    std::string text;
};
bool build_column_values(const dictionary::ConnectionState* connection,
                         const dictionary::FieldEntry& column, const SqiQualifier* list, int count,
                         std::vector<Value>* values, ConversionError* failure);

// The message code that refuses a NULL for a type letter: 19 for numeric
// letters, 20 for dates, 25 for alphanumerics, 0 for any other letter.
int null_refusal(char type_letter);

// Writes the entry's text at its offset, cut to its length and to the row.
void lay_value(std::string* row, const query::Condition& entry);

// The offset of the column named MAINT, or -1.
int maintenance_offset(const dictionary::TableDescriptor& table);

// The flag of profile (1-based) on row, by the profile's conditions in list
// order. record_number is the ROWID a condition on it compares with.
char profile_flag(const dictionary::ConnectionState* connection,
                  const dictionary::TableDescriptor& table, int profile, std::string_view row,
                  long record_number);

// Computes every profile flag of row and stores it, or, with visible profile
// flags, reports message 4 for the first flag byte the host set differently
// and returns false.
bool set_profile_flags(const dictionary::ConnectionState* connection, SqiHostHandle sh,
                       const dictionary::TableDescriptor& table, std::string* row,
                       long record_number);

// Stores mark in the first byte of the maintenance field (at offset, -1 for
// none) when it holds something else; true when it did.
bool force_maintenance(int offset, char mark, std::string* row);
// The warning ("01000") behind the success with information of a call that
// forced the maintenance byte.
void warn_maintenance(const dictionary::ConnectionState* connection, SqiHostHandle sh, char mark);

// The table a change works on. Through an iterator that holds a query the
// change borrows a descriptor of its own (another ISAM handle), so the
// query's position, key order and read-ahead stay as they were; it goes back
// to the cache when the change ends. Otherwise the iterator's own slot is
// used. Either way the table's record locks are released at the end.
struct ChangeTable {
    SqiIterator* vdi;
    dictionary::TableDescriptor* own = nullptr;
    dictionary::TableDescriptor** slot;

    explicit ChangeTable(SqiIterator* iterator);
    ~ChangeTable();
    ChangeTable(const ChangeTable&) = delete;
    ChangeTable& operator=(const ChangeTable&) = delete;
};

// Finds or opens the table of dti in mode into slot (the iterator's table, or
// a slot of the call's own). Returns 0, or 3 after reporting message 23
// (definition files changed) or 2 (open failed).
int open_for_change(SqiIterator* vdi, const SqiTableInfo* dti, int mode,
                    dictionary::TableDescriptor** slot);

// Trace lines "%s <label> (%d) column_info (%p) value (%p) column_info2 (%p)".
void trace_records(const frame::ReportContext* report, const char* name, const char* label,
                   const SqiQualifier* list, int count);

}  // namespace modify
