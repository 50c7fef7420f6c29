/*
 * Turns host value records into field texts, lays them into a record and decides the 'Y' or 'N'
 * flag bytes at its start. Each converted value carries its column's offset and length, so it can
 * be laid into the row without another look at the column array. Flags are worked out from the
 * row's bytes, so the values must be in place before set_profile_flags runs. A ChangeTable is made
 * first, open_for_change then fills the slot it chose, and its destructor releases the record
 * locks. Conversion failures are handed back as text, while open and flag failures are reported on
 * the host handle.
 */
#include "modify/values.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "dictionary/cache.h"
#include "frame/messages.h"
#include "frame/trace.h"
#include "isam/isam.h"
#include "query/iterator.h"

namespace modify {
namespace {

constexpr std::string_view kNullText = "(null)";
constexpr std::string_view kEventTable = "EVENT";
constexpr std::string_view kAllSpaces = "GLB.SPACES";
constexpr std::string_view kAllZeros = "GLB.ZEROS";
constexpr char kMaintWarningState[] = "01000";

// Profile condition codes -1 to 5: the test's operator, and whether the
// condition is true when the test holds (codes 3 to 5 when it does not).
struct ConditionCode {
    int op;
    bool true_when_holds;
};
constexpr int kEventCode = -1;
constexpr int kFirstCode = -1;
// Indexed by code minus kFirstCode, so the order matters: code -1 is entry 0 and code 5 is entry
// 6. With the sense reversed, 3 reads as not equal, 4 as not greater and 5 as not less.
constexpr std::array<ConditionCode, 7> kConditionCodes = {{
    {SQI_OP_EQ, true},   // -1: event match
    {SQI_OP_EQ, true},   // 0
    {SQI_OP_GT, true},   // 1
    {SQI_OP_LT, true},   // 2
    {SQI_OP_EQ, false},  // 3
    {SQI_OP_GT, false},  // 4
    {SQI_OP_LT, false},  // 5
}};

bool names_column(const SqiColumnInfo* info, const dictionary::FieldEntry& column) {
    if (info == nullptr) return false;
    // The name may fill the whole array with no terminating zero, so the length is bounded by the
    // array's size.
    const std::string_view given(info->column, strnlen(info->column, sizeof info->column));
    return given == dictionary::sql_column_name(column.name);
}

// The pointer leads into table.columns and lasts only as long as that array is unchanged; null
// means no column has the number.
const dictionary::FieldEntry* find_column(const dictionary::TableDescriptor& table, int number) {
    for (const dictionary::FieldEntry& column : table.columns)
        if (column.column_number == number) return &column;
    return nullptr;
}

// A condition's value as a field text of the column's length.
std::string condition_value(const std::string& text, int length) {
    auto size = static_cast<std::size_t>(length);
    if (text == kAllSpaces) return std::string(size, ' ');
    if (text == kAllZeros) return std::string(size, '0');
    // Cut or padded to exactly the column's length: with length 5, "AB" becomes "AB" and three
    // spaces, and "ABCDEFG" becomes "ABCDE".
    std::string value = text.substr(0, size);
    value.resize(size, ' ');
    return value;
}

constexpr std::size_t kShownCharacters = 40;

// The value as an error names it: a number, a date, or a text in quotes (its
// first characters when it is long).
std::string shown_value(const SqiValue& v) {
    switch (v.type) {
        case SQI_VALUE_INT32:
            return std::to_string(v.data.int32);
        case SQI_VALUE_INT64:
            return std::to_string(v.data.int64);
        case SQI_VALUE_STRING: {
            const char* text = v.data.string != nullptr ? v.data.string : "";
            // Looking one character past the limit is enough to tell a text of exactly 40, shown
            // whole, from a longer one, shown cut with dots. No more than 41 bytes are read,
            // however long the text is.
            const std::size_t length = strnlen(text, kShownCharacters + 1);
            return "'" + std::string(text, std::min(length, kShownCharacters)) +
                   (length > kShownCharacters ? "...'" : "'");
        }
        case SQI_VALUE_NUMERIC: {
            unsigned __int128 m = 0;
            // The magnitude is stored with its lowest byte first, so the bytes are taken from
            // index 15 down.
            for (int i = 15; i >= 0; --i) m = (m << 8) | v.data.numeric.magnitude[i];
            std::string digits;
            // Digits come out lowest first and are put in front. The test stands at the end so
            // that zero still gives "0".
            do {
                digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
                m /= 10;
            } while (m != 0);
            const int scale = std::clamp<int>(v.data.numeric.scale, 0, 38);
            // Leading zeros make room for one digit before the point. Magnitude 5 with scale 2 has
            // one digit, gets two zeros to become "005", and the point then makes it "0.05".
            if (static_cast<int>(digits.size()) <= scale)
                digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
            if (scale > 0) digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
            return (v.data.numeric.sign == 0 ? "-" : "") + digits;
        }
        case SQI_VALUE_LONG:
            return "a long value";
        default: {
            char date[32];
            std::snprintf(date, sizeof date, "%04d-%02u-%02u", v.data.date.year,
                          static_cast<unsigned>(v.data.date.month),
                          static_cast<unsigned>(v.data.date.day));
            return date;
        }
    }
}

}  // namespace

// The text must match whole, so "(null)" followed by a space is an ordinary value.
bool is_null(const Value& value) {
    return value.null || value.entry.value == kNullText;
}

// New entries go after whatever values already holds, and a column named twice in the list gets
// two of them. On failure, the entries added before the bad record stay in values.
bool build_column_values(const dictionary::ConnectionState* connection,
                         const dictionary::FieldEntry& column, const SqiQualifier* list, int count,
                         std::vector<Value>* values, ConversionError* failure) {
    const bool rowid = column.name == kRowidColumn;
    const convert::Field field{column.type_letter, column.storage_length, column.decimals,
                               connection->date_format};
    for (int i = 0; i < count; ++i) {
        const SqiQualifier& q = list[i];
        // The special ROWID number is settled before column_info is looked at, so such a record
        // needs no column info.
        bool named = q.col_num == SQI_ROWID_COLUMN ? rowid : names_column(q.column_info, column);
        if (!named) continue;
        Value value;
        value.null = q.value == nullptr || q.value->is_null != 0;
        convert::Failure why;
        // A NULL goes through the conversion too, as a null pointer, so the field's type letter
        // and length still have a say in the text or the failure.
        auto text = convert::value_to_text(value.null ? nullptr : q.value, field,
                                           connection->report.hf, why);
        if (!text) {
            failure->sqlstate = why.sqlstate;
            failure->text = std::string(why.message) + ": column " + column.name;
            if (!value.null) failure->text += ", value " + shown_value(*q.value);
            return false;
        }
        // With a NULL there may be no value record to take a type from, so the entry is given the
        // string type.
        value.entry = {column.column_number,
                       column.offset,
                       column.storage_length,
                       std::move(*text),
                       value.null ? SQI_VALUE_STRING : q.value->type,
                       q.op};
        values->push_back(std::move(value));
    }
    return true;
}

int null_refusal(char type_letter) {
    switch (type_letter) {
        case '+':
        case '-':
        case 'C':
        case 'N':
        case 'S':
            return frame::kNumericRange;
        case 'D':
            return frame::kDatetimeOverflow;
        case 'A':
        case 'K':
            return frame::kNullInvalid;
        default:
            return 0;
    }
}

// The row never grows: a 5-byte field at offset 10 of a 12-byte row gets just the first 2 bytes of
// its text. An offset outside the row, or a length of 0 or less, leaves it unchanged.
void lay_value(std::string* row, const query::Condition& entry) {
    if (entry.offset < 0 || entry.length <= 0) return;
    auto offset = static_cast<std::size_t>(entry.offset);
    if (offset >= row->size()) return;
    std::size_t length = std::min(static_cast<std::size_t>(entry.length), row->size() - offset);
    std::size_t copied = std::min(length, entry.value.size());
    std::memcpy(row->data() + offset, entry.value.data(), copied);
    // The rest of the field is cleared, so a short new text leaves no tail of the old one: "AB"
    // over "HELLO" gives "AB" and three zero bytes.
    std::fill_n(row->data() + offset + copied, length - copied, '\0');
}

int maintenance_offset(const dictionary::TableDescriptor& table) {
    for (const dictionary::FieldEntry& column : table.columns)
        if (column.name == kMaintColumn) return column.offset;
    return -1;
}

// A condition whose column is not in the column array, or whose code lies
// outside -1 to 5, cannot be tested: it is left out, as if the profile file
// did not have it (its connector included), so that it never reads outside
// the row and never decides a flag.
char profile_flag(const dictionary::ConnectionState* connection,
                  const dictionary::TableDescriptor& table, int profile, std::string_view row,
                  long record_number) {
    // A profile without testable conditions keeps this 'Y'. A nonzero connector joins a condition
    // to the next as an "or", zero as an "and". For A or B with A false and B true, A sets 'N',
    // then B sets 'Y' and ends the loop.
    char flag = 'Y';
    int previous_connector = 0;
    // Only the table named EVENT needs an event condition to hold; for other tables this starts
    // out true and has no effect on the result.
    bool event_match = table.ispec->ispec_name != kEventTable;
    query::RowidText scratch;
    for (const dictionary::ProfileCondition& condition : table.ispec->conditions) {
        if (condition.profile_number != profile) continue;
        const dictionary::FieldEntry* column = find_column(table, condition.column_number);
        int code_index = condition.operator_code - kFirstCode;
        if (column == nullptr || code_index < 0 ||
            code_index >= static_cast<int>(kConditionCodes.size()))
            continue;
        const ConditionCode& code = kConditionCodes[static_cast<std::size_t>(code_index)];
        query::Condition test{
            column->column_number,  column->offset,
            column->storage_length, condition_value(condition.value_text, column->storage_length),
            SQI_VALUE_STRING,       code.op};
        std::string_view f =
            query::field_text(test, row, record_number, table.rowid_column, scratch);
        if (frame::trace::enabled(&connection->report, frame::trace::kDetail)) {
            // The view need not end in a zero byte, which %s requires, so it is copied; this
            // happens only when detail tracing is on.
            std::string field(f);
            frame::trace::line(&connection->report, frame::trace::kDetail, "%d %s %s\n", test.op,
                               test.value.c_str(), field.c_str());
        }
        const bool holds = query::row_test(test, f);
        if (condition.operator_code == kEventCode) {
            if (holds) event_match = true;
        } else {
            const bool is_true = holds == code.true_when_holds;
            // A true condition after an "or" settles the flag at once, and the conditions behind
            // it are not tested.
            if (is_true && previous_connector != 0) {
                flag = 'Y';
                break;
            }
            // A false condition after an "or" leaves the flag as the earlier ones made it: A true
            // or B false stays 'Y'.
            if (!is_true && previous_connector == 0) flag = 'N';
        }
        // Event conditions pass their connector on as well, so it governs the condition that
        // follows them.
        previous_connector = condition.connector;
    }
    return event_match ? flag : 'N';
}

bool set_profile_flags(const dictionary::ConnectionState* connection, SqiHostHandle sh,
                       const dictionary::TableDescriptor& table, std::string* row,
                       long record_number) {
    const int profiles = static_cast<int>(table.ispec->profile_names.size());
    const bool visible = (connection->flags & dictionary::kVisibleProfileFlags) != 0;
    for (int i = 0; i < profiles && static_cast<std::size_t>(i) < row->size(); ++i) {
        // The row is read afresh for each profile, so a condition on a flag column sees the new
        // flag of a lower profile but the old byte of a higher one.
        const char flag = profile_flag(connection, table, i + 1, *row, record_number);
        auto at = static_cast<std::size_t>(i);
        // With visible flags a byte is only compared, since a matching one is stored unchanged.
        // When false is returned, the row is therefore just as the caller passed it.
        if (visible && (*row)[at] != flag) {
            const std::string name = static_cast<std::size_t>(i) < table.columns.size()
                                         ? table.columns[at].name
                                         : std::string();
            const std::string reason = "column " + name + " should be '" + flag + "'";
            frame::report_error(&connection->report, sh, frame::kBadProfileFlag, reason);
            return false;
        }
        (*row)[at] = flag;
    }
    return true;
}

// False covers both a byte that already held mark and an offset outside the row, so a true result
// means the row really changed and a warning is due.
bool force_maintenance(int offset, char mark, std::string* row) {
    if (offset < 0 || static_cast<std::size_t>(offset) >= row->size()) return false;
    char& byte = (*row)[static_cast<std::size_t>(offset)];
    if (byte == mark) return false;
    byte = mark;
    return true;
}

void warn_maintenance(const dictionary::ConnectionState* connection, SqiHostHandle sh, char mark) {
    const std::string text = std::string("MAINT set to '") + mark + "'";
    frame::post_diagnostic(&connection->report, sh, frame::kOrigin, kMaintWarningState,
                           text.c_str());
}

// The slot is the address of a pointer, chosen before any table is open. It may point at this
// object's own member, which is why the struct cannot be copied, and the iterator must outlive it.
ChangeTable::ChangeTable(SqiIterator* iterator)
    : vdi(iterator), slot(query::holds_scan(iterator) ? &own : &iterator->table) {}

// Locks are released while the slot still names the open handle; when the slot is own, the next
// step hands that same descriptor back. The slot is still null if no table was opened.
ChangeTable::~ChangeTable() {
    // An output-only handle has no record locks to give back (error 102).
    if (*slot != nullptr && (*slot)->isfd >= 0) isam_release((*slot)->isfd);
    dictionary::give_back(vdi->connection->cache, &own);
}

int open_for_change(SqiIterator* vdi, const SqiTableInfo* dti, int mode,
                    dictionary::TableDescriptor** slot) {
    const std::string_view schema(dti->schema, strnlen(dti->schema, sizeof dti->schema));
    const std::string_view name(dti->name, strnlen(dti->name, sizeof dti->name));
    const int opened = dictionary::open_table(vdi->connection.get(), {}, schema, name, mode, slot);
    // Tested before the open's own result, so changed definitions are reported as such even when
    // the open failed too.
    if (vdi->connection->definitions_changed) {
        frame::report_error(query::report_of(vdi), vdi->sh, frame::kDefinitionsChanged);
        return SQI_ERROR;
    }
    // A descriptor without an open ISAM handle counts as a failed open, even when the call
    // returned 0.
    if (opened != 0 || *slot == nullptr || (*slot)->isfd < 0) {
        frame::report_error(query::report_of(vdi), vdi->sh, frame::kFileError, name);
        return SQI_ERROR;
    }
    return 0;
}

void trace_records(const frame::ReportContext* report, const char* name, const char* label,
                   const SqiQualifier* list, int count) {
    // Only addresses are printed, so null members in a record need no check here.
    if (list == nullptr || !frame::trace::enabled(report, frame::trace::kDetail)) return;
    for (int i = 0; i < count; ++i) {
        frame::trace::line(report, frame::trace::kDetail,
                           "%s %s (%d) column_info (%p) value (%p) column_info2 (%p)\n", name,
                           label, i, static_cast<const void*>(list[i].column_info),
                           static_cast<const void*>(list[i].value),
                           static_cast<const void*>(list[i].column_info2));
    }
}

}  // namespace modify
