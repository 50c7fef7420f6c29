// orvoisam dump BASE [--key N]: every live record, one line each,
// "RECNUM<TAB>HEX", in record-number order or in the order of key N.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "isam/isam.h"
#include "tools/orvoisam.h"
#include "tools/record_text.h"

namespace tools {

int run_dump(const Arguments& args) {
    // Two arguments would be BASE and a lone "--key" or its value, so only one or three are
    // accepted.
    if (args.empty() || (args.size() != 1 && args.size() != 3)) return 2;
    int key_number = -1;
    if (args.size() == 3) {
        if (args[1] != "--key") return 2;
        key_number = std::atoi(args[2].c_str());
    }
    isam_init();
    int fd = isam_open(args[0].c_str(), ISAM_VARLEN | ISAM_INPUT);
    if (fd < 0) {
        std::fprintf(stderr, "orvoisam dump: cannot open %s: error %d\n", args[0].c_str(),
                     static_cast<int>(isam_last_error));
        return 1;
    }
    // Left zeroed when no key is asked for: a description with no parts selects record-number
    // order.
    DictionaryInfo info{};
    KeyDescriptor key{};
    // The extra byte keeps the vector non-empty even when the size comes back as 0.
    std::vector<std::uint8_t> record(record_buffer_size(fd) + 1, 0);
    bool chosen = isam_keyinfo(fd, &info, 0) == 0;
    if (chosen && key_number >= 0) {
        key.part_count = -1;
        bool zero_part = isam_keyinfo(fd, &key, 1) == 0 && key.part_count == 0;
        // Descriptions count from 1 and user keys from 0. A zero-part description in first place
        // is not counted as a key, so "--key 0" means description 2 in such a file and description
        // 1 otherwise.
        chosen = isam_keyinfo(fd, &key, key_number + (zero_part ? 2 : 1)) == 0;
    }
    if (!chosen || isam_start(fd, &key, 0, record.data(), ISAM_FIRST) != 0) {
        std::fprintf(stderr, "orvoisam dump: no such key\n");
        isam_close(fd);
        return 2;
    }
    int status = 0;
    // isam_start has set the position at the first record, so reading on with ISAM_NEXT covers the
    // file in the chosen order.
    while (isam_read(fd, record.data(), ISAM_NEXT) == 0) {
        std::printf("%d\t%s\n", static_cast<int>(*isam_recnum_of(fd)),
                    to_hex(record.data(), record_size(fd)).c_str());
    }
    // The loop ends on any failure; only end of file counts as a complete dump.
    if (*isam_error_of(fd) != ISAM_EENDFILE) {
        std::fprintf(stderr, "orvoisam dump: read failed: error %d\n",
                     static_cast<int>(*isam_error_of(fd)));
        status = 1;
    }
    isam_close(fd);
    return status;
}

}  // namespace tools
