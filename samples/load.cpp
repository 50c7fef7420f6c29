#include "samples/load.h"

#include <filesystem>
#include <map>

#include "isam/isam.h"
#include "samples/layout.h"

namespace sample {
namespace {

// Alphanumeric texts may be shorter than their field (padded with spaces);
// every other type's text is written whole or left empty.
bool fits(const dictionary::FieldEntry& column, const std::string& value) {
    const std::size_t width = static_cast<std::size_t>(column.storage_length);
    const bool text = column.type_letter == 'A' || column.type_letter == 'K';
    return value.size() == width || value.empty() || (text && value.size() < width);
}

const dictionary::FieldEntry* find_column(const dictionary::TableDescriptor& descriptor,
                                          const std::string& name) {
    for (const dictionary::FieldEntry& column : descriptor.columns) {
        if (column.name == name && column.offset >= 0) return &column;
    }
    return nullptr;
}

bool make_records(const dictionary::TableDescriptor& descriptor, const RecordFile& file,
                  std::vector<std::string>* records, std::string* error) {
    const fixture::Ispec layout = flat_layout(descriptor);
    for (std::size_t r = 0; r < file.rows.size(); ++r) {
        std::map<std::string, std::string> values;
        for (std::size_t c = 0; c < file.columns.size(); ++c) {
            const std::string& value = file.rows[r][c];
            const dictionary::FieldEntry* column = find_column(descriptor, file.columns[c]);
            if (column == nullptr || !fits(*column, value)) {
                *error = file.path + ":" + std::to_string(file.line_numbers[r]) + ": " +
                         (column == nullptr
                              ? "no column " + file.columns[c]
                              : "\"" + value + "\" does not fit " + column->name + " (" +
                                    std::to_string(column->storage_length) + " characters)");
                return false;
            }
            values[column->name] = value;
        }
        records->push_back(fixture::make_record(layout, values));
    }
    return true;
}

}  // namespace

void remove_written(const std::string& root, const Sample& sample) {
    std::error_code ignored;
    std::filesystem::remove(root + "/lincdb.ini", ignored);
    for (const fixture::Database& database : sample.databases) {
        for (const fixture::Ispec& ispec : database.ispecs) {
            const std::string defs =
                fixture::definition_directory(root, database) + "/_" + ispec.name;
            const std::string base = fixture::base_name(root, database, ispec);
            for (const std::string& path :
                 {defs + ".dfn", defs + "_p.dfn", base + ".idx", base + ".dat", base + ".lck"}) {
                std::filesystem::remove(path, ignored);
            }
        }
    }
}

bool write_sample(const std::string& root, const Sample& sample, std::string* error) {
    const int built = fixture::write_linc_database(root, sample.databases);
    if (built != 0) {
        *error = "the ISAM files could not be built: error " + std::to_string(built);
        return false;
    }
    const dictionary::DatabaseList list = dictionary::read_lincdb(root + "/lincdb.ini", {});
    for (std::size_t d = 0; d < sample.databases.size(); ++d) {
        const fixture::Database& database = sample.databases[d];
        for (std::size_t i = 0; i < database.ispecs.size(); ++i) {
            const fixture::Ispec& ispec = database.ispecs[i];
            const auto descriptor = table_descriptor(list, database.name, ispec.name);
            std::vector<std::string> records;
            if (descriptor == nullptr) {
                *error = database.name + "." + ispec.name + ": the written files do not load";
                return false;
            }
            if (!make_records(*descriptor, sample.records[d][i], &records, error)) return false;
            const int added =
                fixture::add_records(fixture::base_name(root, database, ispec), records);
            if (added != 0) {
                *error = database.name + "." + ispec.name + ": writing records failed with error " +
                         std::to_string(added) +
                         (added == ISAM_EDUPL ? " (two records share a unique key)" : "");
                return false;
            }
        }
    }
    return true;
}

}  // namespace sample
