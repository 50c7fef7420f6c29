// orvodemo DIR [SAMPLES]: writes the bundled sample LINC database into DIR,
// then, as a host, loads the data driver, connects to DIR and prints every
// table as the driver describes it, followed by its rows read through the
// ISAM access layer.
#include <filesystem>
#include <iostream>

#include "samples/describe.h"
#include "samples/layout.h"
#include "samples/load.h"
#include "samples/rows.h"
#include "tests/host.h"

namespace {

// Returns 1 so that main can print the message and set the exit status in one return statement.
int fail(const std::string& message) {
    std::cerr << "orvodemo: " << message << '\n';
    return 1;
}

std::size_t record_count(const sample::Sample& sample) {
    std::size_t count = 0;
    for (const auto& files : sample.records) {
        for (const sample::RecordFile& file : files) count += file.rows.size();
    }
    return count;
}

// Compares addresses, not names: profile must refer to an element of ispec.profiles, because a
// copy of the first one would be labelled a view. That list must not be empty.
std::string table_kind(const fixture::Ispec& ispec, const fixture::Profile& profile) {
    if (&profile == &ispec.profiles.front()) return "table, the Ispec itself";
    std::string kind = "view of " + ispec.name;
    for (const std::string& condition : profile.records) {
        // A stored record is a letter, its text and a newline. In "CA=1\n" the newline is at 4, so
        // substr(1, 3) gives "A=1".
        kind += ", where " + condition.substr(1, condition.find('\n') - 1);
    }
    return kind;
}

bool show_database(SQIINFO* dh, const dictionary::DatabaseList& list,
                   const fixture::Database& database) {
    bool complete = true;
    for (const fixture::Ispec& ispec : database.ispecs) {
        for (const fixture::Profile& profile : ispec.profiles) {
            std::cout << "\n== " << database.name << '.' << profile.name << " ("
                      << table_kind(ispec, profile) << ")\n";
            const auto descriptor = sample::table_descriptor(list, database.name, profile.name);
            // The description comes first so that it is printed even after an earlier table
            // failed. Rows follow only when it succeeded and a descriptor was found, and complete
            // comes last to carry an earlier false along.
            complete = sample::describe_table(dh, database.name, profile.name, std::cout) &&
                       descriptor != nullptr && sample::print_rows(*descriptor, std::cout) &&
                       complete;
        }
    }
    return complete;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) return fail("usage: orvodemo DIR [SAMPLES]");
    const std::string root = std::filesystem::absolute(argv[1]).string();
    const std::string folder = argc == 3 ? argv[2] : ORVO_SAMPLES_DIR;

    sample::Sample sample;
    std::string error;
    if (!sample::read_sample(folder, &sample, &error)) return fail(error);
    std::error_code made;
    std::filesystem::create_directories(root, made);
    // The sample must be read before this call, because its database and Ispec names decide which
    // files go; the new files are written only afterwards.
    sample::remove_written(root, sample);
    if (!sample::write_sample(root, sample, &error)) return fail(error);
    std::cout << "Sample LINC database written to " << root << ": lincdb.ini, definition and "
              << "profile files, ISAM files with " << record_count(sample) << " records.\n";

    if (host::driver().library == nullptr) return fail("the data driver does not load");
    host::Connection connection(nullptr, sample::host_callback);
    const std::string attributes = "INI=" + root + ";DATE=2";
    const int connected = connection.connect(attributes);
    std::cout << "Driver loaded and connected with " << attributes << " (result " << connected
              << ").\n";
    // Printed before the test below so that the messages of a refused connection are shown too.
    sample::print_diagnostics(std::cout);
    if (!connection.connected) return fail("the driver refused the connection");

    const dictionary::DatabaseList list = dictionary::read_lincdb(root + "/lincdb.ini", {});
    bool complete = true;
    for (const fixture::Database& database : sample.databases) {
        // The call is the left operand so that it runs for each database; with complete first, &&
        // would skip the rest after one failure.
        complete = show_database(connection.dh, list, database) && complete;
    }
    return complete ? 0 : 1;
}
