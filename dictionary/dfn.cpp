/*
 * Turns an Ispec's definition file and profile file into a TableDescriptor and answers lookups on
 * a finished one. build_descriptor drives the work through a Build shared by the helpers:
 * column_count sizes the table, read_definition_file appends the columns, read_profile_file
 * resolves key parts by name, and add_rowid closes the lists. The order matters, because the name
 * index needs the finished columns and the key parts need the index. The two counting and reading
 * passes, like read_field_layout, keep a toggle of their own, so the occurs rule must stay the
 * same in all of them or column numbers drift apart.
 */
#include "dictionary/dfn.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "dictionary/textlines.h"
#include "frame/records.h"

namespace dictionary {

namespace {

// Field descriptions start on the line after these; column_count also subtracts this number from
// its running total.
constexpr int kHeaderLines = 3;
constexpr std::size_t kFieldCount = 7;
// Name, offset, type, length and decimals must be there; marker and occurs count may be missing.
constexpr std::size_t kRequiredFields = 5;
constexpr std::string_view kMaint = "MAINT";
constexpr std::string_view kFlagSuffix = "FLAG";
constexpr std::string_view kRowid = "ROWID";

// P record columns (0-based).
constexpr std::size_t kProfileNameAt = 1;
constexpr std::size_t kProfileNameWidth = 10;
constexpr std::size_t kKeyPartCountAt = 13;
constexpr std::size_t kKeyPartCountWidth = 2;
constexpr std::size_t kDuplicatesAt = 19;

// One field description line of the definition file.
struct FieldLine {
    std::string_view name;
    int offset = 0;
    char type = 0;
    int length = 0;
    int decimals = 0;
    int occurs = 0;  // 0 when the line has no count
};

// A whole token of decimal digits, at most kMaxRecordLength.
bool parse_number(std::string_view token, int* value) {
    // Five digits at most keep the sum below 100000, so the int cannot overflow before the range
    // test.
    if (token.empty() || token.size() > 5) return false;
    int number = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    // 32767 passes and 32768 fails; *value is written on success alone, so a caller's default
    // survives a bad token.
    if (number > kMaxRecordLength) return false;
    *value = number;
    return true;
}

// Fields separated by single spaces, so an empty field stays a field.
std::size_t split_fields(std::string_view line, std::string_view (&fields)[kFieldCount]) {
    // Splitting stops after seven fields and drops the rest of the line. "A 0 N 5 0  3" has two
    // spaces before the 3, so field 5 is empty and field 6 is "3".
    std::size_t count = 0;
    while (count < kFieldCount) {
        const std::size_t space = line.find(' ');
        fields[count++] = line.substr(0, space);
        if (space == std::string_view::npos) break;
        // The views keep pointing into the caller's line, so the fields are valid no longer than
        // its text is.
        line.remove_prefix(space + 1);
    }
    return count;
}

// The occurs count of a line: 0 without one (a negative count included), -1
// when it is too large to be a count of fields in a record.
int occurs_of(std::size_t count, const std::string_view (&fields)[kFieldCount]) {
    // An empty marker switches the count off even when a number follows it.
    if (count < kFieldCount || fields[5].empty()) return 0;
    const std::string_view token = fields[6];
    // Text that is not all digits, such as "-2", means no count and is no error, while "40000"
    // passes this test and then fails parse_number, which gives -1.
    if (token.empty() || token.find_first_not_of("0123456789") != std::string_view::npos) {
        return 0;
    }
    int occurs = 0;
    return parse_number(token, &occurs) ? occurs : -1;
}

std::string_view trimmed(std::string_view text) {
    while (text.starts_with(' ')) text.remove_prefix(1);
    while (text.ends_with(' ')) text.remove_suffix(1);
    return text;
}

// False when the line has fewer than five fields or a field that is not the
// number it must be.
bool parse_field_line(std::string_view line, FieldLine* field) {
    std::string_view fields[kFieldCount];
    const std::size_t count = split_fields(line, fields);
    // The type must not be empty because its first letter is read below; an empty offset, length
    // or decimals field fails later in parse_number.
    if (count < kRequiredFields || fields[0].empty() || fields[2].empty()) return false;
    // A view into the line: callers must copy the name before they read the next line.
    field->name = fields[0];
    field->type = fields[2][0];
    field->occurs = occurs_of(count, fields);
    return field->occurs >= 0 && parse_number(fields[1], &field->offset) &&
           parse_number(fields[3], &field->length) && parse_number(fields[4], &field->decimals);
}

// The occurs rule: how many columns a line stands for.
int columns_of(int occurs, bool* toggle) {
    // With the toggle clear at the start, counts of 3, 3, 3 and none give 1, 3, 1 and 1 columns.
    // The result depends on the lines before, so lines must be passed in file order and none
    // skipped.
    if (occurs <= 0) {
        *toggle = false;
        return 1;
    }
    const bool element = *toggle;
    *toggle = !element;
    return element ? occurs : 1;
}

// These types take one extra byte of storage, added in storage_length.
bool is_signed_type(char type) {
    return type == '+' || type == '-' || type == 'C' || type == 'S';
}

bool is_numeric_type(char type) {
    return is_signed_type(type) || type == 'N';
}

// Length counts digits or characters; a non-zero decimals count and a signed type add a byte each.
// Type S with length 7 and 2 decimals takes 9 bytes.
int storage_length(const FieldLine& field) {
    return field.length + (field.decimals != 0 ? 1 : 0) + (is_signed_type(field.type) ? 1 : 0);
}

// Name, offset and storage length of occurrence i of a line that stands
// for occurrences columns.
void lay_out(const FieldLine& line, const std::string& name, int i, int occurrences,
             FieldEntry* field) {
    // The suffix counts from 1 and appears only on a line that stands for several columns; a
    // single column keeps its plain name.
    field->name = occurrences > 1 ? name + "-" + std::to_string(i + 1) : name;
    field->storage_length = storage_length(line);
    // Occurrences lie back to back from the line's offset: with offset 20 and 6 bytes each, the
    // third (i = 2) starts at 32.
    field->offset = line.offset + i * field->storage_length;
}

// The columns of each field name: key parts take the first, conditions the last.
struct NamedColumns {
    int first = 0;
    int last = 0;
};
using ColumnIndex = std::unordered_map<std::string, NamedColumns>;

ColumnIndex index_columns(const std::vector<FieldEntry>& columns) {
    ColumnIndex index;
    for (const FieldEntry& field : columns) {
        // try_emplace leaves an existing entry alone, so first stays at the earliest column while
        // last moves on. A name on columns 4 and 9 ends as first 4, last 9.
        auto [at, added] =
            index.try_emplace(field.name, NamedColumns{field.column_number, field.column_number});
        at->second.last = field.column_number;
    }
    return index;
}

void resolve_conditions(IspecEntry& entry, const ColumnIndex& index) {
    for (ProfileCondition& condition : entry.conditions) {
        auto at = index.find(condition.column_name);
        // A name that the index lacks leaves the condition's number as it was. The write goes to
        // the shared entry, not to the descriptor being built.
        if (at != index.end()) condition.column_number = at->second.last;
    }
}

// Everything one build needs while it reads the two files.
struct Build {
    // The pointers and the catalog view own nothing; a Build must not outlive the build_descriptor
    // call that fills it.
    const LoadSettings* settings;
    std::string_view catalog;
    std::string table;  // upper case
    IspecEntry* entry;
    TableDescriptor* descriptor;
};

void add_column_info(Build& build, const FieldEntry& field, int length, int decimals) {
    TableDescriptor& d = *build.descriptor;
    // The reference holds until the next record is added, since growth of the vector may move the
    // records.
    SqiColumnInfo& info = d.column_info.emplace_back();
    std::memset(&info, 0, sizeof info);
    frame::copy_text(info.catalog, build.catalog);
    frame::copy_text(info.schema, build.entry->database_name);
    frame::copy_text(info.table, build.table);
    frame::copy_text(info.column, sql_column_name(field.name));
    // Counts from 0 over the host columns, hidden ones left out; the new record is already in the
    // vector, hence the minus one.
    info.index = static_cast<std::int32_t>(d.column_info.size() - 1);
    describe_column(build.settings->hf, field.type_letter, length, decimals, &info);
}

// Adds the occurrences of one field line; false when one does not fit.
bool add_field(Build& build, const FieldLine& line, int column, int occurrences) {
    TableDescriptor& d = *build.descriptor;
    const int flags = build.settings->flags;
    const std::string name = upper_case(line.name);
    const bool maint = (flags & kUseMaint) != 0 && name == kMaint;
    // Holds the number of the line's first column, and is set only when the caller's flags ask for
    // the maintenance column.
    if (maint) d.maintenance_column = column;
    if (name.starts_with(build.table) &&
        std::string_view(name).substr(build.table.size()).starts_with(kFlagSuffix)) {
        // Replaces the profile number that build_descriptor put here. For table CUST a field
        // CUSTFLAG matches, and so does a longer name such as CUSTFLAG2; the last match wins.
        // row_in_table uses the value as a byte position counted from 1.
        d.active_flag_position = column;
    }
    const int storage = storage_length(line);
    const int profiles = profile_count(*build.entry);
    for (int i = 0; i < occurrences; ++i) {
        FieldEntry field;
        lay_out(line, name, i, occurrences, &field);
        field.column_number = column + i;
        field.decimals = line.decimals;
        field.type_letter = line.type;
        // Columns 1 up to the number of profiles are the profile flags, hidden from the host
        // unless the settings show them. With 3 profiles, columns 1 to 3 are hidden.
        const bool flag_column =
            field.column_number <= profiles && (flags & kVisibleProfileFlags) == 0;
        // A hidden field stays in columns, so numbers and name lookups still cover it, but it gets
        // no column info and no host number.
        field.hidden = maint || flag_column;
        if (field.name.size() > kMaxNameLength ||
            field.offset + field.storage_length > d.record_length) {
            return false;
        }
        if (!field.hidden) {
            add_column_info(build, field, line.length, line.decimals);
            // The size before the push is the index the field is about to get, so this must come
            // before the push_back below. The column info must also be built before the field is
            // moved away.
            d.host_fields.push_back(static_cast<int>(d.columns.size()));
        }
        d.columns.push_back(std::move(field));
    }
    return true;
}

bool read_definition_file(Build& build, int column_total) {
    TableDescriptor& d = *build.descriptor;
    const std::string path = definition_file_path(*build.entry);
    // Taken before the file is opened, so a change made during the read is not covered up by a
    // newer stored time.
    d.definition_file_time = file_time(path);
    TextLines lines;
    if (open_lines(path, &lines) != 0) return false;
    TextLine line;
    for (int header = 1; header <= kHeaderLines; ++header) {
        if (!next_line(lines, &line) || line.unterminated) return false;
        // A record length of 0 is refused here, because no field could fit in such a record.
        if (header == 2 &&
            (!parse_number(trimmed(line.text), &d.record_length) || d.record_length == 0)) {
            return false;
        }
    }
    bool toggle = false;
    // column_total may come from an earlier count kept in the entry, so the file can end sooner.
    // That ends the loop without an error and leaves fewer columns than column_total.
    for (int column = 1; column <= column_total;) {
        if (!next_line(lines, &line) || line.unterminated) break;
        FieldLine field;
        if (!parse_field_line(line.text, &field)) return false;
        const int occurrences = columns_of(field.occurs, &toggle);
        if (!add_field(build, field, column, occurrences)) return false;
        // Moves on by the columns the line stood for, not by one, so numbers match the sum made in
        // column_count.
        column += occurrences;
    }
    return true;
}

int key_part_count(std::string_view record) {
    // Capping the start at the record's size makes a short record give an empty text and a count
    // of 0, where substr would throw.
    std::string_view digits = record.substr(std::min(record.size(), kKeyPartCountAt));
    digits = digits.substr(0, kKeyPartCountWidth);
    while (digits.starts_with(' ')) digits.remove_prefix(1);
    int count = 0;
    for (char c : digits) {
        // Reading stops at the first character that is not a digit: " 3" gives 3, "4 " gives 4 and
        // blanks give 0. Two characters limit the count to 99.
        if (c < '0' || c > '9') break;
        count = count * 10 + (c - '0');
    }
    return count;
}

// An O record: the column name up to the last space before the trailer, and
// the trailer's direction letter.
KeyPart key_part(std::string_view record, int profile, const ColumnIndex& columns) {
    KeyPart part;
    part.profile_number = profile;
    // For "OACCOUNT  F1", 12 characters long, the trailer starts at 10, the name part is "ACCOUNT
    // " and the lookup uses "ACCOUNT". The letter F at 10 becomes direction A.
    const std::size_t trailer = record.size() >= 3 ? record.size() - 2 : 1;
    if (record.size() >= 2) {
        const char letter = record[record.size() - 2];
        part.direction = letter == 'F' ? 'A' : letter == 'T' ? 'D' : 0;
    }
    std::string_view name = record.substr(1, trailer - 1);
    // Text after the last space is cut off as well; a name part without a space is taken whole.
    const std::size_t space = name.rfind(' ');
    if (space != std::string_view::npos) {
        name = name.substr(0, space);
        while (name.ends_with(' ')) name.remove_suffix(1);
    }
    auto at = columns.find(std::string(name));
    // An unknown name keeps column number 0, and the part still takes up its slot.
    if (at != columns.end()) part.column_number = at->second.first;
    return part;
}

bool read_profile_file(Build& build, const ColumnIndex& columns) {
    TableDescriptor& d = *build.descriptor;
    const std::string path = profile_file_path(*build.entry);
    d.profile_file_time = file_time(path);
    TextLines lines;
    if (open_lines(path, &lines) != 0) return false;
    int profile = 0;
    int slots_left = 0;
    // The table's own parts are remembered as a position and a count, since the resize for a later
    // P record would make iterators invalid.
    std::size_t own_first = 0;
    std::size_t own_count = 0;
    bool own_found = false;
    TextLine line;
    while (next_line(lines, &line)) {
        const std::string_view record = line.text;
        // Skips the same records as read_profiles in lincdb.cpp, so the P records get the same
        // numbers in both.
        if (line.unterminated || record.empty()) continue;
        if (record[0] == 'P') {
            ++profile;
            slots_left = key_part_count(record);
            std::string_view name = record.substr(kProfileNameAt, kProfileNameWidth);
            name = name.substr(0, name.find(' '));
            // A later P record of the same name replaces the earlier one, which agrees with the
            // last match that find_table returns.
            if (upper_case(name) == build.table) {
                own_found = true;
                own_first = d.all_key_parts.size();
                own_count = static_cast<std::size_t>(slots_left);
                d.profile_kind = record.size() > kDuplicatesAt ? record[kDuplicatesAt] : 0;
            }
            // Room for the announced parts is made at once, filled with column 0 and no direction.
            // Parts for which no O record follows keep these values.
            d.all_key_parts.resize(d.all_key_parts.size() + slots_left, KeyPart{profile, 0, 0});
        } else if (record[0] == 'O' && slots_left > 0) {
            // The open slots are the last slots_left ones. With 8 slots and 3 still open, the next
            // O records fill 5, 6 and 7; O records beyond the announced count are ignored.
            d.all_key_parts[d.all_key_parts.size() - slots_left] =
                key_part(record, profile, columns);
            --slots_left;
        }
    }
    if (own_found) {
        const auto first = d.all_key_parts.begin() + static_cast<std::ptrdiff_t>(own_first);
        d.current_key_parts.assign(first, first + static_cast<std::ptrdiff_t>(own_count));
    }
    return true;
}

void add_rowid(Build& build, int column_total) {
    TableDescriptor& d = *build.descriptor;
    FieldEntry rowid;
    rowid.name = std::string(kRowid);
    // Numbered after the counted columns, not after those actually read, so a short definition
    // file leaves a gap in front of ROWID.
    rowid.column_number = column_total + 1;
    rowid.storage_length = kRowidLength;
    rowid.offset = -1;
    rowid.type_letter = 'N';
    // Nine digits without decimals make describe_column choose INTEGER, while the storage length
    // stays at kRowidLength.
    add_column_info(build, rowid, kRowidDigits, 0);
    d.host_fields.push_back(static_cast<int>(d.columns.size()));
    d.columns.push_back(std::move(rowid));
    d.rowid_column = column_total + 1;
    // Must come after add_column_info so that ROWID is counted too.
    d.host_column_count = static_cast<int>(d.column_info.size());
}

}  // namespace

std::string sql_column_name(std::string_view name) {
    std::string column = upper_case(name);
    // "A.B" becomes "A_B", and a field already named "A_B" gives the same host name.
    std::replace(column.begin(), column.end(), '.', '_');
    return column;
}

int column_count(IspecEntry& entry) {
    // A failure leaves the entry as it was, so the next call reads the file again.
    if (entry.column_count >= 0) return entry.column_count;
    TextLines lines;
    if (open_lines(definition_file_path(entry), &lines) != 0) return -1;
    int total = 0;
    int line_number = 0;
    int record_length = 0;
    bool toggle = false;
    TextLine line;
    while (next_line(lines, &line) && !line.unterminated) {
        ++line_number;
        if (line_number == 2 && !parse_number(trimmed(line.text), &record_length)) return -1;
        int occurs = 0;
        if (line_number > kHeaderLines) {
            std::string_view fields[kFieldCount];
            occurs = occurs_of(split_fields(line.text, fields), fields);
            if (occurs < 0) return -1;
        }
        // Header lines pass through with an occurs of 0, add one each and leave the toggle clear.
        // Three headers, a plain line and two lines with count 4 add up to 3 + 1 + 1 + 4 = 9,
        // which is 6 columns.
        total += columns_of(occurs, &toggle);
        // Every column takes at least one byte of the record.
        if (total - kHeaderLines > record_length) return -1;
    }
    // A file of fewer than three lines would give a negative number and counts as having no
    // columns.
    entry.column_count = std::max(0, total - kHeaderLines);
    return entry.column_count;
}

int build_descriptor(const LoadSettings& settings, std::string_view catalog,
                     std::string_view table_name, const std::shared_ptr<IspecEntry>& entry,
                     int profile, std::unique_ptr<TableDescriptor>* out) {
    const int column_total = column_count(*entry);
    if (column_total < 0) return 3;
    auto descriptor = std::make_unique<TableDescriptor>();
    descriptor->ispec = entry;
    descriptor->profile_number = profile;
    // Flag bytes lie in profile order, so the profile number is the default position until
    // add_field finds a flag field named after the table.
    descriptor->active_flag_position = profile;
    descriptor->first_visible_column =
        (settings.flags & kVisibleProfileFlags) != 0 ? 1 : profile_count(*entry) + 1;
    Build build{&settings, catalog, upper_case(table_name), entry.get(), descriptor.get()};
    if (!read_definition_file(build, column_total)) return 3;
    // Built before ROWID is added, so a key part or condition that names ROWID does not resolve to
    // the added column.
    const ColumnIndex columns = index_columns(descriptor->columns);
    // This changes the entry even when the profile file then fails; *out is left alone in that
    // case.
    resolve_conditions(*entry, columns);
    if (!read_profile_file(build, columns)) return 3;
    add_rowid(build, column_total);
    *out = std::move(descriptor);
    return 0;
}

const FieldEntry* host_field(const TableDescriptor& table, int n) {
    if (n < 1 || static_cast<std::size_t>(n) > table.host_fields.size()) return nullptr;
    const auto index = static_cast<std::size_t>(table.host_fields[static_cast<std::size_t>(n - 1)]);
    // The pointer goes into table.columns and ends with the descriptor or with a change to that
    // vector.
    return index < table.columns.size() ? &table.columns[index] : nullptr;
}

const FieldEntry* column_field(const TableDescriptor& table, int c) {
    // Columns are in column-number order from 1; a definition file shorter
    // than its count leaves a gap before ROWID.
    if (c >= 1 && static_cast<std::size_t>(c) <= table.columns.size() &&
        table.columns[static_cast<std::size_t>(c - 1)].column_number == c) {
        return &table.columns[static_cast<std::size_t>(c - 1)];
    }
    // Reached for ROWID behind a gap: with 10 counted columns and 7 read, it has number 11 but
    // sits at index 7.
    for (const FieldEntry& field : table.columns) {
        if (field.column_number == c) return &field;
    }
    return nullptr;
}

bool row_in_table(const TableDescriptor& table, std::string_view record) {
    // A position of 0 wraps to a huge index here, and the checks below turn it down before the
    // record is read.
    const auto at = static_cast<std::size_t>(table.active_flag_position - 1);
    return table.active_flag_position >= 1 && at < record.size() && record[at] == 'Y';
}

void describe_column(SqiHostFunction hf, char type_letter, int length, int decimals,
                     SqiColumnInfo* info) {
    std::int32_t sql_type = 0;
    if (is_numeric_type(type_letter)) {
        // Decimals or ten and more digits need NUMERIC; nine digits without decimals is the widest
        // INTEGER.
        sql_type = decimals > 0 || length >= 10 ? SQI_TYPE_NUMERIC : SQI_TYPE_INTEGER;
    } else if (type_letter == 'A' || type_letter == 'K') {
        sql_type = length < 255 ? SQI_TYPE_CHAR : SQI_TYPE_LONG_VARCHAR;
    } else if (type_letter == 'D') {
        sql_type = SQI_TYPE_TIMESTAMP;
    } else {
        // Any other letter leaves the record untouched and does not call the host.
        return;
    }
    SqiSetType request{info->type_head, sql_type};
    // Must run before the assignments below, which replace part of what the host fills in. INTEGER
    // and TIMESTAMP keep the host's values.
    if (hf != nullptr) hf(SQI_REQ_SET_TYPE, &request);

    if (sql_type == SQI_TYPE_NUMERIC) {
        info->precision = length;
        info->column_size = length;
        info->octet_length = length;
        info->scale = decimals;
        info->numeric_zero = 0;
        info->display_size = length + 2;
    } else if (type_letter == 'A') {
        info->column_size = length;
        info->display_size = length;
        info->octet_length = length;
    } else if (type_letter == 'K') {
        // One more than the field's length in all three sizes: length 8 gives 9.
        info->column_size = length + 1;
        info->display_size = length + 1;
        info->octet_length = length + 1;
        info->k_zero = 0;
    }
}

int read_field_layout(std::string_view path, int* record_length, std::vector<FieldEntry>* fields) {
    TextLines lines;
    if (open_lines(path, &lines) != 0) return 3;
    TextLine line;
    for (int header = 1; header <= kHeaderLines; ++header) {
        if (!next_line(lines, &line) || line.unterminated) return 3;
        if (header == 2 && !parse_number(trimmed(line.text), record_length)) return 3;
    }
    // Cleared after the header has been accepted, so a bad header leaves the caller's list alone.
    // A bad field line later leaves the fields read before it in the list.
    fields->clear();
    bool toggle = false;
    // Reads on to an empty line or the end of the file, with no column count to limit it.
    while (next_line(lines, &line) && !line.text.empty()) {
        FieldLine field;
        if (!parse_field_line(line.text, &field)) return 3;
        const int occurrences = columns_of(field.occurs, &toggle);
        for (int i = 0; i < occurrences; ++i) {
            // Column numbers keep their default of 0 here, and offsets are not checked against the
            // record length.
            lay_out(field, upper_case(field.name), i, occurrences, &fields->emplace_back());
            fields->back().type_letter = field.type;
            fields->back().decimals = field.decimals;
        }
    }
    return 0;
}

}  // namespace dictionary
