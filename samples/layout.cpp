#include "samples/layout.h"

namespace sample {

std::unique_ptr<dictionary::TableDescriptor> table_descriptor(const dictionary::DatabaseList& list,
                                                              const std::string& schema,
                                                              const std::string& table) {
    const dictionary::TableMatch match =
        dictionary::find_table(list, schema, table, dictionary::kVisibleAll);
    std::unique_ptr<dictionary::TableDescriptor> descriptor;
    if (match.entry == nullptr || dictionary::build_descriptor({}, "", table, match.entry,
                                                               match.profile, &descriptor) != 0) {
        return nullptr;
    }
    return descriptor;
}

fixture::Ispec flat_layout(const dictionary::TableDescriptor& descriptor) {
    fixture::Ispec layout{"", descriptor.record_length, {}, {}};
    for (const dictionary::FieldEntry& column : descriptor.columns) {
        if (column.offset < 0) continue;
        layout.fields.push_back({column.name, column.offset, 'A', column.storage_length});
    }
    return layout;
}

bool is_data_column(const dictionary::FieldEntry& column) {
    return !column.hidden && column.offset >= 0;
}

}  // namespace sample
