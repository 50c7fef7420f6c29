// orvosample DIR [--rows N] [SAMPLES]: writes the bundled sample LINC
// database into DIR as empty ISAM files with their lincdb.ini, definition and
// profile files, and DIR/load.sql, the INSERT statements that fill it through
// orvosql (so that the driver sets every profile flag and MAINT). --rows N
// adds N generated customers and orders for benchmarks. Load with:
//   orvosql 'INI=DIR;DATE=2' < DIR/load.sql
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "samples/inserts.h"
#include "samples/layout.h"
#include "samples/load.h"

namespace {

int fail(const std::string& message) {
    std::cerr << "orvosample: " << message << '\n';
    return 1;
}

bool statements(const std::string& root, const sample::Sample& sample, std::string* sql,
                std::string* error) {
    const dictionary::DatabaseList list = dictionary::read_lincdb(root + "/lincdb.ini", {});
    for (std::size_t d = 0; d < sample.databases.size(); ++d) {
        const fixture::Database& database = sample.databases[d];
        for (std::size_t i = 0; i < database.ispecs.size(); ++i) {
            const fixture::Ispec& ispec = database.ispecs[i];
            const auto descriptor = sample::table_descriptor(list, database.name, ispec.name);
            if (descriptor == nullptr) {
                *error = database.name + "." + ispec.name + ": the written files do not load";
                return false;
            }
            if (!sample::append_inserts(*descriptor, database.name, ispec, sample.records[d][i],
                                        sql, error)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    std::string folder = ORVO_SAMPLES_DIR;
    long rows = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rows" && i + 1 < argc) {
            rows = std::atol(argv[++i]);
        } else if (root.empty()) {
            root = a;
        } else {
            folder = a;
        }
    }
    if (root.empty() || rows < 0) return fail("usage: orvosample DIR [--rows N] [SAMPLES]");
    root = std::filesystem::absolute(root).string();

    sample::Sample sample;
    std::string error;
    if (!sample::read_sample(folder, &sample, &error)) return fail(error);
    std::error_code made;
    std::filesystem::create_directories(root, made);
    sample::remove_written(root, sample);
    const int built = fixture::write_linc_database(root, sample.databases);
    if (built != 0)
        return fail("the ISAM files could not be built: error " + std::to_string(built));
    std::string sql;
    if (!statements(root, sample, &sql, &error)) return fail(error);
    sample::append_generated(rows, &sql);
    std::ofstream(root + "/load.sql", std::ios::trunc) << sql;
    std::cout << root << "/load.sql\n";
    return 0;
}
