/*
 * Keeps a cursor's path, a stack of nodes linked through parent from the current node up to the
 * root, and its cache. init_cursor places the root, push moves a child from the cache or a reused
 * object onto the path, and pop hands it back. Ownership moves with the pointers, so a node is in
 * one place at a time.
 */
#include "isam/ispath.h"

#include <algorithm>
#include <cstdlib>

#include "isam/iscomp.h"
#include "isam/isfile.h"
#include "isam/isfree.h"
#include "isam/isidxio.h"
#include "isam/iskey.h"
#include "isam/isnode.h"

namespace isam {

void init_cursor(IsamFile& file, KeyCursor& cursor, const KeyDescriptor& key) {
    if (!description_fits_node(key, file.node_size, file.serial_width)) {
        error_exit(file, kErrBadKey);
    }
    cursor.description = key;
    cursor.key_length = static_cast<std::uint32_t>(key_length_of(key));
    // The length computed from the parts replaces the one in the description, which key_info later
    // copies out.
    cursor.description.key_length = static_cast<std::int16_t>(cursor.key_length);
    cursor.serial_width = (key.flags & KF_DUPLICATES) ? file.serial_width : 0;
    cursor.entry_size = max_entry_size(key, file.serial_width);
    cursor.compare_length = cursor.key_length;
    cursor.saved_key.fill(0);
    cursor.saved_record = 0;
    cursor.saved_serial = 0;
    cursor.cache.clear();
    cursor.path = make_node(file, key.root_node);
}

void push(IsamFile& file, KeyCursor& cursor, std::uint32_t n) {
    if (n == 0) check_failed(file, "ispath", 78);
    auto cached = std::find_if(cursor.cache.begin(), cursor.cache.end(),
                               [n](const auto& node) { return node->node_number == n; });
    std::unique_ptr<PathNode> node;
    if (cached != cursor.cache.end()) {
        node = std::move(*cached);
        cursor.cache.erase(cached);
    } else {
        node = reuse_node(file, cursor, n);
    }
    load_node(file, *node);
    // Drops the entry a cached node stood on when it last left the path.
    node->position = 0;
    // Levels fall by one on every step down, so a damaged tree cannot loop.
    if (cursor.path && node->level + 1 != cursor.path->level) {
        // Cached before the failure is raised, so the cursor keeps the node and its path stays as
        // it was.
        cache_node(cursor, std::move(node));
        check_failed(file, "ispath", 78);
    }
    node->parent = std::move(cursor.path);
    cursor.path = std::move(node);
}

bool pop(IsamFile&, KeyCursor& cursor) {
    if (!cursor.path->parent) return false;
    std::unique_ptr<PathNode> node = std::move(cursor.path);
    // The parent must be taken first: cache_node resets it, which would free the rest of the path.
    cursor.path = std::move(node->parent);
    // An emptied node was given back by the removal that emptied it; one
    // that is empty on disk is damage, which a read must not spread.
    if (node->used > kNodeEntries) cache_node(cursor, std::move(node));
    return true;
}

void pop_to_root(IsamFile& file, KeyCursor& cursor) {
    while (pop(file, cursor)) {
    }
}

// Read once per process. Unset, non-numeric or non-positive settings give 128, a setting of 5 is
// raised to 20, and 2^20 is the ceiling.
std::size_t path_cache_size() {
    static const std::size_t size = [] {
        const char* setting = std::getenv("ORVO_ISAM_NODE_CACHE");
        long wanted = setting ? std::strtol(setting, nullptr, 10) : 0;
        if (wanted <= 0) return kDefaultPathCache;
        return std::max(kMinPathCache, static_cast<std::size_t>(std::min(wanted, 1L << 20)));
    }();
    return size;
}

void cache_node(KeyCursor& cursor, std::unique_ptr<PathNode> node) {
    node->parent.reset();
    cursor.cache.push_back(std::move(node));
    if (cursor.cache.size() <= path_cache_size()) return;
    // Searches from the oldest end. When the cache holds nothing but changed nodes, it grows past
    // the limit.
    auto oldest_clean = std::find_if(cursor.cache.begin(), cursor.cache.end(),
                                     [](const auto& n) { return n->state != NodeState::kChanged; });
    if (oldest_clean != cursor.cache.end()) {
        cursor.spare = std::move(*oldest_clean);
        cursor.cache.erase(oldest_clean);
    }
}

// Leaves the root in place. Changed nodes are freed unwritten, so they must be flushed beforehand.
void release_cursor(KeyCursor& cursor) {
    while (cursor.path && cursor.path->parent) cursor.path = std::move(cursor.path->parent);
    cursor.cache.clear();
}

}  // namespace isam
