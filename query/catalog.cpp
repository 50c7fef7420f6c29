/*
 * Serves the catalog lists (tables, columns, statistics, special columns) from the connection's
 * Ispec entries and their profiles. An opening call such as tables() or columns() sets the
 * iterator's kind and start position, and make_result gives it a descriptor and buffers;
 * next_catalog_row then formats one row per call into vdi->work, or returns false when the list
 * has ended. Between rows the position is kept in the SqiIterator, so an opening call must come
 * first. Rows are fixed-width text: the widths in the printf formats must match the offsets in the
 * ResultSet tables, and NULs are written in afterwards to end padded names.
 */
#include "query/catalog.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/cache.h"
#include "dictionary/dfn.h"
#include "dictionary/lincdb.h"
#include "dictionary/textlines.h"
#include "frame/trace.h"
#include "query/iterator.h"

namespace query {
namespace {

namespace trace = frame::trace;
using dictionary::FieldEntry;
using dictionary::IspecEntry;
using dictionary::TableDescriptor;

constexpr std::int32_t kNullTerminated = SQI_NTS;
// Must stay equal to the length of the name columns in the result sets and to the %-30s in the row
// formats; a longer name would push the fields behind it off their offsets.
constexpr std::size_t kNameWidth = 30;

struct ResultColumn {
    const char* name;
    // Byte position in the formatted row, counted from the flag at 0.
    int offset;
    // A length of 0 takes no room in the row, so the next column starts at the same offset: in
    // kColumns REMARKS, COLUMN_DEF and SQL_DATA_TYPE are all at 126.
    int length;
    // In the three constant sets below, the columns of length 0 are exactly those with rule 1.
    char null_rule;
};

struct ResultSet {
    int record_length;
    int row_size;
    std::vector<ResultColumn> columns;
};

// The fields add up to 1 + 30 + 30 + 5 = 66 bytes; the row size of 67 leaves room for the NUL that
// snprintf puts after "TABLE".
const ResultSet kTables{66,
                        67,
                        {{"FLAG", 0, 1, 0},
                         {"TABLE_CAT", 1, 0, 1},
                         {"TABLE_SCHEM", 1, 30, 0},
                         {"TABLE_NAME", 31, 30, 0},
                         {"TABLE_TYPE", 61, 5, 0},
                         {"REMARKS", 66, 0, 1}}};

// Both formats in format_column_row write this layout, so a changed offset or length here needs
// the same change there. Example: DATA_TYPE at 91 follows the flag and three names, 1 + 3 * 30.
const ResultSet kColumns{141,
                         144,
                         {{"FLAG", 0, 1, 0},
                          {"TABLE_CAT", 1, 0, 1},
                          {"TABLE_SCHEM", 1, 30, 0},
                          {"TABLE_NAME", 31, 30, 0},
                          {"COLUMN_NAME", 61, 30, 0},
                          {"DATA_TYPE", 91, 2, 0},
                          {"TYPE_NAME", 93, 20, 0},
                          {"COLUMN_SIZE", 113, 4, 0},
                          {"BUFFER_LENGTH", 117, 4, 2},
                          {"DECIMAL_DIGITS", 121, 2, 2},
                          {"NUM_PREC_RADIX", 123, 2, 2},
                          {"NULLABLE", 125, 1, 0},
                          {"REMARKS", 126, 0, 1},
                          {"COLUMN_DEF", 126, 0, 1},
                          {"SQL_DATA_TYPE", 126, 2, 0},
                          {"SQL_DATETIME_SUB", 128, 2, 2},
                          {"CHAR_OCTET_LENGTH", 130, 4, 2},
                          {"ORDINAL_POSITION", 134, 3, 0},
                          {"IS_NULLABLE", 137, 3, 0},
                          {"SS_DATA_TYPE", 140, 0, 1}}};

// Two formats in next_statistics_row depend on these offsets, and the one for the ROWID row has
// its padding typed out as literal blanks.
const ResultSet kStatistics{132,
                            134,
                            {{"FLAG", 0, 1, 0},
                             {"TABLE_CAT", 1, 0, 1},
                             {"TABLE_SCHEM", 1, 30, 0},
                             {"TABLE_NAME", 31, 30, 0},
                             {"NON_UNIQUE", 61, 3, 0},
                             {"INDEX_QUALIFIER", 64, 0, 1},
                             {"INDEX_NAME", 64, 30, 0},
                             {"TYPE", 94, 3, 0},
                             {"ORDINAL_POSITION", 97, 3, 0},
                             {"COLUMN_NAME", 100, 30, 0},
                             {"ASC_OR_DESC", 130, 1, 2},
                             {"CARDINALITY", 131, 0, 1},
                             {"PAGES", 131, 0, 1},
                             {"FILTER_CONDITION", 131, 0, 1}}};

// Only the null rule of SCOPE depends on the identifier type: 1 for type 2, otherwise 0. The
// lengths add up to 75, the layout that next_special_row writes.
ResultSet special_set(std::int32_t identifier_type) {
    const char scope_rule = identifier_type == 2 ? 1 : 0;
    return {75,
            77,
            {{"FLAG", 0, 1, 0},
             {"SCOPE", 1, 4, scope_rule},
             {"COLUMN_NAME", 5, 30, 0},
             {"DATA_TYPE", 35, 4, 0},
             {"TYPE_NAME", 39, 20, 0},
             {"COLUMN_SIZE", 59, 4, 0},
             {"BUFFER_LENGTH", 63, 4, 0},
             {"DECIMAL_DIGITS", 67, 4, 2},
             {"PSEUDO_COLUMN", 71, 4, 0}}};
}

// Gives the iterator a result descriptor for the result set, a row buffer of
// the set's size and a work buffer for the fetch.
void make_result(SqiIterator* vdi, const ResultSet& set, std::shared_ptr<IspecEntry> entry) {
    // Nothing here keeps a reference to the set, so a temporary such as the one from special_set
    // may be passed.
    auto result = std::make_unique<TableDescriptor>();
    result->ispec = std::move(entry);
    result->record_length = set.record_length;
    result->active_flag_position = 1;
    result->first_visible_column = 2;
    result->isfd = -1;
    result->rowid_column = -1;
    for (std::size_t i = 0; i < set.columns.size(); ++i) {
        const ResultColumn& column = set.columns[i];
        FieldEntry field;
        field.name = column.name;
        // Column numbers count from 1 while host_fields below holds indexes from 0, so TABLE_CAT
        // is column 2 and host field 1.
        field.column_number = static_cast<int>(i) + 1;
        field.storage_length = column.length;
        field.offset = column.offset;
        field.null_rule = column.null_rule;
        result->columns.push_back(std::move(field));
        // Index 0 is the FLAG byte, which belongs to the row's own bookkeeping and is kept out of
        // the host's fields.
        if (i > 0) result->host_fields.push_back(static_cast<int>(i));
    }
    // The raw pointer is taken before the move; it stays valid because moving the unique_ptr does
    // not move the descriptor. vdi->table is thus owned by vdi->result.
    vdi->table = result.get();
    vdi->result = std::move(result);
    vdi->row.assign(static_cast<std::size_t>(set.row_size), '\0');
    // format_row takes its limit from this size, so the buffer must be filled here before a row is
    // formatted.
    vdi->work.assign(8192, '\0');
}

// An argument string: absent when null or of length 0, to its NUL with
// length -3, else of the given length.
std::string_view argument(const char* text, std::int32_t length) {
    if (text == nullptr || length == 0) return {};
    if (length == kNullTerminated) return text;
    // Negative lengths other than the null-terminated marker count as absent.
    if (length < 0) return {};
    // The text ends at a NUL even inside the given length: "ABC", a NUL and two more bytes with
    // length 6 give "ABC". The view points into the caller's buffer, so anything kept beyond the
    // call must be copied.
    return {text, strnlen(text, static_cast<std::size_t>(length))};
}

void trace_argument(const SqiIterator* vdi, const char* name, const char* label, const char* text,
                    std::int32_t length) {
    trace::text_argument(report_of(vdi), name, label, text);
    trace::line(report_of(vdi), trace::kEntry, "%s %s_length = %d\n", name, label, length);
}

// Writes a NUL at the first space of the field [from, from + width).
void cut_at_space(char* row, int from, int width) {
    // The search stops at the field's width. A name that fills all 30 bytes has no space in it and
    // gets no NUL, since one behind it would overwrite the next field.
    char* field = row + from;
    char* space = static_cast<char*>(std::memchr(field, ' ', static_cast<std::size_t>(width)));
    if (space != nullptr) *space = '\0';
}

// A name for a fixed-width field: printf's %-30s pads but never cuts.
std::string name30(std::string_view name) {
    return std::string(name.substr(0, kNameWidth));
}

std::string first_word(std::string_view name) {
    return std::string(name.substr(0, name.find(' ')));
}

// Overwrites the previous row in place without resizing the buffer, so pointers into vdi->work
// stay valid. The c_str() results passed by the callers come from temporaries that live until this
// call has returned.
template <typename... Args>
void format_row(SqiIterator* vdi, const char* format, Args... args) {
    std::snprintf(vdi->work.data(), vdi->work.size(), format, args...);
}

// --- tables list -------------------------------------------------------

// The tables and views of an Ispec's profile file that the connection's
// profile visibility lets through, in file order. A file that cannot be read
// lists nothing.
std::vector<ListedTable> listed_tables(const IspecEntry& entry, int visibility) {
    struct Profile {
        std::string name;
        std::string padded;  // columns 2 to 10 of its P line
        bool conditional = false;
    };
    std::vector<Profile> profiles;
    dictionary::TextLines lines;
    if (dictionary::open_lines(dictionary::profile_file_path(entry), &lines) != 0) return {};
    dictionary::TextLine line;
    while (dictionary::next_line(lines, &line)) {
        const std::string_view record = line.text;
        if (record.starts_with('P')) {
            // The name takes up to 10 bytes while the padded key below takes 9. Names that differ
            // only in their tenth byte therefore share a key.
            std::string_view name = record.substr(1, 10);
            while (name.ends_with(' ')) name.remove_suffix(1);
            std::string padded(record.substr(1, 9));
            padded.resize(9, ' ');
            profiles.push_back({std::string(name), padded, false});
        } else if (record.starts_with('C') && !profiles.empty()) {
            // A C line marks the latest P line before it; one that comes before the first P line
            // is ignored.
            profiles.back().conditional = true;
        }
    }
    std::vector<ListedTable> listed;
    for (const Profile& profile : profiles) {
        // An entry's position is that of the first P line that starts like it.
        std::string key = profile.name.substr(0, 9);
        // Padding makes the key comparable with the stored 9 bytes, as trailing blanks were
        // stripped from the name. The search below always ends inside the list, because an entry
        // matches its own key at the latest.
        key.resize(9, ' ');
        std::size_t position = 0;
        while (position < profiles.size() && profiles[position].padded != key) ++position;
        // Position rather than loop index decides: with P lines CUSTOMER01 and CUSTOMER02 at the
        // top, both have the key "CUSTOMER0" and so position 0, and both count as first.
        const bool first = position == 0;
        bool shown = true;
        if (visibility == dictionary::kVisibleIspec) {
            shown = first;
        } else if (visibility == dictionary::kVisibleNonConditional) {
            shown = !profile.conditional;
        } else if (visibility == dictionary::kVisibleConditional) {
            shown = first || profile.conditional;
        }
        // An entry is a table only if it is first and not conditional; the others are listed as
        // views. A visibility that matches none of the three tests above leaves everything shown.
        if (shown)
            listed.push_back(
                {dictionary::upper_case(profile.name), !(first && !profile.conditional)});
        if (visibility == dictionary::kVisibleIspec) break;
    }
    return listed;
}

// Here ispec_index is the entry whose tables are in vdi->listed, which tables() has filled for
// entry 0. In the all-columns list it is the next entry to take instead.
bool next_table_row(SqiIterator* vdi) {
    const int visibility = vdi->connection->profile_visibility;
    // A loop and not a single step, since an entry may list nothing, for instance when its profile
    // file cannot be read.
    while (vdi->listed_index >= vdi->listed.size()) {
        if (vdi->ispec_index + 1 >= vdi->ispecs.size()) return false;
        ++vdi->ispec_index;
        // The schema name below is read through table->ispec, so it has to move along with the
        // list.
        vdi->table->ispec = vdi->ispecs[vdi->ispec_index];
        vdi->listed = listed_tables(*vdi->table->ispec, visibility);
        vdi->listed_index = 0;
    }
    const ListedTable& listed = vdi->listed[vdi->listed_index++];
    format_row(vdi, listed.view ? "Y%-30s%-30sVIEW" : "Y%-30s%-30sTABLE",
               name30(vdi->table->ispec->database_name).c_str(), name30(listed.name).c_str());
    cut_at_space(vdi->work.data(), 1, 30);
    cut_at_space(vdi->work.data(), 31, 30);
    return true;
}

// --- columns lists ---------------------------------------------------------

struct TypeColumns {
    int data_type;
    const char* type_name;
    int column_size;
    int buffer_length;
    int decimal_digits;
    int radix;
    int datetime_sub;
};

// The type columns of a field; false for a type the list ends at.
bool type_columns(const FieldEntry& field, TypeColumns* out) {
    // ROWID is recognised by its name, whatever its type letter. For numbers, a length of 9
    // without decimals holds at most 999,999,999 and becomes a 4-byte INTEGER; length 10, or
    // length 8 with 2 decimals, becomes NUMERIC with the field's own length and decimals.
    const int length = field.storage_length;
    switch (field.name == "ROWID" ? 'R' : field.type_letter) {
        case 'R':
            *out = {4, "INTEGER AUTONUMBER", 10, 4, 0, 0, 0};
            return true;
        case '+':
        case '-':
        case 'C':
        case 'S':
        case 'N':
            *out = field.decimals == 0 && length < 10
                       ? TypeColumns{4, "INTEGER", 10, 4, 0, 10, 0}
                       : TypeColumns{2, "NUMERIC", length, length, field.decimals, 10, 0};
            return true;
        case 'A':
        case 'K':
            *out = length >= 255 ? TypeColumns{-1, "LONG VARCHAR", length, length, 0, 0, 0}
                                 : TypeColumns{1, "CHARACTER", length, length, 0, 0, 0};
            return true;
        case 'D':
            *out = {11, "TIMESTAMP", 23, 16, 0, 0, 3};
            return true;
        default:
            return false;
    }
}

// The table a columns list is at: its name, loaded for one step.
struct LoadedTable {
    // Must outlive this object, because the destructor hands the table back to this connection's
    // cache. Do not copy a LoadedTable: each copy would give the same table back.
    dictionary::ConnectionState* connection;
    TableDescriptor* table = nullptr;
    ~LoadedTable() { dictionary::give_back(connection->cache, &table); }
};

// The next column of the iterator's current table to list; nullptr when the
// table has no more.
const FieldEntry* next_column(SqiIterator* vdi, const TableDescriptor& table) {
    const bool maint_hidden = (vdi->connection->flags & dictionary::kUseMaint) != 0;
    for (;;) {
        // The sum is the number of the last column passed. With column 2 hidden and column 1
        // listed, it is 1; the search finds 2, hidden_skipped becomes 1, and the next search
        // starts after 2 and returns column 3. This relies on columns standing in ascending order,
        // numbered without gaps.
        const int after = vdi->column_counter + vdi->hidden_skipped;
        const auto found =
            std::find_if(table.columns.begin(), table.columns.end(),
                         [&](const FieldEntry& f) { return f.column_number > after; });
        if (found == table.columns.end()) return nullptr;
        if (found->hidden) {
            // Hidden columns go into their own counter so that they do not use up an ordinal: in
            // the example above, column 3 gets ordinal 2.
            vdi->hidden_skipped += found->column_number - after;
            continue;
        }
        if (maint_hidden && found->name == "MAINT") {
            // Unlike a hidden column, a skipped MAINT advances column_counter, so the ordinals of
            // the columns after it stay as they would be with MAINT listed.
            ++vdi->column_counter;
            continue;
        }
        return &*found;
    }
}

// Returns false, with no row written, for a type that type_columns does not know. The caller then
// ends the table there, even if further columns follow.
bool format_column_row(SqiIterator* vdi, const FieldEntry& field, bool all_tables) {
    TypeColumns t;
    if (!type_columns(field, &t)) return false;
    std::string name = field.name;
    std::replace(name.begin(), name.end(), '.', '_');
    // The caller raises column_counter only after a row was written, so the first column gets
    // ordinal 1.
    const int ordinal = vdi->column_counter + 1;
    const std::string schema = name30(vdi->entry->database_name);
    const std::string table = name30(vdi->table_name);
    // Both formats fill the same offsets and differ only in nullability: the list of all tables
    // always says 0 and NO, the list of one table works it out for each field.
    if (all_tables) {
        format_row(vdi, "Y%-30s%-30s%-30s%02d%-20s%04d%04d%02d%02d0%02d%02d%04d%03dNO",
                   schema.c_str(), table.c_str(), name30(name).c_str(), t.data_type, t.type_name,
                   t.column_size, t.buffer_length, t.decimal_digits, t.radix, t.data_type,
                   t.datetime_sub, t.column_size, ordinal);
    } else {
        // CHARACTER, type 1, is nullable, but LONG VARCHAR, type -1, is not, so a text field of
        // 255 or more gets 0 and NO.
        const bool nullable = t.data_type == 1 || t.data_type == 12;
        format_row(vdi, "Y%-30s%-30s%-30s%02d%-20s%04d%04d%02d%02d%1d%02d%02d%04d%03d%s",
                   schema.c_str(), table.c_str(), name30(name).c_str(), t.data_type, t.type_name,
                   t.column_size, t.buffer_length, t.decimal_digits, t.radix, nullable ? 1 : 0,
                   t.data_type, t.datetime_sub, t.column_size, ordinal, nullable ? "YES" : "NO");
    }
    char* row = vdi->work.data();
    cut_at_space(row, 1, 30);
    cut_at_space(row, 31, 30);
    cut_at_space(row, 61, 30);
    // Cuts the type name after 7 bytes in the list of all tables. INTEGER and NUMERIC have 7
    // anyway, so the effect shows on a ROWID: "INTEGER AUTONUMBER" in the list of one table,
    // "INTEGER" in that of all tables.
    const bool short_name =
        all_tables && (t.data_type == 2 || t.data_type == 4 || t.data_type == 12);
    row[93 + (short_name ? 7 : std::strlen(t.type_name))] = '\0';
    return true;
}

// The next profile of the iterator's entry that the connection lets the
// host see, as the current table of a columns-of-all-tables list.
bool next_visible_table(SqiIterator* vdi) {
    const dictionary::ConnectionState& connection = *vdi->connection;
    for (;;) {
        // The entry is null on the first call of an all-columns list, so control falls through to
        // take ispecs[0]. An entry without profiles is passed over in the same way.
        if (vdi->entry != nullptr &&
            vdi->profile_counter < dictionary::profile_count(*vdi->entry)) {
            const std::string name = first_word(
                vdi->entry->profile_names[static_cast<std::size_t>(vdi->profile_counter++)]);
            const dictionary::TableMatch match =
                dictionary::find_table(connection.databases, vdi->entry->database_name, name,
                                       connection.profile_visibility);
            // The counter was already raised above, so it is now the 1-based number of this
            // profile, which match.profile is compared with. A name that does not resolve to this
            // very entry and profile is left out, so a name that occurs twice in an entry is
            // listed at most once.
            if (match.entry != vdi->entry || match.profile != vdi->profile_counter) continue;
            vdi->table_name = name;
            // Both counters describe a position within one table and must restart together, or
            // next_column would skip the first columns of the new one.
            vdi->column_counter = 0;
            vdi->hidden_skipped = 0;
            return true;
        }
        if (vdi->ispec_index >= vdi->ispecs.size()) return false;
        vdi->entry = vdi->ispecs[vdi->ispec_index++];
        vdi->profile_counter = 0;
    }
}

bool next_column_row(SqiIterator* vdi) {
    const bool all_tables = vdi->kind == kAllColumnsList;
    for (;;) {
        // An empty table_name means that no table is in progress. The list of one table never
        // clears its name, so only the list of all tables moves on from here.
        if (vdi->table_name.empty() && !(all_tables && next_visible_table(vdi))) return false;
        // Held for one pass only: the table goes back to the cache on return and before the next
        // one is loaded. No column pointer survives between rows, which is why the position is
        // kept as counts.
        LoadedTable loaded{vdi->connection.get()};
        const FieldEntry* field = nullptr;
        // A table that fails to load is treated like one with no more columns: the list of one
        // table ends, the list of all tables goes on to the next.
        if (dictionary::find_or_load(vdi->connection.get(), {}, vdi->entry->database_name,
                                     vdi->table_name, &loaded.table) == 0) {
            field = next_column(vdi, *loaded.table);
        }
        if (field != nullptr && format_column_row(vdi, *field, all_tables)) {
            ++vdi->column_counter;
            return true;
        }
        if (!all_tables) return false;
        vdi->table_name.clear();
    }
}

// --- statistics list ---------------------------------------------------------

bool load_profile(SqiIterator* vdi) {
    const std::string name =
        first_word(vdi->entry->profile_names[static_cast<std::size_t>(vdi->profile_counter - 1)]);
    dictionary::find_or_load(vdi->connection.get(), {}, vdi->entry->database_name, name,
                             &vdi->profile);
    vdi->part_counter = 0;
    vdi->rows_in_group = 0;
    // The first profile always counts as unique; a later one is non-unique only when its kind is
    // 'T'.
    vdi->non_unique =
        vdi->profile_counter > 1 && vdi->profile != nullptr && vdi->profile->profile_kind == 'T';
    return vdi->profile != nullptr;
}

// Gives the ROWID row first, then one row for each listed key part, profile by profile. Key parts
// are left out if their column is not found, or if the profile is non-unique and vdi->unique is 0.
bool next_statistics_row(SqiIterator* vdi) {
    const std::string schema = name30(vdi->entry->database_name);
    const std::string table = name30(vdi->table_name);
    char* row = vdi->work.data();
    if (vdi->statistics_step == kStepRowid) {
        format_row(vdi,
                   "Y%-30s%-30s%03dROWID-INDEX                   %03d%03dROWID                 "
                   "        A",
                   schema.c_str(), table.c_str(), 0, 1, 1);
        vdi->statistics_step = kStepKeyParts;
        vdi->rowid_row_given = true;
        vdi->rows_in_group = -1;  // the row check counts this row
    } else {
        for (;;) {
            if (vdi->statistics_step != kStepKeyParts) return false;
            const TableDescriptor* profile = vdi->profile;
            // One branch is a temporary, so the result is a copy of the key parts that the
            // reference keeps alive for this pass. The reference to a part taken below must not be
            // used beyond it.
            const auto& parts = profile != nullptr ? profile->current_key_parts
                                                   : std::vector<dictionary::KeyPart>();
            if (vdi->part_counter >= static_cast<int>(parts.size())) {
                // The counter is 1-based, so the last profile is still valid when it equals
                // profile_count.
                if (++vdi->profile_counter > dictionary::profile_count(*vdi->entry)) {
                    vdi->statistics_step = kStepDone;
                    return false;
                }
                // The old profile must go back before load_profile writes a new pointer over it,
                // or its hold on the cache entry would be lost.
                dictionary::give_back(vdi->connection->cache, &vdi->profile);
                load_profile(vdi);
                continue;
            }
            const dictionary::KeyPart& part = parts[static_cast<std::size_t>(vdi->part_counter++)];
            const FieldEntry* field = dictionary::column_field(*profile, part.column_number);
            if (field == nullptr || (vdi->unique == 0 && vdi->non_unique)) continue;
            const std::string index = first_word(
                vdi->entry->profile_names[static_cast<std::size_t>(vdi->profile_counter - 1)]);
            // The ordinal restarts with each profile because load_profile sets rows_in_group to 0.
            // After the ROWID row it goes from -1 to 0 when that row is counted, so the first key
            // part still gets ordinal 1.
            format_row(vdi, "Y%-30s%-30s%03d%-30s%03d%03d%-30s%c", schema.c_str(), table.c_str(),
                       vdi->non_unique ? 1 : 0, name30(index).c_str(), 3, vdi->rows_in_group + 1,
                       name30(field->name).c_str(), part.direction);
            break;
        }
    }
    cut_at_space(row, 1, 30);
    cut_at_space(row, 31, 30);
    cut_at_space(row, 64, 30);
    cut_at_space(row, 100, 30);
    return true;
}

// --- special columns list --------------------------------------------------

bool next_special_row(SqiIterator* vdi) {
    // The list has a single row. The counter is only read here, so the row is given for as long as
    // it is 0.
    if (vdi->counter > 0) return false;
    format_row(vdi, "Y%04dROWID                         %04dinteger             %04d%04d    %04d",
               2, 4, 10, 10, 1);
    char* row = vdi->work.data();
    // The offsets follow from the fixed texts: ROWID starts at 5 and ends before 10, "integer"
    // starts at 39 and ends before 46. The NUL at 67 makes the blank DECIMAL_DIGITS field an empty
    // string.
    row[10] = '\0';
    row[46] = '\0';
    row[67] = '\0';
    return true;
}

// The Ispec entry that offers a table to the connection.
std::shared_ptr<IspecEntry> offering(const SqiIterator* vdi, std::string_view schema,
                                     std::string_view table) {
    const dictionary::ConnectionState& connection = *vdi->connection;
    return dictionary::find_table(connection.databases, schema, table,
                                  connection.profile_visibility)
        .entry;
}

void trace_catalog(const SqiIterator* vdi, const char* name, const char* catalog,
                   std::int32_t catalog_length, const char* schema, std::int32_t schema_length,
                   const char* table_name, std::int32_t table_name_length) {
    trace::line(report_of(vdi), trace::kEntry, "\n%s Entry\n", name);
    trace_argument(vdi, name, "catalog", catalog, catalog_length);
    trace_argument(vdi, name, "schema", schema, schema_length);
    trace_argument(vdi, name, "table_name", table_name, table_name_length);
}

}  // namespace

// kEnd is not among these kinds, so an iterator that an opening call has ended no longer counts as
// a catalog list.
bool is_catalog_kind(int kind) {
    return kind == kTablesList || kind == kColumnsList || kind == kAllColumnsList ||
           kind == kStatisticsList || kind == kSpecialColumnsList;
}

bool next_catalog_row(SqiIterator* vdi) {
    switch (vdi->kind) {
        case kTablesList:
            return next_table_row(vdi);
        case kColumnsList:
        case kAllColumnsList:
            return next_column_row(vdi);
        case kStatisticsList:
            return next_statistics_row(vdi);
        case kSpecialColumnsList:
            return next_special_row(vdi);
        default:
            return false;
    }
}

int tables(SqiIterator* vdi, const char* catalog, std::int32_t catalog_length, const char* schema,
           std::int32_t schema_length, const char* table_name, std::int32_t table_name_length) {
    constexpr char kName[] = "[SQITables]";
    trace_catalog(vdi, kName, catalog, catalog_length, schema, schema_length, table_name,
                  table_name_length);
    trace::line(report_of(vdi), trace::kEntry, "%s Work in Progress (Catalog)\n", kName);
    const std::string_view schema_text = argument(schema, schema_length);
    // Catalog and table name must have length 0 and the schema must begin with '%'; only its first
    // character is tested, so "%" and "%AB" both set the flag.
    vdi->schema_list =
        catalog_length == 0 && table_name_length == 0 && schema_text.starts_with('%');
    vdi->ispecs = vdi->connection->databases.entries;
    vdi->ispec_index = 0;
    // With no entries this still succeeds and the list is simply at its end, whereas columns()
    // returns SQI_NOT_FOUND. The test also guards the front() calls below.
    if (vdi->ispecs.empty()) {
        vdi->kind = kEnd;
        return trace::exit_code(report_of(vdi), kName, SQI_SUCCESS);
    }
    vdi->kind = kTablesList;
    make_result(vdi, kTables, vdi->ispecs.front());
    vdi->listed = listed_tables(*vdi->ispecs.front(), vdi->connection->profile_visibility);
    vdi->listed_index = 0;
    return trace::exit_code(report_of(vdi), kName, SQI_SUCCESS);
}

int columns(SqiIterator* vdi, const char* catalog, std::int32_t catalog_length, const char* schema,
            std::int32_t schema_length, const char* table_name, std::int32_t table_name_length,
            const char* column_name, std::int32_t column_name_length) {
    constexpr char kName[] = "[SQIColumns]";
    trace_catalog(vdi, kName, catalog, catalog_length, schema, schema_length, table_name,
                  table_name_length);
    trace_argument(vdi, kName, "column_name", column_name, column_name_length);
    const std::string_view table = argument(table_name, table_name_length);
    vdi->ispecs = vdi->connection->databases.entries;
    vdi->ispec_index = 0;
    if (!table.empty()) {
        vdi->entry = offering(vdi, argument(schema, schema_length), table);
        vdi->table_name = dictionary::upper_case(table.substr(0, dictionary::kMaxNameLength));
        vdi->kind = kColumnsList;
    } else {
        // This branch leaves entry, table_name and the counters alone, so it needs an iterator
        // where they are still unset; next_visible_table would otherwise start in the middle of an
        // entry.
        vdi->kind = kAllColumnsList;
    }
    if (vdi->ispecs.empty() || (vdi->kind == kColumnsList && vdi->entry == nullptr)) {
        vdi->kind = kEnd;
        return trace::exit_code(report_of(vdi), kName, SQI_NOT_FOUND);
    }
    // For the list of all tables the first entry only fills the descriptor; the rows take their
    // schema from vdi->entry as it advances.
    make_result(vdi, kColumns, vdi->entry != nullptr ? vdi->entry : vdi->ispecs.front());
    return trace::exit_code(report_of(vdi), kName, SQI_SUCCESS);
}

int statistics(SqiIterator* vdi, const char* catalog, std::int32_t catalog_length,
               const char* schema, std::int32_t schema_length, const char* table_name,
               std::int32_t table_name_length, std::int32_t unique, std::int32_t reserved) {
    constexpr char kName[] = "[SQIStatistics]";
    trace_catalog(vdi, kName, catalog, catalog_length, schema, schema_length, table_name,
                  table_name_length);
    trace::line(report_of(vdi), trace::kEntry, "%s unique = %d\n", kName, unique);
    trace::line(report_of(vdi), trace::kEntry, "%s reserved = %d\n", kName, reserved);
    const std::string_view table = argument(table_name, table_name_length);
    if (table.empty()) return trace::exit_code(report_of(vdi), kName, SQI_NOT_FOUND);
    vdi->kind = kStatisticsList;
    vdi->entry = offering(vdi, argument(schema, schema_length), table);
    // An entry without profiles has to be turned away here, because load_profile below reads the
    // first profile name.
    if (vdi->entry == nullptr || dictionary::profile_count(*vdi->entry) == 0) {
        vdi->kind = kEnd;
        return trace::exit_code(report_of(vdi), kName, SQI_NOT_FOUND);
    }
    vdi->table_name = dictionary::upper_case(table.substr(0, dictionary::kMaxNameLength));
    make_result(vdi, kStatistics, vdi->entry);
    vdi->unique = unique;
    vdi->statistics_step = kStepRowid;
    // Must be set before load_profile, which uses it to pick the name and to decide uniqueness.
    vdi->profile_counter = 1;
    load_profile(vdi);
    return trace::exit_code(report_of(vdi), kName, SQI_SUCCESS);
}

int special_columns(SqiIterator* vdi, std::int32_t identifier_type, const char* catalog,
                    std::int32_t catalog_length, const char* schema, std::int32_t schema_length,
                    const char* table_name, std::int32_t table_name_length) {
    constexpr char kName[] = "[SQISpecialColumns]";
    trace_catalog(vdi, kName, catalog, catalog_length, schema, schema_length, table_name,
                  table_name_length);
    trace::line(report_of(vdi), trace::kEntry, "%s identifier_type = %d\n", kName, identifier_type);
    const std::string_view table = argument(table_name, table_name_length);
    const std::shared_ptr<IspecEntry> entry =
        table.empty() ? nullptr : offering(vdi, argument(schema, schema_length), table);
    if (entry == nullptr) {
        // A missing or unknown table gives an empty result with success, unlike columns() and
        // statistics(), which return SQI_NOT_FOUND. No descriptor is made in this case.
        vdi->empty = true;
        return trace::exit_code(report_of(vdi), kName, SQI_SUCCESS);
    }
    // Only identifier type 1 yields the ROWID row. Other types end at once but still get their
    // descriptor below.
    vdi->kind = identifier_type == 1 ? kSpecialColumnsList : kEnd;
    vdi->entry = entry;
    {
        // Loaded once so that a changed definition file is noticed.
        LoadedTable loaded{vdi->connection.get()};
        dictionary::find_or_load(vdi->connection.get(), {}, entry->database_name, table,
                                 &loaded.table);
    }
    vdi->table_name = dictionary::upper_case(table.substr(0, dictionary::kMaxNameLength));
    make_result(vdi, special_set(identifier_type), entry);
    return trace::exit_code(report_of(vdi), kName, SQI_SUCCESS);
}

}  // namespace query
