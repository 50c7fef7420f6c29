/*
 * Clears a target folder of what an earlier run left for the same sample, so that the files
 * written next start from nothing.
 */
#include "samples/load.h"

#include <filesystem>

namespace sample {

void remove_written(const std::string& root, const Sample& sample) {
    // Shared by each removal and not examined, since a first run finds no files to remove.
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

}  // namespace sample
