/*
 * Builds a new index completely in memory and writes it only after the spec has passed its checks
 * and neither file exists. Node numbers start at 1, so node n lies at (n - 1) * node size. The key
 * descriptions must name their root nodes, but the roots come after them, so the descriptions are
 * encoded twice: once to learn how many nodes they fill, and again with the real root numbers.
 */
#include "isam/isbuild.h"

#include <cerrno>
#include <cstring>

#include "isam/isbytes.h"
#include "isam/iscomp.h"
#include "isam/isdict.h"
#include "isam/isfile.h"
#include "isam/iskey.h"
#include "platform/platform.h"

namespace isam {
namespace {

constexpr std::uint32_t kMinNodeSize = 256;
constexpr std::uint32_t kMaxNodeSize = 65536;
constexpr std::uint32_t kVariableNodeSize = 1024;  // fragments assume it
constexpr std::uint32_t kMaxVariableLength = 32512;
constexpr std::uint32_t kMaxSerialWidth = 4;
constexpr int kMaxLeadKeyLength = 127;  // longer keys defeat the lead-count reading rule
constexpr std::uint16_t kKnownFileFlags = kFileKeyMask | kFileNoReuse | kFileCompress;

// Roots are numbered in key order. A zero-part description gets none, so it uses up no node. The
// key length is always worked out from the parts, whatever the caller put there; the loop changes
// a copy and leaves spec alone.
std::vector<KeyDescriptor> stored_descriptions(const BuildSpec& spec, std::uint32_t first_root) {
    std::vector<KeyDescriptor> stored;
    if (spec.zero_part_first) stored.push_back(KeyDescriptor{});
    std::uint32_t root = first_root;
    for (KeyDescriptor key : spec.keys) {
        key.key_length = static_cast<std::int16_t>(key_length_of(key));
        key.root_node = root++;
        stored.push_back(key);
    }
    return stored;
}

int write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    platform::File file = platform::kNoFile;
    if (int error = platform::open_file(path, platform::OpenMode::kCreateReadWrite, &file)) {
        return error;
    }
    // Empty content still creates the file. The file is closed after a failed write too, and the
    // write's error takes precedence over the one from closing.
    int error = bytes.empty() ? 0 : platform::write_at(file, 0, bytes.data(), bytes.size());
    int closed = platform::close_file(file);
    return error ? error : closed;
}

}  // namespace

int check_build_spec(const BuildSpec& spec) {
    // A maximum length of 0 means fixed-length records. Otherwise it must exceed the record length
    // and stay below 32512, and the node size must be exactly 1024.
    bool variable = spec.max_length != 0;
    if (spec.node_size < kMinNodeSize || spec.node_size > kMaxNodeSize ||
        spec.record_length > 0xFFFF || spec.serial_width > kMaxSerialWidth ||
        (spec.file_flags & ~kKnownFileFlags) != 0 ||
        (variable &&
         (spec.max_length <= spec.record_length || spec.max_length >= kMaxVariableLength ||
          spec.node_size != kVariableNodeSize)) ||
        ((spec.file_flags & kFileCompress) && !variable)) {
        return kErrBadArgument;
    }
    if (spec.keys.size() > ISAM_MAX_PARTS) return kErrBadKey;
    for (const KeyDescriptor& key : spec.keys) {
        // A description without parts is refused here, since zero_part_first is the way to ask for
        // one. The length tests run only after the description itself has proved valid.
        if (key.part_count == 0 || !validate_description(key, spec.record_length) ||
            !description_fits_node(key, spec.node_size, spec.serial_width) ||
            ((key.flags & KF_LEAD_COMPRESS) && key_length_of(key) > kMaxLeadKeyLength)) {
            return kErrBadKey;
        }
    }
    return 0;
}

std::vector<std::uint8_t> build_index_image(const BuildSpec& spec) {
    std::uint32_t size = spec.node_size;
    // Roots do not change an entry's size, so the chain's length is known first.
    std::size_t key_nodes = encode_key_nodes(stored_descriptions(spec, 0), size, 2).size();
    std::uint32_t first_root = 2 + static_cast<std::uint32_t>(key_nodes);
    std::vector<KeyDescriptor> stored = stored_descriptions(spec, first_root);
    auto chain = encode_key_nodes(stored, size, 2);
    // With one description node and two keys the roots are 3 and 4, so the image has four nodes.
    // Without keys this is the last description node.
    std::uint32_t highest = first_root + static_cast<std::uint32_t>(spec.keys.size()) - 1;

    // Zero filling also gives each root its level 0, so only the used count has to be set below.
    std::vector<std::uint8_t> image(std::size_t{highest} * size, 0);
    DictionaryFields fields;
    fields.node_size = size;
    fields.key_count = static_cast<std::uint16_t>(stored.size());
    fields.serial_width = static_cast<std::int8_t>(spec.serial_width);
    fields.record_length = static_cast<std::uint16_t>(spec.record_length);
    fields.key_node = 2;
    fields.max_length = static_cast<std::uint16_t>(spec.max_length);
    fields.file_flags = spec.file_flags;
    encode_dictionary(fields, image.data());
    store4(image.data() + kDictHighestNode, highest);
    // The chain begins at node 2, so chain[0] goes one node size into the image.
    for (std::size_t i = 0; i < chain.size(); ++i) {
        std::memcpy(image.data() + (i + 1) * size, chain[i].data(), size);
    }
    for (std::uint32_t root = first_root; root <= highest; ++root) {
        store2(image.data() + std::size_t{root - 1} * size + kNodeUsed, kNodeEntries);
    }
    return image;
}

int build_file_set(std::string_view base, const BuildSpec& spec) {
    if (int error = check_build_spec(spec)) return error;
    std::string index = std::string(base) + ".idx";
    std::string data = std::string(base) + ".dat";
    if (platform::file_exists(index) || platform::file_exists(data)) return EEXIST;
    int error = write_file(index, build_index_image(spec));
    if (!error && spec.record_length != 0) error = write_file(data, {});
    if (error) platform::remove_file(index);
    return error;
}

}  // namespace isam
