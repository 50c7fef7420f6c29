/*
 * Looks a table up in the database list and builds its descriptor, which the caller then owns.
 */
#include "samples/layout.h"

namespace sample {

std::unique_ptr<dictionary::TableDescriptor> table_descriptor(const dictionary::DatabaseList& list,
                                                              const std::string& schema,
                                                              const std::string& table) {
    const dictionary::TableMatch match =
        dictionary::find_table(list, schema, table, dictionary::kVisibleAll);
    std::unique_ptr<dictionary::TableDescriptor> descriptor;
    // The null test must come first, because build_descriptor is handed match.entry; a nonzero
    // result from it also ends in nullptr.
    if (match.entry == nullptr ||
        dictionary::build_descriptor({}, "", table, match.entry, match.profile, &descriptor) != 0) {
        return nullptr;
    }
    return descriptor;
}

}  // namespace sample
