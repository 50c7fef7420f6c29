// Test and benchmark support: opens a file set made by the builder into a
// handle as far as the B-tree needs it (index and data file, dictionary,
// key descriptions, one cursor per index), without locks or a table slot.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "isam/isbytes.h"
#include "isam/isdict.h"
#include "isam/isfile.h"
#include "isam/ispath.h"
#include "isam/isrefresh.h"
#include "isam/issystem.h"

namespace isam::testing {

// A key of one character part.
inline KeyDescriptor char_key(std::uint16_t flags, int length, int start = 0) {
    // Zeroing also clears the unused parts and root_node. As an example, length 2 and start 6 give
    // a key over record bytes 6 and 7 with key_length 2.
    KeyDescriptor key{};
    key.flags = flags;
    key.part_count = 1;
    key.parts[0] = {static_cast<std::int16_t>(start), static_cast<std::int16_t>(length), KT_CHAR};
    key.key_length = static_cast<std::int16_t>(length);
    return key;
}

inline std::unique_ptr<IsamFile> open_btree_handle(const std::string& base,
                                                   std::uint32_t node_size) {
    auto file = std::make_unique<IsamFile>();
    file->mode = 2;
    file->node_size = node_size;
    // The caller gives the node size because the buffer needs its size before the dictionary can
    // be read.
    file->dictionary.assign(node_size, 0);
    bool opened = run(*file, OperationKind::kOpenClose, [&](IsamFile& f) {
        open_kind(f, FileKind::kIndex, base + ".idx");
        read_dictionary(f);
        DictionaryFields fields = decode_dictionary(f.dictionary.data(), f.node_size);
        // A record length of 0 means an index-only file, which has no data file to open.
        if (fields.record_length) open_kind(f, FileKind::kData, base + ".dat");
        f.record_length = fields.record_length;
        f.serial_width = static_cast<std::uint32_t>(fields.serial_width);
        f.slot_size = f.record_length + 1;
        f.record.assign(f.slot_size, 0);
        f.change_count = load4(f.dictionary.data() + kDictChangeCounter);
        std::vector<KeyDescriptor> keys;
        std::vector<std::uint8_t> node(f.node_size);
        // Follows the chain of key-description nodes; decode_key_node appends to keys and moves n
        // to the next node. The loop ends at node 0 or once all key_count descriptions are there.
        for (std::uint32_t n = fields.key_node; n != 0 && keys.size() < fields.key_count;) {
            read_node(f, n, node.data());
            if (!decode_key_node(node.data(), f.node_size, fields.key_count, &keys, &n)) {
                error_exit(f, kErrBadKey);
            }
        }
        for (const KeyDescriptor& key : keys) {
            if (key.part_count == 0) {
                // A description without parts stands for record-number order: it sets a flag and
                // gets no cursor.
                f.state |= kStateNoPrimary;
                continue;
            }
            f.cursors.emplace_back();
            init_cursor(f, f.cursors.back(), key);
        }
        f.key_count = static_cast<std::uint32_t>(f.cursors.size());
        // One past the last cursor selects record-number order. With two real keys and a zero-part
        // description, key_count and current_key are both 2.
        f.current_key = (f.state & kStateNoPrimary) ? f.key_count : 0;
    });
    if (!opened) return nullptr;
    return file;
}

// Closes the files only; the IsamFile object still belongs to the holder of the unique_ptr.
inline void close_btree_handle(IsamFile& file) {
    close_kind(file, FileKind::kIndex);
    close_kind(file, FileKind::kData);
}

}  // namespace isam::testing
