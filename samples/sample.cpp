/*
 * Reads a sample folder into memory and stops at the first file or line it cannot use, with a
 * message. read_sample goes through lincdb.ini from top to bottom, so a section header must
 * precede its Ispecs, and a DBPATH line applies to the Ispec lines below it. Each Ispec line leads
 * to its definition, profiles and records, read in that order. Databases and record files are
 * appended in step, which keeps their indexes matching; after a failure the output still holds
 * what was read before it.
 */
#include "samples/sample.h"

#include <charconv>
#include <string_view>

#include "dictionary/textlines.h"

namespace sample {
namespace {

constexpr std::size_t kPRecordLength = 20;
constexpr std::size_t kOTrailerLength = 2;  // direction letter and one more character

bool read_lines(const std::string& path, std::vector<std::string>* lines, std::string* error) {
    dictionary::TextLines text;
    if (dictionary::open_lines(path, &text) != 0) {
        *error = path + ": cannot be read";
        return false;
    }
    dictionary::TextLine line;
    while (dictionary::next_line(text, &line)) lines->emplace_back(line.text);
    return true;
}

// Indexes count from 0 and messages from 1: index 4 is shown as ":5: ".
std::string at_line(const std::string& path, std::size_t index) {
    return path + ":" + std::to_string(index + 1) + ": ";
}

// With keep_empty "a||b|" gives four parts, "a", "", "b" and ""; without it, only "a" and "b". An
// empty text gives one empty part or none.
std::vector<std::string> split(std::string_view text, char separator, bool keep_empty) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The <= lets a separator at the very end yield its last, empty part.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (keep_empty || end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The whole text must be used up, so "", " 12" and "12x" fail. A failed call may still have
// changed *value: "12x" leaves 12 there.
bool number(std::string_view text, int* value) {
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, *value);
    return failure == std::errc() && stop == end;
}

std::string trim_right(std::string_view text) {
    const std::size_t end = text.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? "" : text.substr(0, end + 1));
}

// The words are name, offset, type, length and decimals, then one that is not read, then occurs.
// "AMOUNT 12 N 8 2" gives offset 12, type N, length 8 and 2 decimals, and leaves occurs at its
// default.
bool parse_field(const std::string& line, fixture::Field* field) {
    const std::vector<std::string> words = split(line, ' ', false);
    if (words.size() < 5) return false;
    field->name = words[0];
    // split drops empty parts here, so each word has a first character.
    field->type = words[2][0];
    const bool numbers = number(words[1], &field->offset) && number(words[3], &field->length) &&
                         number(words[4], &field->decimals);
    return numbers && (words.size() < 7 || number(words[6], &field->occurs));
}

bool read_definition(const std::string& path, fixture::Ispec* ispec, std::string* error) {
    std::vector<std::string> lines;
    if (!read_lines(path, &lines, error)) return false;
    if (lines.size() < 3 || !number(lines[1], &ispec->record_length)) {
        *error = path + ": no record length on line 2";
        return false;
    }
    // Fields start on the fourth line, and from there each line must be one: a blank line has
    // fewer than five words and is refused. A file of three lines gives an Ispec without fields.
    for (std::size_t i = 3; i < lines.size(); ++i) {
        fixture::Field field;
        if (!parse_field(lines[i], &field)) {
            *error = at_line(path, i) + "not a field description";
            return false;
        }
        ispec->fields.push_back(field);
    }
    return true;
}

bool read_profiles(const std::string& path, fixture::Ispec* ispec, std::string* error) {
    std::vector<std::string> lines;
    if (!read_lines(path, &lines, error)) return false;
    std::vector<int> key_parts;  // what each P record announces
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const char letter = line.empty() ? ' ' : line[0];
        if (letter == 'P') {
            int parts = 0;
            // The length is tested first because the positions read here and below, up to 19,
            // depend on it. The count must fill both places, as in "02": number accepts no leading
            // blank.
            if (line.size() != kPRecordLength || !number(line.substr(13, 2), &parts)) {
                *error = at_line(path, i) + "not a 20-character P record";
                return false;
            }
            key_parts.push_back(parts);
            ispec->profiles.push_back({trim_right(line.substr(1, 10)), line[19] == 'T', {}, {}});
            continue;
        }
        if (letter != 'O' && letter != 'C' && letter != 'I') continue;
        // An O record needs its letter, at least one character of column name and the two trailer
        // characters, so four in all.
        if (ispec->profiles.empty() || (letter == 'O' && line.size() <= kOTrailerLength + 1)) {
            *error = at_line(path, i) + "record outside a profile or without a column";
            return false;
        }
        fixture::Profile& profile = ispec->profiles.back();
        if (letter == 'O') {
            // The trailer is counted from the end because the name's length varies: in "ONAMETx"
            // it starts at 5, which leaves "NAME" as the column and sets the flag from the T.
            const std::size_t trailer = line.size() - kOTrailerLength;
            profile.key.push_back({trim_right(line.substr(1, trailer - 1)), line[trailer] == 'T'});
        } else {
            // The newline is part of the stored form; table_kind in orvodemo finds the end of the
            // text by it.
            profile.records.push_back(line + "\n");
        }
    }
    // Checked only now because a profile's O records come after the P record that announces their
    // number.
    for (std::size_t k = 0; k < key_parts.size(); ++k) {
        if (static_cast<std::size_t>(key_parts[k]) != ispec->profiles[k].key.size()) {
            *error = path + ": profile " + ispec->profiles[k].name +
                     " announces a key-part count its O records do not match";
            return false;
        }
    }
    if (ispec->profiles.empty()) *error = path + ": no P record";
    // Success promises at least one profile, which table_kind needs when it takes the first.
    return !ispec->profiles.empty();
}

