/*
 * Prints the dictionary and the keys of a file set from the head of its index file. run_info reads
 * the head once, shows whatever dictionary came back, and goes on to the keys only if the whole
 * head was read. The exit status is 2 for wrong arguments, 1 for a head that could not be read in
 * full, and 0 otherwise.
 */
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "isam/isbytes.h"
#include "isam/isdict.h"
#include "isam/isrebuild.h"
#include "tools/keyspec.h"
#include "tools/orvoisam.h"
#include "tools/record_text.h"

namespace tools {
namespace {

// Draws on two views of the same node: f holds the decoded fields, while d is the raw node, from
// which load4 takes the values at the kDict offsets. d must therefore reach past the furthest of
// those offsets.
void print_dictionary(const std::uint8_t* d, const isam::DictionaryFields& f) {
    using namespace isam;
    std::printf("node size        %u\n", f.node_size);
    std::printf("record length    %u\n", f.record_length);
    std::printf("max length       %u\n", f.max_length);
    std::printf("serial width     %d\n", f.serial_width);
    std::printf("file flags       0x%04x %s\n", f.file_flags,
                format_flags(f.file_flags, kFileFlagNames, std::size(kFileFlagNames)).c_str());
    std::printf("key descriptions %u (first node %u)\n", f.key_count, f.key_node);
    std::printf("highest node     %u\n", load4(d + kDictHighestNode));
    std::printf("highest record   %u\n", load4(d + kDictHighestRecord));
    std::printf("free node list   %u\n", load4(d + kDictFreeNodeHead));
    std::printf("free record list %u\n", load4(d + kDictFreeRecordHead));
    std::printf("change counter   %u\n", load4(d + kDictChangeCounter));
    std::printf("unique id        %u\n", load4(d + kDictUniqueId));
    std::printf("audit node       %u\n", f.audit_node);
}

}  // namespace

int run_info(const Arguments& args) {
    if (args.size() != 1) return 2;
    isam::IndexHead head;
    std::string error;
    bool whole = isam::read_index_head(set_base(args[0]) + ".idx", &head, &error);
    // A damaged key-description chain still leaves the dictionary to show.
    if (!head.dictionary.empty()) print_dictionary(head.dictionary.data(), head.fields);
    if (!whole) {
        std::fprintf(stderr, "orvoisam info: %s\n", error.c_str());
        return 1;
    }
    const std::vector<KeyDescriptor>& keys = head.keys;
    // Counts only keys that have parts: a description without parts followed by two keys gives
    // numbers 0 and 1.
    int number = 0;
    for (const KeyDescriptor& key : keys) {
        if (key.part_count == 0) {
            std::printf("no primary key: record-number order\n");
            continue;
        }
        std::printf("key %d root %u length %d %s\n", number++, key.root_node, key.key_length,
                    format_key_spec(key).c_str());
    }
    return 0;
}

}  // namespace tools
