// Fuzz target for a table's definition file and profile file. The input is
// the definition text, a line "%%", then the profile text (without that line
// all of it is the definition, with a one-profile profile file). The target
// reads them through lincdb.ini as a connection does and builds the
// descriptor of every profile the profile file names.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dictionary/dfn.h"
#include "dictionary/lincdb.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

constexpr std::string_view kSeparator = "\n%%\n";
constexpr std::string_view kDefaultProfiles =
    "PFUZZ        01    F\n"
    "OFIELD                         F \n";

std::int32_t type_service(std::int32_t, void*) {
    return 0;
}

void write_text(const std::string& path, std::string_view text) {
    fuzz::replace_file(path, text.data(), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = [] {
        const std::string& f = fuzz::scratch_folder();
        write_text(f + "/lincdb.ini", "[FUZZDB]\nDBPATH=" + f + "\nFUZZ=" + f + "\n");
        return f;
    }();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find(kSeparator);
    std::string_view definition = input.substr(0, split);
    std::string_view profiles = split == std::string_view::npos
                                    ? kDefaultProfiles
                                    : input.substr(split + kSeparator.size());
    write_text(folder + "/_FUZZ.dfn", definition);
    write_text(folder + "/_FUZZ_p.dfn", profiles);
    dictionary::DatabaseList list = dictionary::read_lincdb(folder + "/lincdb.ini", {});
    for (auto& entry : list.entries) {
        dictionary::column_count(*entry);
        for (const std::string& name : entry->profile_names) {
            dictionary::TableMatch match =
                dictionary::find_table(list, "FUZZDB", name, dictionary::kVisibleAll);
            if (!match.entry) continue;
            std::unique_ptr<dictionary::TableDescriptor> descriptor;
            dictionary::build_descriptor({0, type_service}, "FUZZ", name, match.entry,
                                         match.profile, &descriptor);
        }
    }
    return 0;
}
