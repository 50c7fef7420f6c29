/*
 * Converts the dictionary and the key descriptions between structs and raw node bytes, working
 * only on buffers the caller supplies or receives. A key description passes through two layers:
 * the entry functions handle one description, and the node functions pack entries behind a used
 * length and link the nodes. Reading a chain is left to the caller, who calls decode_key_node once
 * per node with the same output vector and follows the returned next number. Writing is done in
 * one call, which returns all the node buffers.
 */
#include "isam/isdict.h"

#include <algorithm>
#include <cstring>

#include "isam/isbytes.h"

namespace isam {
namespace {

// Constant bytes every dictionary carries; kept as read, written on create.
constexpr std::uint8_t kHeadBytes[] = {0xFE, 0x53, 0x02, 0x02, 0x04, 0x04};
constexpr std::size_t kConstant10 = 10;
constexpr std::size_t kConstant54 = 54;
// The array also holds a terminating zero, so the copy below takes 4 bytes and not its sizeof.
constexpr char kMark[] = "kjsk";

// The flag applies to a whole entry, so all its parts have the same size. Encoding and decoding
// must both take the step from here or they lose their place after the first part.
std::size_t part_size(std::uint16_t flags) {
    return (flags & KF_NULL_KEY) ? 6 : 5;
}

}  // namespace

// Widened before the addition, so a stored 0xFFFF gives 65536 and does not wrap to 0.
std::uint32_t dictionary_node_size(const std::uint8_t* dictionary) {
    return std::uint32_t{load2u(dictionary + kDictNodeSizeLess1)} + 1;
}

// Copies the values without judging them; a serial width byte of 0xFF comes out as -1. The file
// flags are found from the end of the node, so a wrong node_size reads them from the wrong place.
DictionaryFields decode_dictionary(const std::uint8_t* d, std::uint32_t node_size) {
    DictionaryFields f;
    f.node_size = node_size;
    f.key_count = load2u(d + kDictKeyCount);
    f.serial_width = static_cast<std::int8_t>(d[kDictSerialWidth]);
    f.record_length = load2u(d + kDictRecordLength);
    f.key_node = load4(d + kDictKeyNode);
    f.audit_node = load4(d + kDictAuditNode);
    f.max_length = load2u(d + kDictMaxLength);
    f.file_flags = load2u(d + node_size - kDictFileFlagsFromEnd);
    return f;
}

// Bytes without a constant or a field are left as they were, which is why the buffer has to be
// zeroed first. With 1024-byte nodes the file flags go to 1018 and the mark to 1020.
void encode_dictionary(const DictionaryFields& f, std::uint8_t* d) {
    std::memcpy(d, kHeadBytes, sizeof kHeadBytes);
    store2(d + kDictNodeSizeLess1, f.node_size - 1);
    store2(d + kDictKeyCount, f.key_count);
    d[kConstant10] = 0x07;
    d[kDictSerialWidth] = static_cast<std::uint8_t>(f.serial_width);
    store2(d + kDictRecordLength, f.record_length);
    store4(d + kDictKeyNode, f.key_node);
    store4(d + kDictAuditNode, f.audit_node);
    d[kConstant54] = 0x08;
    store2(d + kDictMaxLength, f.max_length);
    store2(d + f.node_size - kDictFileFlagsFromEnd, f.file_flags);
    std::memcpy(d + f.node_size - kDictMarkFromEnd, kMark, 4);
}

std::size_t key_entry_size(const KeyDescriptor& key) {
    return kKeyEntryParts + part_size(key.flags) * static_cast<std::size_t>(key.part_count);
}

// Writes key_entry_size(key) bytes; the caller makes sure they fit.
void encode_key_entry(const KeyDescriptor& key, std::uint8_t* out) {
    std::size_t size = key_entry_size(key);
    store2(out + kKeyEntryLength, static_cast<std::uint32_t>(size));
    store4(out + kKeyEntryRoot, key.root_node);
    // The shift drops bit 0 and the cast keeps the eight bits above it.
    out[kKeyEntryFlags] = static_cast<std::uint8_t>(key.flags >> 1);
    std::uint8_t* p = out + kKeyEntryParts;
    for (int i = 0; i < key.part_count; ++i, p += part_size(key.flags)) {
        const KeyPart& part = key.parts[i];
        store2(p + kPartStart, static_cast<std::uint16_t>(part.start));
        store2(p + kPartLength, static_cast<std::uint16_t>(part.length));
        p[kPartType] = static_cast<std::uint8_t>(part.type);
        // The fill byte is the upper half of the type: 0x2000 stores 0x20. Without KF_NULL_KEY
        // that half is not stored and reads back as 0.
        if (key.flags & KF_NULL_KEY) p[kPartFill] = static_cast<std::uint8_t>(part.type >> 8);
    }
    // Set after the loop, since store2 would overwrite it. A description without parts has no
    // start to carry the bit, so it does not keep KF_DUPLICATES.
    if (key.part_count > 0 && (key.flags & KF_DUPLICATES)) {
        out[kKeyEntryParts + kPartStart] |= kPartDuplicatesBit;
    }
}

std::size_t decode_key_entry(const std::uint8_t* p, const std::uint8_t* end, KeyDescriptor* key) {
    // The fixed 7 bytes must be there before the length can be read; that length is then held
    // against the same end.
    if (end - p < static_cast<std::ptrdiff_t>(kKeyEntryParts)) return 0;
    std::size_t size = load2u(p + kKeyEntryLength);
    if (size < kKeyEntryParts || size > static_cast<std::size_t>(end - p)) return 0;
    *key = KeyDescriptor{};
    key->flags = static_cast<std::uint16_t>(p[kKeyEntryFlags] << 1);
    std::size_t step = part_size(key->flags);
    // Bytes that do not fill a whole part are ignored: 19 bytes with 5-byte parts give two parts
    // and 2 left over. The full 19 is still returned, so the next entry is found.
    std::size_t parts = (size - kKeyEntryParts) / step;
    // Must come before the loop, which writes into the fixed array of parts.
    if (parts > ISAM_MAX_PARTS) return 0;
    key->part_count = static_cast<std::int16_t>(parts);
    key->root_node = load4(p + kKeyEntryRoot);
    int length = 0;
    const std::uint8_t* q = p + kKeyEntryParts;
    for (std::size_t i = 0; i < parts; ++i, q += step) {
        std::uint16_t start = load2u(q + kPartStart);
        // Only the first part's top bit means duplicates; the mask below removes it from every
        // start.
        if (i == 0 && (start & 0x8000)) key->flags |= KF_DUPLICATES;
        KeyPart& part = key->parts[i];
        part.start = static_cast<std::int16_t>(start & 0x7FFF);
        part.length = load2(q + kPartLength);
        part.type = q[kPartType];
        if (key->flags & KF_NULL_KEY) part.type |= static_cast<std::uint16_t>(q[kPartFill] << 8);
        length += part.length;
    }
    // Summed as int and clamped, because a plain cast would wrap: 40000 becomes 32767 and not a
    // negative length.
    key->key_length = static_cast<std::int16_t>(std::clamp(length, -32768, 32767));
    return size;
}

// The next number is set even when the result is false, and entries decoded before a malformed one
// stay in out.
bool decode_key_node(const std::uint8_t* node, std::uint32_t node_size, std::size_t wanted,
                     std::vector<KeyDescriptor>* out, std::uint32_t* next) {
    *next = load4(node + kKeyNodeNext);
    std::size_t used = load2u(node + kKeyNodeUsed);
    // Valid lengths run from 6, an empty node, to the start of the marker bytes, so entries are
    // not read out of the marker.
    if (used < kKeyNodeEntries || used > node_size - kMarkFromEnd) return false;
    const std::uint8_t* p = node + kKeyNodeEntries;
    const std::uint8_t* end = node + used;
    // The limit counts what earlier nodes of the chain added to out as well.
    while (p < end && out->size() < wanted) {
        KeyDescriptor key;
        std::size_t size = decode_key_entry(p, end, &key);
        if (size == 0) return false;
        out->push_back(key);
        p += size;
    }
    return true;
}

// Keeps the order of keys and returns at least one node, even for an empty list.
std::vector<std::vector<std::uint8_t>> encode_key_nodes(const std::vector<KeyDescriptor>& keys,
                                                        std::uint32_t node_size,
                                                        std::uint32_t first_node) {
    std::vector<std::vector<std::uint8_t>> nodes;
    // The next field stays 0, which marks the last node, until another node is needed.
    auto start_node = [&] {
        nodes.emplace_back(node_size, 0);
        std::uint8_t* n = nodes.back().data();
        store2(n + kKeyNodeUsed, kKeyNodeEntries);
        n[node_size - kMarkFromEnd] = kKeyNodeMark;
        n[node_size - kTypeFromEnd] = kKeyNodeType;
    };
    start_node();
    for (const KeyDescriptor& key : keys) {
        std::size_t size = key_entry_size(key);
        std::size_t used = load2u(nodes.back().data() + kKeyNodeUsed);
        if (used + size > node_size - kMarkFromEnd) {
            // The link has to be written before start_node, which changes what nodes.back() is.
            // The size before the addition is also the new node's index: with first_node 2 and one
            // node so far, the link is 3.
            store4(nodes.back().data() + kKeyNodeNext,
                   first_node + static_cast<std::uint32_t>(nodes.size()));
            start_node();
            used = kKeyNodeEntries;
        }
        encode_key_entry(key, nodes.back().data() + used);
        store2(nodes.back().data() + kKeyNodeUsed, static_cast<std::uint32_t>(used + size));
    }
    return nodes;
}

}  // namespace isam
