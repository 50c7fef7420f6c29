/*
 * Prints the dictionary and key descriptions of a file set by reading its .idx file directly
 * through the platform layer instead of opening it as an ISAM file. The first bytes give the node
 * size, which is needed to read node 1 whole; the decoded dictionary then names the first
 * key-description node, and the chain is followed from there. Keys are gathered first and printed
 * only after the chain has decoded, so a bad node ends the run with the dictionary shown but no
 * keys.
 */
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "isam/isbytes.h"
#include "isam/isdict.h"
#include "platform/platform.h"
#include "tools/keyspec.h"
#include "tools/orvoisam.h"

namespace tools {
namespace {

// Owns the open file and closes it on each return path of run_info. The kNoFile test covers an
// open that failed.
struct IndexFile {
    platform::File file = platform::kNoFile;
    ~IndexFile() {
        if (file != platform::kNoFile) platform::close_file(file);
    }
};

// Reads node n (from 1) whole; false on a failed or short read.
bool read_node(const IndexFile& index, std::uint32_t size, std::uint32_t n,
               std::vector<std::uint8_t>* node) {
    // Node n starts at (n - 1) * size, so node 3 with 1024-byte nodes is at 2048. The product is
    // taken in 64 bits to reach beyond 4 GiB. n must not be 0, as the subtraction would wrap.
    node->assign(size, 0);
    std::size_t done = 0;
    int error =
        platform::read_at(index.file, std::uint64_t{n - 1} * size, node->data(), size, &done);
    return error == 0 && done == size;
}

// Takes both the raw node and its decoded form, because the values fetched with load4 are read
// straight from the node bytes.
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
    using namespace isam;
    if (args.size() != 1) return 2;
    std::string path = args[0] + ".idx";
    IndexFile index;
    if (int error = platform::open_file(path, platform::OpenMode::kReadOnly, &index.file)) {
        std::fprintf(stderr, "orvoisam info: %s: %s\n", path.c_str(), std::strerror(error));
        return 1;
    }
    // The node size is itself stored in the dictionary node, so a short head is read first to
    // learn how much to read. If that fails, size stays 0 and the minimum check below rejects the
    // file.
    std::uint8_t head[8] = {};
    std::size_t done = 0;
    std::vector<std::uint8_t> node;
    std::uint32_t size = 0;
    if (platform::read_at(index.file, 0, head, sizeof head, &done) == 0 && done == sizeof head) {
        size = dictionary_node_size(head);
    }
    if (size < kDictMinNodeSize || !read_node(index, size, 1, &node)) {
        std::fprintf(stderr, "orvoisam info: %s: no dictionary\n", path.c_str());
        return 1;
    }
    DictionaryFields fields = decode_dictionary(node.data(), size);
    print_dictionary(node.data(), fields);

    std::vector<KeyDescriptor> keys;
    std::uint32_t next = fields.key_node;
    // A chain cannot be longer than its descriptions; a cycle stops there.
    for (std::size_t hops = 0;
         next != 0 && keys.size() < fields.key_count && hops <= fields.key_count; ++hops) {
        // decode_key_node adds the node's descriptions to keys and moves next along the chain; 0
        // ends it.
        if (!read_node(index, size, next, &node) ||
            !decode_key_node(node.data(), size, fields.key_count, &keys, &next)) {
            std::fprintf(stderr, "orvoisam info: %s: bad key-description node %u\n", path.c_str(),
                         next);
            return 1;
        }
    }
    // Counts real keys only, from 0, which is the numbering "dump --key N" uses. With a zero-part
    // description followed by two keys, they are shown as key 0 and key 1.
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
