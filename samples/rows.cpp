/*
 * Prints a table's rows by walking its ISAM file along the index that belongs to one profile. The
 * key is chosen first and the file positioned on it; then each record is read into one shared
 * buffer, tested for the profile's flag, cut into column texts and collected. Printing waits until
 * reading has ended, because the column widths depend on all rows.
 */
#include "samples/rows.h"

#include <algorithm>
#include <iomanip>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "samples/layout.h"

namespace sample {
namespace {

using Row = std::vector<std::string>;

constexpr int kVariableLengthBit = 0x8000;

// Every profile's index leads with the profile's flag byte; a table without
// one is read in record-number order.
KeyDescriptor profile_key(int isfd, int profile) {
    DictionaryInfo info{};
    // Number 0 asks for the file's dictionary, which holds the key count; the keys themselves are
    // numbered from 1.
    if (isam_keyinfo(isfd, &info, 0) != 0) return {};
    const int count = info.key_count & ~kVariableLengthBit;
    for (int number = 1; number <= count; ++number) {
        KeyDescriptor key{};
        if (isam_keyinfo(isfd, &key, number) != 0) break;
        // Flag bytes open the record, one per profile: profile 3 has its flag at offset 2, so its
        // index is the one whose first part starts at 2 and is one byte long.
        if (key.part_count > 0 && key.parts[0].start == profile - 1 && key.parts[0].length == 1) {
            return key;
        }
    }
    return {};
}

std::string key_text(const dictionary::TableDescriptor& descriptor) {
    std::string text;
    for (const dictionary::KeyPart& part : descriptor.current_key_parts) {
        // Column numbers count from 1, so 3 stands for columns[2]. Numbers outside the list, 0
        // included, are left out of the text.
        if (part.column_number < 1 ||
            static_cast<std::size_t>(part.column_number) > descriptor.columns.size()) {
            continue;
        }
        if (!text.empty()) text += ", ";
        text += descriptor.columns[static_cast<std::size_t>(part.column_number) - 1].name;
        if (part.direction == 'D') text += " descending";
    }
    return text.empty() ? "record number" : text;
}

Row cut(const std::vector<const dictionary::FieldEntry*>& columns, const std::string& record,
        int record_number) {
    Row row{std::to_string(record_number)};
    for (const dictionary::FieldEntry* column : columns) {
        const std::size_t offset = static_cast<std::size_t>(column->offset);
        const std::size_t length = static_cast<std::size_t>(column->storage_length);
        // A column that would run past the record gives an empty cell instead of none, so the
        // later cells stay under their own headings. Offset 8 with length 4 needs a record of 12
        // bytes.
        row.push_back(offset + length <= record.size() ? record.substr(offset, length) : "");
    }
    return row;
}

void print_table(const std::vector<Row>& rows, std::ostream& out) {
    // The header row sets the number of columns: rows must not be empty, and no row may be longer
    // than the first.
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    for (const Row& row : rows) {
        std::string line = "   ";
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += ' ' + row[c] + std::string(widths[c] - row[c].size(), ' ');
        }
        out << line.substr(0, line.find_last_not_of(' ') + 1) << '\n';
    }
}

}  // namespace

bool print_rows(const dictionary::TableDescriptor& descriptor, std::ostream& out) {
    const std::string base = dictionary::isam_base_name(*descriptor.ispec);
    const int isfd = isam_open(base.c_str(), ISAM_INPUT);
    if (isfd < 0) {
        out << "  " << base << " does not open: error " << isam_last_error << '\n';
        return false;
    }
    std::vector<const dictionary::FieldEntry*> columns;
    std::vector<Row> rows(1, Row{"ROWID"});
    for (const dictionary::FieldEntry& column : descriptor.columns) {
        if (!is_data_column(column)) continue;
        // Pointers and headings grow in step, which keeps each cell that cut makes under its name.
        // The pointers lead into descriptor, which outlives them.
        columns.push_back(&column);
        rows.front().push_back(column.name);
    }
    DictionaryInfo info{};
    isam_keyinfo(isfd, &info, 0);
    std::string record(static_cast<std::size_t>(std::max<int>(info.record_length, 0)), ' ');
    KeyDescriptor key = profile_key(isfd, descriptor.profile_number);
    // For profile number 0 this wraps to the largest value, and the size test in the loop then
    // passes over each record.
    const std::size_t flag = static_cast<std::size_t>(descriptor.profile_number) - 1;
    bool read = isam_start(isfd, &key, 0, record.data(), ISAM_FIRST) == 0;
    while (read && isam_read(isfd, record.data(), ISAM_NEXT) == 0) {
        if (flag < record.size() && record[flag] == 'Y') {
            rows.push_back(cut(columns, record, *isam_recnum_of(isfd)));
        }
    }
    // Taken before the file is closed. The loop ends in the same way at the end of the file and on
    // a failure, and only this code tells the two apart.
    const int error = *isam_error_of(isfd);
    isam_close(isfd);
    out << "  Rows from the ISAM file in key order (" << key_text(descriptor) << "), "
        << rows.size() - 1 << ":\n";
    print_table(rows, out);
    if (error != ISAM_EENDFILE) out << "  reading stopped with error " << error << '\n';
    return error == ISAM_EENDFILE;
}

}  // namespace sample
