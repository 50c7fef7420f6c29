/*
 * Moves B-tree nodes between their in-memory objects and the index file. load_node turns an
 * invalid object into a clean one; at the end of an operation flush_indexes writes the changed
 * objects, or discard_indexes forgets them.
 */
#include "isam/isidxio.h"

#include <algorithm>

#include "isam/isbytes.h"
#include "isam/iscomp.h"
#include "isam/isfile.h"
#include "isam/isfree.h"
#include "isam/issystem.h"

namespace isam {

void load_node(IsamFile& file, PathNode& node) {
    if (node.state != NodeState::kInvalid) return;
    read_node(file, node.node_number, node.buffer.data());
    node.used = load2u(node.buffer.data() + kNodeUsed);
    node.level = node.buffer[file.node_size - kNodeLevelFromEnd];
    node.position = 0;
    node.state = NodeState::kClean;
    if (node.used < kNodeEntries || node.used > node_limit(file.node_size)) {
        // The state was already clean, so it is reset before the failure is reported; otherwise a
        // later load_node would skip reading and use the rejected lengths.
        node.state = NodeState::kInvalid;
        check_failed(file, "iscomp", 63);
    }
}

void write_node_object(IsamFile& file, PathNode& node) {
    if (node.node_number == 0) check_failed(file, "isidxio", 40);
    write_node(file, node.node_number, node.buffer.data());
    node.state = NodeState::kClean;
}

void flush_indexes(IsamFile& file) {
    for (KeyCursor& cursor : file.cursors) {
        pop_to_root(file, cursor);
        for (auto& node : cursor.cache) {
            if (node->state == NodeState::kChanged) write_node_object(file, *node);
        }
        if (cursor.path->state == NodeState::kChanged) write_node_object(file, *cursor.path);
        // Changed nodes may have pushed the cache past its size; now all are clean.
        if (std::size_t keep = path_cache_size(); cursor.cache.size() > keep) {
            // The front of the cache goes: with 10 nodes and keep at 6, the first 4 are erased.
            cursor.cache.erase(cursor.cache.begin(),
                               cursor.cache.end() - static_cast<std::ptrdiff_t>(keep));
        }
    }
}

void discard_indexes(IsamFile& file, int mode) {
    for (KeyCursor& cursor : file.cursors) {
        // Straight to the root: a discarded path releases nothing.
        while (cursor.path->parent) {
            // The local pointer keeps the node alive while its parent takes its place on the path.
            std::unique_ptr<PathNode> node = std::move(cursor.path);
            cursor.path = std::move(node->parent);
            cache_node(cursor, std::move(node));
        }
        std::erase_if(cursor.cache, [mode](const auto& node) {
            return mode == kDiscardAll || node->state == NodeState::kChanged;
        });
        // The root object stays, since the path needs a top, and the invalid state makes the next
        // load_node read it again.
        cursor.path->state = NodeState::kInvalid;
        cursor.path->position = 0;
    }
}

}  // namespace isam
