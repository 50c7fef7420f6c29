/*
 * Turns the command line of the create subcommand into an isam::BuildSpec and hands it to
 * isam::build_file_set, which makes the files. Options may come in any order after BASE, so
 * required ones are checked only when the loop is done. A malformed command line gives status 2,
 * while a bad option value or a failed build prints a message and gives 1.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "isam/isbuild.h"
#include "tools/keyspec.h"
#include "tools/orvoisam.h"

namespace tools {
namespace {

// Accepts a whole decimal number up to 0xFFFFFFFF and leaves value untouched on failure. The empty
// text needs its own test because strtoul stops at its terminator, just as after a good number; a
// leading minus needs one because strtoul would negate the number instead of refusing it.
bool parse_count(const std::string& text, std::uint32_t* value) {
    char* end = nullptr;
    unsigned long number = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || text[0] == '-' || number > 0xFFFFFFFFul) return false;
    *value = static_cast<std::uint32_t>(number);
    return true;
}

// Codes 102 and 103 come from the ISAM layer and get their own wording; other codes are looked up
// as errno values.
const char* describe(int error) {
    switch (error) {
        case 102:
            return "bad size, length or file flag";
        case 103:
            return "bad key description";
        default:
            return std::strerror(error);
    }
}

}  // namespace

int run_create(const Arguments& args) {
    if (args.empty() || args[0].starts_with("--")) return 2;
    isam::BuildSpec spec;
    bool have_length = false;
    std::string error;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& option = args[i];
        // The one option without a value, so it must be handled before the next argument is
        // consumed.
        if (option == "--no-primary") {
            spec.zero_part_first = true;
            continue;
        }
        if (i + 1 >= args.size()) return 2;
        const std::string& value = args[++i];
        bool good = true;
        if (option == "--record-length") {
            good = parse_count(value, &spec.record_length);
            have_length = true;
        } else if (option == "--node-size") {
            good = parse_count(value, &spec.node_size);
        } else if (option == "--serial-width") {
            good = parse_count(value, &spec.serial_width);
        } else if (option == "--max-length") {
            good = parse_count(value, &spec.max_length);
        } else if (option == "--file-flags") {
            good = parse_flags(value, kFileFlagNames, std::size(kFileFlagNames), &spec.file_flags,
                               &error);
        } else if (option == "--key") {
            KeyDescriptor key;
            good = parse_key_spec(value, &key, &error);
            // Keys keep their command-line order. A key that failed to parse is appended too, but
            // the check below returns before the spec is used.
            spec.keys.push_back(key);
        } else {
            return 2;
        }
        if (!good) {
            // Only the flag and key parsers fill error; a bad number leaves it empty and gets the
            // generic text.
            std::fprintf(stderr, "orvoisam create: %s\n",
                         error.empty() ? ("bad value for " + option).c_str() : error.c_str());
            return 1;
        }
    }
    if (!have_length || spec.keys.empty()) return 2;
    if (int failure = isam::build_file_set(args[0], spec)) {
        std::fprintf(stderr, "orvoisam create: %s: %s (%d)\n", args[0].c_str(), describe(failure),
                     failure);
        return 1;
    }
    return 0;
}

}  // namespace tools
