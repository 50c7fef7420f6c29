/*
 * Reads lincdb.ini into a list of Ispec entries and finds the entry and profile behind a table
 * name. read_lincdb goes through the file line by line with a ReadState: a section header decides
 * whether the lines below it count, a DBPATH line sets the base directory, and an Ispec line
 * becomes an entry whose profile file is read at once. find_table then searches the finished list,
 * where a profile's place in profile_names, counted from 1, is its number. The path helpers give
 * dfn.cpp the file names that belong to an entry.
 */
#include "dictionary/lincdb.h"

#include "dictionary/textlines.h"

namespace dictionary {

namespace {

constexpr std::string_view kDbpath = "DBPATH";
constexpr std::string_view kNoSchema = "(null)";

// Name widths of a C record's column name: short records keep LINC's old
// 10-character names.
constexpr std::size_t kShortConditionRecord = 30;
constexpr std::size_t kShortColumnName = 10;
constexpr std::size_t kLongColumnName = 30;
constexpr std::size_t kProfileRecordTrailer = 9;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The Ispec name follows a backslash and an underscore, the two extra characters reserved above:
// directory C:\DEF, Ispec CUST and suffix _p.dfn give C:\DEF\_CUST_p.dfn.
std::string join_path(std::string_view directory, std::string_view ispec, std::string_view suffix) {
    std::string path;
    path.reserve(directory.size() + ispec.size() + suffix.size() + 2);
    path.append(directory).append("\\_").append(ispec).append(suffix);
    return path;
}

std::string profile_name(std::string_view record) {
    // The last nine characters are not part of the name: a 20-character record gives end 11 and a
    // name of 10 characters. A record of 10 characters or fewer gives an empty name.
    const std::size_t end =
        record.size() > kProfileRecordTrailer + 1 ? record.size() - kProfileRecordTrailer : 1;
    std::string name = upper_case(record.substr(1, end - 1));
    if (name.size() > kMaxProfileNameLength) name.resize(kMaxProfileNameLength);
    return name;
}

// A C record; false when it has no operator digit (it is then no condition).
bool condition_record(std::string_view record, int profile, ProfileCondition* condition) {
    // The width matters when no space ends the name: in a short record the name stops after 10
    // characters, and a digit right behind it is taken as the operator.
    const std::size_t width =
        record.size() < kShortConditionRecord ? kShortColumnName : kLongColumnName;
    std::size_t at = 1;
    std::size_t name_end = at;
    if (at < record.size() && record[at] != ' ') {
        while (name_end < record.size() && record[name_end] != ' ' && name_end - at < width) {
            ++name_end;
        }
    }
    condition->column_name = std::string(record.substr(at, name_end - at));
    at = name_end;
    while (at < record.size() && record[at] == ' ') ++at;
    // The operator is the single digit after the name and its spaces, so its code lies between 0
    // and 9.
    if (at >= record.size() || !is_digit(record[at])) return false;
    condition->operator_code = record[at] - '0';
    // "CSTATUS 1 |OPEN" has its digit at 8, so the connector is read at 10 and the value is
    // "OPEN". The character between digit and connector is ignored, and a record that ends before
    // the connector gives an empty value.
    const std::size_t connector_at = at + 2;
    condition->connector = connector_at < record.size() && record[connector_at] == '|' ? 1 : 0;
    condition->value_text =
        connector_at < record.size() ? std::string(record.substr(connector_at + 1)) : "";
    condition->profile_number = profile;
    // The column is not known yet; resolve_conditions in dfn.cpp fills it in once the definition
    // file has been read.
    condition->column_number = 0;
    return true;
}

// Reads the P, C and I records of the entry's profile file; false when the
// file cannot be read.
bool read_profiles(IspecEntry& entry) {
    TextLines lines;
    if (open_lines(profile_file_path(entry), &lines) != 0) return false;
    const bool keeps_events = entry.ispec_name == "EVENT";
    TextLine line;
    while (next_line(lines, &line)) {
        if (line.unterminated || line.text.empty()) continue;
        const std::string_view record = line.text;
        // Counted before the record is handled, so a condition gets the number of the P record
        // above it.
        const int profile = profile_count(entry);
        ProfileCondition condition;
        switch (record[0]) {
            case 'P':
                // Empty and repeated names are added too, because leaving one out would shift the
                // numbers of all later profiles.
                entry.profile_names.push_back(profile_name(record));
                break;
            case 'C':
                if (condition_record(record, profile, &condition)) {
                    entry.conditions.push_back(std::move(condition));
                }
                break;
            case 'I':
                if (!keeps_events) break;
                // The text after the letter becomes the value of a condition on the column named
                // ISPEC.
                entry.conditions.push_back(
                    {"ISPEC", 0, std::string(record.substr(1)), kEventOperator, profile, 0});
                break;
            default:
                break;
        }
    }
    return true;
}

// A directory of the file: a relative one is taken from the folder that holds
// lincdb.ini, not from whatever folder the host runs in.
std::string anchored(std::string_view folder, std::string_view directory) {
    const bool absolute = directory.starts_with('/') || directory.starts_with('\\') ||
                          (directory.size() >= 2 && directory[1] == ':');
    // With folder C:\APP, "data" becomes C:\APP\data, while "\data" and "D:data" stay as they are.
    // An empty directory stays empty and does not turn into the folder.
    if (directory.empty() || absolute || folder.empty()) return std::string(directory);
    return std::string(folder).append("\\").append(directory);
}

// Where the Ispec lines of the file stand while it is read.
struct ReadState {
    const LincdbSettings* settings = nullptr;
    std::string folder;          // of lincdb.ini
    std::string wanted_section;  // upper-cased DBNAME with kSingleDatabase
    std::string section;
    bool accepted = false;
    bool finished = false;
    std::string dbpath;
};

void section_header(ReadState& state, DatabaseList& list, std::string_view line) {
    std::string_view name = line.substr(1);
    // Without a closing bracket the whole rest of the line is the name.
    name = name.substr(0, name.find(']'));
    state.section = std::string(name);
    const bool fits = name.size() <= kMaxNameLength;
    if ((state.settings->flags & kSingleDatabase) == 0) {
        state.accepted = fits;
    } else {
        state.accepted = fits && name == state.wanted_section;
        // Once a wanted section has been read, the first header that does not match ends the
        // reading; headers before it are just skipped.
        if (!state.accepted && list.section_count > 0) state.finished = true;
    }
    if (state.accepted) ++list.section_count;
}

void ispec_line(ReadState& state, DatabaseList& list, std::string_view line) {
    const std::size_t equals = line.find('=');
    const std::string_view name = line.substr(0, equals);
    const std::string anchored_data = anchored(state.folder, line.substr(equals + 1));
    // A view into anchored_data, which must therefore stay a named local for as long as data is
    // used.
    std::string_view data = anchored_data;
    const LincdbSettings& settings = *state.settings;
    const bool overridden = (settings.flags & kOverrideDirectory) != 0;

    auto entry = std::make_shared<IspecEntry>();
    entry->database_name = state.section;
    entry->ispec_name = std::string(name);
    entry->definition_directory =
        std::string(overridden ? settings.override_directory : state.dbpath);
    // An empty DBPATH is the beginning of every path; replacing it would
    // glue the override directory in front of an unrelated path.
    if (overridden && !state.dbpath.empty() && data.starts_with(state.dbpath)) {
        entry->data_directory = std::string(settings.override_directory);
        // With DBPATH C:\DB, override D:\T and data C:\DB\live, the prefix is cut off and the
        // result is D:\T\live. Data that does not start with DBPATH keeps its own path.
        data.remove_prefix(state.dbpath.size());
    }
    entry->data_directory.append(data);
    // An entry with a name or directory that is too long is left out without an error, and reading
    // goes on with the next line.
    if (entry->ispec_name.size() > kMaxNameLength ||
        entry->definition_directory.size() > kMaxDirectoryLength ||
        entry->data_directory.size() > kMaxDirectoryLength) {
        return;
    }
    // Without a readable profile file the Ispec has no table names, so it is not added to the
    // list.
    if (!read_profiles(*entry)) return;
    list.entries.push_back(std::move(entry));
}

}  // namespace

std::string upper_case(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        // Changes the letters a to z alone, independent of locale, so the length stays the same
        // and other bytes pass through.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string lincdb_path(std::string_view ini_directory) {
    std::string path(ini_directory);
    if (!path.ends_with('\\')) path.push_back('\\');
    return path.append("lincdb.ini");
}

std::string profile_file_path(const IspecEntry& entry) {
    return join_path(entry.definition_directory, entry.ispec_name, "_p.dfn");
}

std::string definition_file_path(const IspecEntry& entry) {
    return join_path(entry.definition_directory, entry.ispec_name, ".dfn");
}

std::string isam_base_name(const IspecEntry& entry) {
    return join_path(entry.data_directory, entry.ispec_name, "");
}

DatabaseList read_lincdb(std::string_view path, const LincdbSettings& settings) {
    DatabaseList list;
    list.ini_time = file_time(path);
    TextLines lines;
    if (open_lines(path, &lines) != 0) return list;

    ReadState state;
    state.settings = &settings;
    // Without a separator find_last_of gives npos, and adding 1 wraps it to 0, so the folder is
    // empty and relative directories stay relative.
    state.folder = std::string(path.substr(0, path.find_last_of("/\\") + 1));
    if (!state.folder.empty()) state.folder.pop_back();
    state.wanted_section = upper_case(settings.database_name);
    TextLine line;
    while (!state.finished && next_line(lines, &line)) {
        const std::string_view text = line.text;
        if (text.starts_with('[')) {
            section_header(state, list, text);
        } else if (!state.accepted) {
            continue;
        } else if (text.starts_with(kDbpath)) {
            // Applies to the Ispec lines that follow, as each entry copies it when it is made. The
            // start skips the keyword and one character after it, and the cap keeps a bare
            // "DBPATH" line from making substr throw.
            state.dbpath =
                anchored(state.folder, text.substr(std::min(text.size(), kDbpath.size() + 1)));
        } else if (text.find('=') != std::string_view::npos) {
            ispec_line(state, list, text);
        }
    }
    // Counts accepted sections; find_table accepts a missing schema only when there is exactly
    // one.
    list.single_section = list.section_count == 1;
    return list;
}

TableMatch find_table(const DatabaseList& list, std::string_view schema,
                      std::string_view table_name, int visibility) {
    if (schema == kNoSchema) schema = {};
    const bool every_database = schema.empty() && list.single_section;
    if (schema.empty() && !every_database) return {};
    const std::string table = upper_case(table_name);

    for (const auto& entry : list.entries) {
        if (!schema.empty() && entry->database_name != schema) continue;
        int profile = 0;
        for (std::size_t k = 0; k < entry->profile_names.size(); ++k) {
            const std::string_view name = entry->profile_names[k];
            // Compares up to the first space and does not stop at a hit, so the last of several
            // equal names gives the profile.
            if (name.substr(0, name.find(' ')) == table) profile = static_cast<int>(k) + 1;
        }
        if (profile == 0) continue;
        bool kept = true;
        if (visibility == kVisibleIspec) {
            // Profile 1 stands for the Ispec itself; the next mode also lets in profiles that have
            // at least one condition.
            kept = profile == 1;
        } else if (visibility == kVisibleConditional) {
            kept = profile == 1;
            for (const ProfileCondition& condition : entry->conditions) {
                kept = kept || condition.profile_number == profile;
            }
        }
        // A match that the visibility rules out does not end the search; a later entry may still
        // supply the table.
        if (kept) return {entry, profile};
    }
    return {};
}

}  // namespace dictionary
