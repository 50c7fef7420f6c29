/*
 * Hands out and takes back index node and record numbers through chained list nodes, used as a
 * stack. Each list keeps its head node in memory with a state: load_head reads it on first need,
 * store_fill marks it changed, and flush_free_lists writes it. The record list keeps its entries
 * in index nodes, so record calls take nodes from the node list and return them there. Node calls
 * never go the other way, which bounds the recursion.
 */
#include "isam/isfree.h"

#include <algorithm>

#include "isam/isbytes.h"
#include "isam/ismemory.h"
#include "isam/issystem.h"

namespace isam {

namespace {

FreeList& list_of(IsamFile& file, FreeKind kind) {
    return kind == FreeKind::kNodes ? file.node_free : file.record_free;
}

bool never_reused(const IsamFile& file, FreeKind kind) {
    return kind == FreeKind::kRecords && (file.state & kStateNoReuse);
}

// A list node's used length must leave room for its marker bytes.
bool fill_sound(const IsamFile& file, std::uint32_t fill) {
    // With 1024-byte nodes the largest accepted value is 1018, which is 6 + 253 * 4; the value
    // must also lie on an entry boundary.
    return fill >= kFreeEntries && fill + 4 <= file.node_size && (fill - kFreeEntries) % 4 == 0;
}

void load_head(IsamFile& file, FreeList& list) {
    // A loaded buffer is kept, since reading the node again would lose changes not yet written.
    if (list.state != 0) return;
    allocate_block(file, list.buffer, file.node_size);
    read_node_held(file, list.head, list.buffer.data());
    list.fill = load2u(list.buffer.data() + kFreeUsed);
    // Checked before the state becomes 1, so a bad node is not taken as loaded.
    if (!fill_sound(file, list.fill)) error_exit(file, kErrBadFile);
    list.state = 1;
}

// Leaves the stored used length and the state to the caller, who must finish with store_fill.
void start_list_node(IsamFile& file, FreeList& list, std::uint32_t node, std::uint32_t next) {
    allocate_block(file, list.buffer, file.node_size);
    std::fill(list.buffer.begin(), list.buffer.end(), std::uint8_t{0});
    mark_node(file, list.buffer.data(), kFreeMarker, kFreeType);
    store4(list.buffer.data() + kFreeNext, next);
    list.head = node;
    list.fill = kFreeEntries;
}

void store_fill(FreeList& list) {
    store2(list.buffer.data() + kFreeUsed, list.fill);
    list.state = 2;
}

}  // namespace

// Takes the last entry of the head node, or counts highest up when the list is empty or reuse is
// off. An empty head of the node list is itself the free number: its used length 6 drops to 2 and
// the head moves on. A record list node is given up one step earlier, when 10 drops to 6, and goes
// back to the node list.
std::uint32_t allocate_number(IsamFile& file, FreeKind kind) {
    FreeList& list = list_of(file, kind);
    if (never_reused(file, kind) || list.head == 0) return ++list.highest;
    load_head(file, list);
    // An empty record list node holds no number: give it back and go on.
    const std::uint32_t limit = kind == FreeKind::kRecords ? chain_limit(file) : 0;
    for (std::uint32_t steps = 0; kind == FreeKind::kRecords && list.fill < kFreeEntries + 4;) {
        // Stops a chain that loops back on itself.
        if (++steps > limit) error_exit(file, kErrBadFile);
        std::uint32_t empty = list.head;
        list.head = load4(list.buffer.data() + kFreeNext);
        // The buffer still holds the old head; clearing the state makes load_head read the next
        // one.
        list.state = 0;
        release_number(file, FreeKind::kNodes, empty);
        if (list.head == 0) return ++list.highest;
        load_head(file, list);
    }
    // Only the node list can still have an empty head here.
    std::uint32_t result =
        list.fill >= kFreeEntries + 1 ? load4(list.buffer.data() + list.fill - 4) : list.head;
    list.fill -= 4;
    std::uint32_t keep_above = kind == FreeKind::kNodes ? 2 : kFreeEntries;
    if (list.fill > keep_above) {
        store_fill(list);
        return result;
    }
    std::uint32_t used_up = list.head;
    list.head = load4(list.buffer.data() + kFreeNext);
    list.state = 0;
    if (kind == FreeKind::kRecords) release_number(file, FreeKind::kNodes, used_up);
    return result;
}

// Appends the number to the head node. When the list is empty or its head is full, a released node
// becomes the new head itself and is not stored as an entry, while a record number first needs a
// list node from the node list.
void release_number(IsamFile& file, FreeKind kind, std::uint32_t number) {
    if (never_reused(file, kind)) return;
    FreeList& list = list_of(file, kind);
    if (list.head == 0) {
        std::uint32_t node =
            kind == FreeKind::kNodes ? number : allocate_number(file, FreeKind::kNodes);
        start_list_node(file, list, node, 0);
        store_fill(list);
        if (kind == FreeKind::kNodes) return;
    }
    load_head(file, list);
    // With 1024-byte nodes the last append starts at 1014 and ends at 1018; the next number needs
    // a new head.
    if (list.fill + 4 <= file.node_size - 4) {
        store4(list.buffer.data() + list.fill, number);
        list.fill += 4;
    } else {
        // Held back like every node change before the end of the operation.
        if (list.state == 2) hold_node(file, list.head, list.buffer.data());
        std::uint32_t old_head = list.head;
        if (kind == FreeKind::kNodes) {
            start_list_node(file, list, number, old_head);
        } else {
            start_list_node(file, list, allocate_number(file, FreeKind::kNodes), old_head);
            store4(list.buffer.data() + kFreeEntries, number);
            list.fill += 4;
        }
    }
    store_fill(list);
}

std::uint32_t allocate_node(IsamFile& file) {
    return allocate_number(file, FreeKind::kNodes);
}

void release_node(IsamFile& file, std::uint32_t node) {
    release_number(file, FreeKind::kNodes, node);
}

void flush_free_lists(IsamFile& file) {
    for (FreeList* list : {&file.record_free, &file.node_free}) {
        if (list->state != 2) continue;
        write_node(file, list->head, list->buffer.data());
        list->state = 1;
    }
}

// Only marks buffers as not loaded, so the next load_head reads the node again; head and highest
// keep their values.
void discard_free_lists(IsamFile& file, int mode) {
    for (FreeList* list : {&file.node_free, &file.record_free}) {
        if (mode == kDiscardAll || list->state == 2) list->state = 0;
    }
}

std::uint32_t count_free(IsamFile& file, FreeKind kind, FreeListVisit visit, void* context) {
    FreeList& list = list_of(file, kind);
    // The walk does not look at the head buffer, so changes still waiting there are missed.
    if (list.state == 2) check_report("isfree", 147);
    // A buffer of its own, so that the head buffer's state is left alone.
    std::vector<std::uint8_t> node;
    allocate_block(file, node, file.node_size);
    std::uint32_t count = 0;
    std::uint32_t steps = 0;
    const std::uint32_t limit = chain_limit(file);
    for (std::uint32_t n = list.head; n != 0; n = load4(node.data() + kFreeNext)) {
        if (++steps > limit) error_exit(file, kErrBadFile);
        read_node(file, n, node.data());
        std::uint32_t fill = load2u(node.data() + kFreeUsed);
        if (!fill_sound(file, fill)) error_exit(file, kErrBadFile);
        if (visit) visit(node.data(), n, context);
        // Counts entries only: an empty list node adds 0, although the node list would hand it out
        // too.
        count += (fill - kFreeEntries) / 4;
    }
    return count;
}

void release_free_buffers(IsamFile& file) {
    // Changes still unwritten at this point are reported and then dropped; the number tells which
    // list had them.
    if (file.node_free.state == 2) check_report("isfree", 197);
    if (file.record_free.state == 2) check_report("isfree", 198);
    for (FreeList* list : {&file.node_free, &file.record_free}) {
        release_block(list->buffer);
        list->state = 0;
    }
}

}  // namespace isam