bool read_records(const std::string& path, RecordFile* file, std::string* error) {
    std::vector<std::string> lines;
    if (!read_lines(path, &lines, error)) return false;
    file->path = path;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i][0] == '#') continue;
        // Empty values are kept so that "7||x" counts as three and each value stays in its
        // column's place.
        std::vector<std::string> values = split(lines[i], '|', true);
        // No columns yet means that this is the heading line. split gives at least one part here,
        // so the test is true only once.
        if (file->columns.empty()) {
            file->columns = std::move(values);
            continue;
        }
        if (values.size() != file->columns.size()) {
            *error = at_line(path, i) + std::to_string(values.size()) + " values for " +
                     std::to_string(file->columns.size()) + " columns";
            return false;
        }
        file->rows.push_back(std::move(values));
        file->line_numbers.push_back(static_cast<int>(i + 1));
    }
    return true;
}

bool read_ispec(const std::string& folder, const std::string& definitions, const std::string& data,
                fixture::Ispec* ispec, RecordFile* records, std::string* error) {
    const std::string defs = folder + "/" + definitions + "/_" + ispec->name;
    // ispec->name must be set already, as it forms all three paths. The first failure ends the
    // chain, so its message stays in *error.
    return read_definition(defs + ".dfn", ispec, error) &&
           read_profiles(defs + "_p.dfn", ispec, error) &&
           read_records(folder + "/" + data + "/_" + ispec->name + ".txt", records, error);
}

}  // namespace

bool read_sample(const std::string& folder, Sample* out, std::string* error) {
    const std::string path = folder + "/lincdb.ini";
    std::vector<std::string> lines;
    if (!read_lines(path, &lines, error)) return false;
    std::string definitions;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t equals = line.find('=');
        if (!line.empty() && line[0] == '[') {
            // For "[SALES]" the bracket is at 6, so substr(1, 5) gives "SALES"; without a closing
            // bracket the rest of the line is taken.
            out->databases.push_back({line.substr(1, line.find(']') - 1), {}});
            out->records.emplace_back();
        } else if (line.starts_with("DBPATH") && line.size() > 6) {
            // Skips the six letters and the '='. This case stands before the general one, which
            // would take DBPATH for an Ispec.
            definitions = line.substr(7);
        } else if (equals != std::string::npos && !out->databases.empty()) {
            fixture::Ispec ispec{line.substr(0, equals), 0, {}, {}};
            RecordFile records;
            if (!read_ispec(folder, definitions, line.substr(equals + 1), &ispec, &records,
                            error)) {
                return false;
            }
            // Both lists grow only after all three files were read, so an Ispec never stands
            // without its records.
            out->databases.back().ispecs.push_back(std::move(ispec));
            out->records.back().push_back(std::move(records));
        }
    }
    if (out->databases.empty()) *error = path + ": no database section";
    return !out->databases.empty();
}

}  // namespace sample
