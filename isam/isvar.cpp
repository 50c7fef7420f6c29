/*
 * Splits a record's tail into fragments, packs them into nodes, and later reads or frees them
 * through the pointer kept in the record buffer. store_tail, load_tail and drop_tail are the entry
 * points; the last two walk the chain with follow_chain, which has each fragment checked before it
 * is handed on. All three work in the one node buffer of file.fragments, so prepare_variable must
 * run first. Storing and dropping also move nodes between class lists: the heads come from the
 * dictionary, change in memory through update_class, and are stored back at the end.
 */
#include "isam/isvar.h"

#include <algorithm>

#include "isam/isbytes.h"
#include "isam/isdict.h"
#include "isam/isfree.h"
#include "isam/ismemory.h"
#include "isam/issystem.h"
#include "isam/istail.h"

namespace isam {

namespace {

struct TailPointer {
    // The length as stored, so in a compressed file the compressed size. 0 means the record has no
    // tail.
    std::uint32_t length;
    std::uint32_t slot;
    std::uint32_t node;
};

std::uint8_t* pointer_bytes(IsamFile& file) {
    return file.record.data() + file.record_length + kSlotTailLength;
}

TailPointer tail_pointer(IsamFile& file) {
    const std::uint8_t* p = pointer_bytes(file);
    return {load2u(p), p[kSlotTailSlot - kSlotTailLength], load_n(p + 3, 3)};
}

void set_tail_pointer(IsamFile& file, TailPointer t) {
    std::uint8_t* p = pointer_bytes(file);
    store2(p, t.length);
    p[kSlotTailSlot - kSlotTailLength] = static_cast<std::uint8_t>(t.slot);
    store_n(p + 3, 3, t.node);
}

// Works in a buffer of its own, because the caller still has another node half changed in the
// shared fragment buffer.
void patch_node(IsamFile& file, std::uint32_t node, std::uint32_t offset, std::uint32_t value) {
    std::vector<std::uint8_t> buffer;
    allocate_block(file, buffer, file.node_size);
    read_node_held(file, node, buffer.data());
    store4(buffer.data() + offset, value);
    hold_node(file, node, buffer.data());
}

// Reads the dictionary only while the reload flag is set. Later calls keep the copy in memory,
// which update_class may have changed since.
void load_heads(IsamFile& file) {
    FragmentState& f = file.fragments;
    if (!f.reload) return;
    for (std::uint32_t c = 0; c < kClassCount; ++c) {
        f.heads[c] = load4(file.dictionary.data() + kDictClassHeads + 4 * c);
    }
    f.reload = false;
}

void store_heads(IsamFile& file) {
    for (std::uint32_t c = 0; c < kClassCount; ++c) {
        store4(file.dictionary.data() + kDictClassHeads + 4 * c, file.fragments.heads[c]);
    }
}

// The directory grows down from the node's end: in a 1024-byte node slot 0 has its length at 1017
// and its offset at 1019, slot 1 at 1013 and 1015. The length field of the highest slot is thus
// the lower edge of the directory, and fragment data must end there.
std::uint32_t slot_length_at(const IsamFile& file, std::uint32_t i) {
    return file.node_size - kFragSlotLengthFromEnd - 4 * i;
}
std::uint32_t slot_offset_at(const IsamFile& file, std::uint32_t i) {
    return file.node_size - kFragSlotOffsetFromEnd - 4 * i;
}

// The division has to be signed: 0 free bytes give -1 / 200 = 0, where unsigned arithmetic would
// wrap to a huge class. 200 free bytes are still class 0, 201 are class 1.
std::uint32_t class_of(int free_bytes) {
    return static_cast<std::uint32_t>((free_bytes - 1) / static_cast<int>(kClassWidth));
}

// Moves the node in buffer to the list that fits its free bytes, so the caller sets kFragFree
// first. Neighbours are held here, but the node itself is changed only in buffer, and the caller
// must hold or release it.
void update_class(IsamFile& file, std::uint32_t node, std::uint8_t* buffer) {
    std::uint32_t now = class_of(load2u(buffer + kFragFree));
    // Only five class lists exist: a larger class means corrupt free bytes.
    if (now >= kClassCount) error_exit(file, kErrBadFile);
    std::uint32_t stored = buffer[kFragClass];
    if (now == stored) return;
    auto& heads = file.fragments.heads;
    // Class 0 has no list, so a node coming from it has nothing to unlink.
    if (stored != 0 && stored < kClassCount) {
        std::uint32_t next = load4(buffer + kFragNext);
        std::uint32_t prev = load4(buffer + kFragPrev);
        if (next) patch_node(file, next, kFragPrev, prev);
        if (prev) {
            patch_node(file, prev, kFragNext, next);
        } else {
            // Without a predecessor the node was the head of its list, so the head moves on to its
            // successor.
            heads[stored] = next;
        }
        store4(buffer + kFragNext, 0);
        store4(buffer + kFragPrev, 0);
    }
    // The node goes in at the front, which needs only the old head patched and no walk along the
    // list.
    if (now != 0) {
        std::uint32_t old = heads[now];
        store4(buffer + kFragNext, old);
        store4(buffer + kFragPrev, 0);
        if (old) patch_node(file, old, kFragPrev, node);
        heads[now] = node;
    }
    buffer[kFragClass] = static_cast<std::uint8_t>(now);
}

// Of 1024 bytes, 23 of header and 3 at the end leave 998 free. The zero fill also means no slots,
// no next fragment and class 0, which is on no list.
void start_empty(IsamFile& file, std::uint8_t* buffer) {
    std::fill_n(buffer, file.node_size, std::uint8_t{0});
    store2(buffer + kFragSignature, kFragSignatureValue);
    store2(buffer + kFragFree, file.node_size - kFragData - 3);
    store2(buffer + kFragFirstUnused, kFragData);
    buffer[file.node_size - 3] = kFragMarker;
}

// Puts n bytes in as a new fragment; returns its slot.
std::uint32_t put_fragment(IsamFile& file, std::uint8_t* buffer, const std::uint8_t* bytes,
                           std::uint32_t n) {
    std::uint32_t slots = buffer[kFragSlots];
    std::uint32_t free_bytes = load2u(buffer + kFragFree);
    std::uint32_t first = load2u(buffer + kFragFirstUnused);
    std::uint32_t slot = slots;
    // Reuses an unused slot if there is one, the highest first. Only a new slot costs 4 more bytes
    // for its directory entry.
    for (std::uint32_t i = slots; i-- > 0;) {
        if (load2u(buffer + slot_offset_at(file, i)) == 0) {
            slot = i;
            break;
        }
    }
    std::uint32_t added = slot == slots ? 4 : 0;
    std::uint32_t slots_after = slots + (added ? 1 : 0);
    // The slot count is one byte, and the data may not run into the directory. A full fragment in
    // an empty node just fits: 23 + 994 = 1017, where the length of slot 0 begins.
    if (free_bytes < n + added || slots_after > 255 || first < kFragData ||
        first + n > slot_length_at(file, slots_after - 1)) {
        error_exit(file, kErrBadFile);
    }
    std::copy_n(bytes, n, buffer + first);
    if (added) buffer[kFragSlots] = static_cast<std::uint8_t>(slots + 1);
    store2(buffer + slot_offset_at(file, slot), first);
    store2(buffer + slot_length_at(file, slot), n);
    store2(buffer + kFragFree, free_bytes - n - added);
    store2(buffer + kFragFirstUnused, first + n);
    return slot;
}

// A node on the first non-empty class list that can take r more bytes, or 0.
std::uint32_t find_room(IsamFile& file, std::uint32_t r, std::uint8_t* buffer) {
    // Starts one class above that of r + 4 bytes, so that even the fullest node of the class has
    // room. For r = 200 this is class 2, with at least 401 free bytes for the 204 needed; a class
    // 1 node might have only 201. From r = 797 on no class qualifies and the caller takes a new
    // node.
    std::uint32_t k = (r + 3) / kClassWidth + 1;
    if (k >= kClassCount) return 0;
    const auto& heads = file.fragments.heads;
    while (k < kClassCount && heads[k] == 0) ++k;
    if (k == kClassCount) return 0;
    std::uint32_t steps = 0;
    const std::uint32_t limit = chain_limit(file);
    for (std::uint32_t n = heads[k]; n != 0; n = load4(buffer + kFragNext)) {
        // Bounds the walk, so a damaged list that loops ends in an error.
        if (++steps > limit) error_exit(file, kErrBadFile);
        read_node_held(file, n, buffer);
        // On return buffer holds this node, and store_tail puts the fragment straight into it.
        if (load2u(buffer + kFragFree) >= r + 4) return n;
    }
    return 0;
}

struct Fragment {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t next_node;  // 0 when the chain ends here
    std::uint32_t next_slot;
};

// Reads a chain node into buffer and checks the fragment at slot.
Fragment read_fragment(IsamFile& file, std::uint32_t node, std::uint32_t slot,
                       std::uint8_t* buffer) {
    read_node_held(file, node, buffer);
    if (load2u(buffer + kFragSignature) != kFragSignatureValue || slot >= buffer[kFragSlots]) {
        error_exit(file, kErrBadFile);
    }
    Fragment f{load2u(buffer + slot_offset_at(file, slot)),
               load2u(buffer + slot_length_at(file, slot)), 0, 0};
    // An unused slot has length 0 and is refused here. As no fragment is empty, each step of
    // follow_chain makes progress and a looping chain cannot run forever.
    if (f.length == 0 || f.offset < kFragData ||
        f.offset + f.length > slot_length_at(file, buffer[kFragSlots] - 1)) {
        error_exit(file, kErrBadFile);
    }
    if (buffer[kFragContinues] == 1) {
        f.next_node = load_n(buffer + kFragChainNode, 3);
        f.next_slot = buffer[kFragChainSlot];
    }
    return f;
}

// Walks a chain of stored length total, handing each fragment to visit.
template <class Visit>
void follow_chain(IsamFile& file, TailPointer t, Visit&& visit) {
    std::uint8_t* buffer = file.fragments.buffer.data();
    std::uint32_t done = 0;
    std::uint32_t node = t.node;
    std::uint32_t slot = t.slot;
    while (node != 0) {
        Fragment f = read_fragment(file, node, slot, buffer);
        // Checked before visit, so a visitor that copies to position at never goes past the stored
        // length.
        if (f.length > t.length - done) error_exit(file, kErrBadFile);
        std::uint32_t at = done;
        done += f.length;
        // The link to the next fragment is already copied into f, so visit may change the buffer
        // or release the node.
        visit(node, slot, f, at);
        node = f.next_node;
        slot = f.next_slot;
    }
    if (done != t.length) error_exit(file, kErrBadFile);
}

// Expects the node still in the shared buffer, as follow_chain leaves it when it calls visit.
void remove_fragment(IsamFile& file, std::uint32_t node, std::uint32_t slot, const Fragment& f) {
    std::uint8_t* buffer = file.fragments.buffer.data();
    std::uint32_t slots = buffer[kFragSlots];
    std::uint32_t in_use = 0;
    for (std::uint32_t i = 0; i < slots; ++i) {
        if (load2u(buffer + slot_offset_at(file, i)) != 0) ++in_use;
    }
    // With its last fragment gone the node is released. Setting the free bytes to 0 first makes
    // update_class take it off its list without putting it on another.
    if (in_use == 1) {
        store2(buffer + kFragFree, 0);
        update_class(file, node, buffer);
        release_node(file, node);
        return;
    }
    std::uint32_t first = load2u(buffer + kFragFirstUnused);
    // Closes the gap by moving the later fragments down; the offsets behind it then drop by the
    // same length.
    std::copy(buffer + f.offset + f.length, buffer + first, buffer + f.offset);
    // The slot is emptied but stays in the directory, because other records point to their
    // fragments by slot number. So only the fragment's bytes become free, not the 4 of the slot.
    store2(buffer + slot_offset_at(file, slot), 0);
    store2(buffer + slot_length_at(file, slot), 0);
    for (std::uint32_t i = 0; i < slots; ++i) {
        std::uint32_t at = load2u(buffer + slot_offset_at(file, i));
        if (at > f.offset) store2(buffer + slot_offset_at(file, i), at - f.length);
    }
    store2(buffer + kFragFree, load2u(buffer + kFragFree) + f.length);
    store2(buffer + kFragFirstUnused, first - f.length);
    update_class(file, node, buffer);
    hold_node(file, node, buffer);
}

}  // namespace

void prepare_variable(IsamFile& file) {
    // Nodes above 1024 bytes would have free space beyond the five classes.
    if (file.max_length >= kMaxLengthLimit || file.node_size > kMaxFragmentNodeSize) {
        error_exit(file, kErrBadFile);
    }
    allocate_block(file, file.fragments.buffer, file.node_size);
    file.fragments.heads = {};
    file.fragments.reload = true;
    file.fragments.prepared = true;
    file.current_length = file.max_length;
}

void release_variable(IsamFile& file) {
    release_block(file.fragments.buffer);
    release_block(file.fragments.scratch);
    file.fragments.prepared = false;
}

void store_tail(IsamFile& file, const std::uint8_t* record) {
    if (file.current_length > file.max_length) error_exit(file, kErrTooLong);
    // A record without a tail still needs its pointer cleared, or it would keep the one left in
    // the record buffer.
    if (file.current_length <= file.record_length) return set_tail_pointer(file, {0, 0, 0});
    const std::uint8_t* tail = record + file.record_length;
    std::uint32_t length = file.current_length - file.record_length;
    if (file.mode & kCompressedBit) {
        compress_tail(tail, length, file.fragments.scratch);
        tail = file.fragments.scratch.data();
        length = static_cast<std::uint32_t>(file.fragments.scratch.size());
    }
    load_heads(file);
    std::uint8_t* buffer = file.fragments.buffer.data();
    TailPointer last{length, 0, 0};
    // The chain is built from its end, since each node stores the place of the next fragment,
    // which must be known by then. For 1989 bytes the last byte goes in first, then bytes 994 to
    // 1987, then 0 to 993.
    if (std::uint32_t r = length % kFullFragment) {
        std::uint32_t node = find_room(file, r, buffer);
        if (node == 0) {
            node = allocate_node(file);
            start_empty(file, buffer);
        }
        last.slot = put_fragment(file, buffer, tail + length - r, r);
        last.node = node;
        update_class(file, node, buffer);
        hold_node(file, node, buffer);
    }
    for (std::uint32_t piece = length / kFullFragment; piece-- > 0;) {
        std::uint32_t node = allocate_node(file);
        start_empty(file, buffer);
        put_fragment(file, buffer, tail + piece * kFullFragment, kFullFragment);
        // Nothing is stored yet if the tail is a multiple of 994 bytes; this piece then ends the
        // chain.
        if (last.node != 0) {
            buffer[kFragChainSlot] = static_cast<std::uint8_t>(last.slot);
            store_n(buffer + kFragChainNode, 3, last.node);
            buffer[kFragContinues] = 1;
        }
        // No update_class is needed: a full fragment leaves 0 free bytes, and the class is already
        // 0.
        hold_node(file, node, buffer);
        last.node = node;
        last.slot = 0;
    }
    set_tail_pointer(file, last);
    store_heads(file);
}

void load_tail(IsamFile& file, std::uint8_t* record) {
    TailPointer t = tail_pointer(file);
    file.current_length = file.record_length;
    if (t.length == 0) return;
    bool compressed = file.mode & kCompressedBit;
    std::uint32_t room = file.max_length - file.record_length;
    if (compressed) {
        // The scratch block has to take the stored bytes even if they are more than the expanded
        // tail may have.
        resize_block(file, file.fragments.scratch, std::max<std::size_t>(t.length, room + 10));
    } else if (t.length > room) {
        error_exit(file, kErrBadFile);
    }
    std::uint8_t* target = compressed ? file.fragments.scratch.data() : record + file.record_length;
    const std::uint8_t* buffer = file.fragments.buffer.data();
    follow_chain(file, t, [&](std::uint32_t, std::uint32_t, const Fragment& f, std::uint32_t at) {
        std::copy_n(buffer + f.offset, f.length, target + at);
    });
    long length = t.length;
    if (compressed) {
        // The limit is the room behind the fixed part; a negative result is treated as a damaged
        // file.
        length = expand_tail(target, target + t.length, record + file.record_length, room);
        if (length < 0) error_exit(file, kErrBadFile);
    }
    file.current_length = file.record_length + static_cast<std::uint32_t>(length);
}

// Leaves the pointer in the record buffer as it was, so it names freed fragments until store_tail
// or the caller replaces it.
void drop_tail(IsamFile& file) {
    TailPointer t = tail_pointer(file);
    if (t.length == 0) return;
    load_heads(file);
    follow_chain(file, t,
                 [&](std::uint32_t node, std::uint32_t slot, const Fragment& f, std::uint32_t) {
                     remove_fragment(file, node, slot, f);
                 });
    store_heads(file);
}

}  // namespace isam
