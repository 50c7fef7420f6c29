// orvoisam dump BASE [--key N] [--def FILE.dfn]: every live record, one line
// each, in record-number order or in the order of key N:
//   RECNUM<TAB>[KEY<TAB>]RECORD
// KEY (with --key) is the record's key in readable form (keyspec.h); RECORD
// is hex, or with a definition file its fields as NAME=text (record_text.h).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "isam/isam.h"
#include "isam/iskey.h"
#include "tools/keyspec.h"
#include "tools/orvoisam.h"
#include "tools/record_text.h"

namespace tools {
namespace {

struct DumpOptions {
    int key_number = -1;
    std::string definition;
};

bool parse_options(const Arguments& args, DumpOptions* options) {
    if (args.empty() || args.size() % 2 == 0) return false;
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--key") {
            options->key_number = std::atoi(args[i + 1].c_str());
        } else if (args[i] == "--def") {
            options->definition = args[i + 1];
        } else {
            return false;
        }
    }
    return true;
}

// Key N's description, or false when the file has no such key.
bool chosen_key(int fd, int number, KeyDescriptor* key) {
    DictionaryInfo info{};
    if (isam_keyinfo(fd, &info, 0) != 0) return false;
    if (number < 0) return true;
    key->part_count = -1;
    bool zero_part = isam_keyinfo(fd, key, 1) == 0 && key->part_count == 0;
    return isam_keyinfo(fd, key, number + (zero_part ? 2 : 1)) == 0 && key->part_count > 0;
}

}  // namespace

int run_dump(const Arguments& args) {
    DumpOptions options;
    if (!parse_options(args, &options)) return 2;
    std::vector<dictionary::FieldEntry> fields;
    int record_length = 0;
    if (!options.definition.empty() &&
        dictionary::read_field_layout(options.definition, &record_length, &fields) != 0) {
        std::fprintf(stderr, "orvoisam dump: %s: not a readable definition file\n",
                     options.definition.c_str());
        return 1;
    }
    std::string base = set_base(args[0]);
    isam_init();
    int fd = isam_open(base.c_str(), ISAM_VARLEN | ISAM_INPUT);
    if (fd < 0) {
        std::fprintf(stderr, "orvoisam dump: cannot open %s: error %d\n", base.c_str(),
                     static_cast<int>(isam_last_error));
        return 1;
    }
    KeyDescriptor key{};
    std::vector<std::uint8_t> record(record_buffer_size(fd) + 1, 0);
    if (!chosen_key(fd, options.key_number, &key) ||
        isam_start(fd, &key, 0, record.data(), ISAM_FIRST) != 0) {
        std::fprintf(stderr, "orvoisam dump: no such key\n");
        isam_close(fd);
        return 2;
    }
    std::vector<std::uint8_t> key_bytes(ISAM_MAX_KEY_LENGTH);
    int status = 0;
    while (isam_read(fd, record.data(), ISAM_NEXT) == 0) {
        std::string line = std::to_string(*isam_recnum_of(fd)) + "\t";
        if (options.key_number >= 0) {
            isam::build_key(key, record.data(), key_bytes.data());
            line += format_key(key, key_bytes.data()) + "\t";
        }
        std::size_t size = record_size(fd);
        line += fields.empty() ? to_hex(record.data(), size)
                               : format_fields(record.data(), size, fields);
        std::printf("%s\n", line.c_str());
    }
    if (*isam_error_of(fd) != ISAM_EENDFILE) {
        std::fprintf(stderr, "orvoisam dump: read failed: error %d\n",
                     static_cast<int>(*isam_error_of(fd)));
        status = 1;
    }
    isam_close(fd);
    return status;
}

}  // namespace tools
