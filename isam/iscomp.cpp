/*
 * Turns the entries of a B-tree node into an EntryList and back, in the fixed or the compressed
 * layout according to the key flags. Decoding walks from offset 2 to the used length; compressed
 * entries go through one key buffer, since each may lean on the key before it. Encoding builds a
 * range of the list into a byte vector and starts it with a full key, so the range can stand as a
 * node of its own. An EntryList keeps keys, serials and pointers in parallel vectors, which must
 * change together.
 */
#include "isam/iscomp.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "isam/isbytes.h"
#include "isam/iskey.h"

namespace isam {
namespace {

constexpr std::uint32_t kPointerSize = 4;
constexpr std::uint32_t kMaxSerialWidth = 4;

std::uint8_t fill_byte(std::uint16_t flags) {
    return (flags & KF_ZERO_FILL) ? 0x00 : 0x20;
}

// KF_DUP_COMPRESS adds no count byte: it is carried by the top bit of the previous entry's
// pointer.
std::uint32_t count_bytes(std::uint16_t flags) {
    return ((flags & KF_LEAD_COMPRESS) ? 1u : 0u) + ((flags & KF_TRAIL_COMPRESS) ? 1u : 0u);
}

// The leading count as written, or as the length of the zero-terminated run
// behind it makes it when that run is far from the key length.
int read_lead_count(const std::uint8_t* node, std::uint32_t node_size, std::uint32_t at,
                    std::uint32_t key_length) {
    // Signed on purpose: a byte of 0x80 or more comes out negative, which decode_entry refuses as
    // kBadLeadCount.
    int lead = static_cast<std::int8_t>(node[at]);
    const std::uint8_t* run = node + at + 1;
    const std::uint8_t* end = node + node_size;
    // The search stops at the node's end, so a run without a zero byte is still bounded. With key
    // length 200 and the first zero 20 bytes on, the difference is 180, more than a count byte may
    // hold, and it replaces the byte.
    int difference = static_cast<int>(key_length) - static_cast<int>(std::find(run, end, 0) - run);
    return (difference > kMaxCount || difference < -kMaxCount) ? difference : lead;
}

void append_tail(std::vector<std::uint8_t>* out, std::uint32_t serial_width, std::uint32_t serial,
                 std::uint32_t pointer) {
    std::size_t at = out->size();
    out->resize(at + serial_width + kPointerSize);
    store_n(out->data() + at, static_cast<int>(serial_width), serial);
    store4(out->data() + at + serial_width, pointer & ~kPointerFlag);
}

// With both counts, blank fill and key length 8, "ABEF    " after "ABCD    " shares 2 bytes and
// drops 4 blanks, so it is written as 2, 4, "EF".
void append_compressed(const KeyCursor& cursor, const std::uint8_t* key,
                       const std::uint8_t* previous, std::vector<std::uint8_t>* out) {
    std::uint16_t flags = cursor.description.flags;
    std::uint32_t length = cursor.key_length;
    std::uint32_t lead = 0;
    if ((flags & KF_LEAD_COMPRESS) && previous) {
        lead = static_cast<std::uint32_t>(std::mismatch(key, key + length, previous).first - key);
        lead = std::min<std::uint32_t>(lead, kMaxCount);
    }
    std::uint32_t trail = 0;
    if (flags & KF_TRAIL_COMPRESS) {
        std::uint8_t fill = fill_byte(flags);
        // Stopping at lead keeps the two counts from overlapping. A key equal to the previous one
        // gets lead = length and trail 0; counting its blanks again would push the sum past the
        // key length, which decode_entry rejects.
        while (trail < kMaxCount && length - trail > lead && key[length - trail - 1] == fill) {
            ++trail;
        }
    }
    if (flags & KF_LEAD_COMPRESS) out->push_back(static_cast<std::uint8_t>(lead));
    if (flags & KF_TRAIL_COMPRESS) out->push_back(static_cast<std::uint8_t>(trail));
    out->insert(out->end(), key + lead, key + length - trail);
}

}  // namespace

bool is_compressed(std::uint16_t flags) {
    return (flags & (KF_DUP_COMPRESS | KF_LEAD_COMPRESS | KF_TRAIL_COMPRESS)) != 0;
}

// For a compressed key this assumes nothing is saved: key length 8, a 4-byte serial, the pointer
// and both counts make 18 bytes.
std::uint32_t max_entry_size(const KeyDescriptor& key, std::uint32_t serial_width) {
    std::uint32_t d = (key.flags & KF_DUPLICATES) ? serial_width : 0;
    return static_cast<std::uint32_t>(key_length_of(key)) + d + kPointerSize +
           count_bytes(key.flags);
}

bool description_fits_node(const KeyDescriptor& key, std::uint32_t node_size,
                           std::uint32_t serial_width) {
    if (key.part_count == 0) return true;
    if ((key.flags & KF_DUPLICATES) && (serial_width < 1 || serial_width > kMaxSerialWidth)) {
        return false;
    }
    // A 1024-byte node has 1019 - 2 = 1017 bytes of room, so a fixed entry may take up to 508
    // bytes and a compressed one up to 169.
    std::uint32_t room = node_limit(node_size) - kNodeEntries;
    std::uint32_t entries = is_compressed(key.flags) ? 6 : 2;
    return max_entry_size(key, serial_width) * entries <= room;
}

// i may equal the entry count, which appends. key must not point into this list's own keys,
// because the insertion moves them.
void EntryList::insert(std::size_t i, const std::uint8_t* key, std::uint32_t serial,
                       std::uint32_t pointer) {
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(i * key_length), key, key + key_length);
    serials.insert(serials.begin() + static_cast<std::ptrdiff_t>(i), serial);
    pointers.insert(pointers.begin() + static_cast<std::ptrdiff_t>(i), pointer);
}

void EntryList::erase(std::size_t i) {
    auto at = keys.begin() + static_cast<std::ptrdiff_t>(i * key_length);
    keys.erase(at, at + key_length);
    serials.erase(serials.begin() + static_cast<std::ptrdiff_t>(i));
    pointers.erase(pointers.begin() + static_cast<std::ptrdiff_t>(i));
}

// Appends to tail without clearing it, so tail must be empty or hold keys of the same length. With
// 10 entries and from = 6, entries 0 to 5 stay and 6 to 9 move.
void EntryList::split_off(std::size_t from, EntryList* tail) {
    tail->key_length = key_length;
    auto d = static_cast<std::ptrdiff_t>(from);
    tail->keys.insert(tail->keys.end(), keys.begin() + d * key_length, keys.end());
    tail->serials.insert(tail->serials.end(), serials.begin() + d, serials.end());
    tail->pointers.insert(tail->pointers.end(), pointers.begin() + d, pointers.end());
    keys.resize(from * key_length);
    serials.resize(from);
    pointers.resize(from);
}

// The bounds tests go by used alone, so the caller must keep used within node_size. On failure out
// is left as it was, but key may already have been overwritten.
DecodeResult decode_entry(const KeyCursor& cursor, const std::uint8_t* node,
                          std::uint32_t node_size, std::uint32_t used, std::uint32_t offset,
                          bool duplicate_only, std::uint8_t* key, DecodedEntry* out) {
    std::uint16_t flags = cursor.description.flags;
    std::uint32_t length = cursor.key_length;
    std::uint32_t at = offset;
    if (!duplicate_only) {
        if (at + count_bytes(flags) > used) return DecodeResult::kOutsideNode;
        int lead = 0;
        int trail = 0;
        if (flags & KF_LEAD_COMPRESS) lead = read_lead_count(node, node_size, at++, length);
        if (flags & KF_TRAIL_COMPRESS) trail = static_cast<std::int8_t>(node[at++]);
        if (lead < 0 || static_cast<std::uint32_t>(lead) > length) {
            return DecodeResult::kBadLeadCount;
        }
        if (trail < 0 || static_cast<std::uint32_t>(lead + trail) > length) {
            return DecodeResult::kBadTrailCount;
        }
        std::uint32_t stored = length - static_cast<std::uint32_t>(lead + trail);
        if (at + stored > used) return DecodeResult::kOutsideNode;
        // The first lead bytes of key are not touched: they are the previous entry's, which is how
        // the shared prefix is restored. Entries must therefore be decoded in node order.
        std::memcpy(key + lead, node + at, stored);
        std::memset(key + length - trail, fill_byte(flags), static_cast<std::size_t>(trail));
        at += stored;
    }
    if (at + cursor.serial_width + kPointerSize > used) return DecodeResult::kOutsideNode;
    out->serial = load_n(node + at, static_cast<int>(cursor.serial_width));
    at += cursor.serial_width;
    std::uint32_t raw = load4(node + at);
    at += kPointerSize;
    out->pointer = raw & ~kPointerFlag;
    // A flag on the last entry is ignored, as no entry follows that it could describe.
    out->next_is_duplicate = (raw & kPointerFlag) && at < used;
    out->next = at;
    return DecodeResult::kOk;
}

void read_fixed_entry(const KeyCursor& cursor, const std::uint8_t* node, std::uint32_t offset,
                      std::uint8_t* key, std::uint32_t* serial, std::uint32_t* pointer) {
    const std::uint8_t* p = node + offset;
    // A null key skips the copy, for callers that want only the serial and pointer.
    if (key) std::memcpy(key, p, cursor.key_length);
    p += cursor.key_length;
    *serial = load_n(p, static_cast<int>(cursor.serial_width));
    *pointer = load4(p + cursor.serial_width) & ~kPointerFlag;
}

DecodeResult decode_node(const KeyCursor& cursor, const std::uint8_t* node, std::uint32_t node_size,
                         std::uint32_t used, EntryList* out, std::vector<std::uint32_t>* offsets) {
    if (offsets) offsets->clear();
    out->clear();
    out->key_length = cursor.key_length;
    // Bytes at the end too few for an entry are ignored: with 12-byte entries and used = 1000, 998
    // / 12 gives 83 entries. This branch has no failing result.
    if (!is_compressed(cursor.description.flags)) {
        // Fixed-size entries: the lists take their final size at once.
        const std::size_t count =
            used > kNodeEntries ? (used - kNodeEntries) / cursor.entry_size : 0;
        out->keys.resize(count * cursor.key_length);
        out->serials.resize(count);
        out->pointers.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto at = static_cast<std::uint32_t>(kNodeEntries + i * cursor.entry_size);
            read_fixed_entry(cursor, node, at, out->key(i), &out->serials[i], &out->pointers[i]);
            if (offsets) offsets->push_back(at);
        }
        return DecodeResult::kOk;
    }
    std::array<std::uint8_t, ISAM_MAX_KEY_LENGTH> key{};
    DecodedEntry entry;
    // entry lives outside the loop because its next_is_duplicate decides how the following entry
    // is read; it starts false, so the first entry is read in full. Each decoded entry takes at
    // least its 4 pointer bytes, so the walk ends.
    for (std::uint32_t at = kNodeEntries; at < used; at = entry.next) {
        DecodeResult result = decode_entry(cursor, node, node_size, used, at,
                                           entry.next_is_duplicate, key.data(), &entry);
        // Entries decoded before the bad one stay in out.
        if (result != DecodeResult::kOk) return result;
        if (offsets) offsets->push_back(at);
        out->insert(out->size(), key.data(), entry.serial, entry.pointer);
    }
    return DecodeResult::kOk;
}

// The size of out is not compared with node_limit here, so the caller must choose a range that
// fits.
void encode_entries(const KeyCursor& cursor, const EntryList& list, std::size_t begin,
                    std::size_t end, std::vector<std::uint8_t>* out,
                    std::vector<std::uint32_t>* offsets) {
    out->clear();
    if (offsets) offsets->clear();
    std::uint16_t flags = cursor.description.flags;
    bool compressed = is_compressed(flags);
    if (!compressed) {
        // Fixed-size entries: the bytes take their final size at once.
        out->resize((end - begin) * cursor.entry_size);
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t at = (i - begin) * cursor.entry_size;
            if (offsets) offsets->push_back(kNodeEntries + static_cast<std::uint32_t>(at));
            std::uint8_t* entry = out->data() + at;
            std::memcpy(entry, list.key(i), cursor.key_length);
            store_n(entry + cursor.key_length, static_cast<int>(cursor.serial_width),
                    list.serials[i]);
            store4(entry + cursor.key_length + cursor.serial_width,
                   list.pointers[i] & ~kPointerFlag);
        }
        return;
    }
    for (std::size_t i = begin; i < end; ++i) {
        if (offsets) offsets->push_back(kNodeEntries + static_cast<std::uint32_t>(out->size()));
        const std::uint8_t* key = list.key(i);
        // The entry at begin gets no previous key even when the list has one, since that key may
        // lie in another node.
        const std::uint8_t* previous = i > begin ? list.key(i - 1) : nullptr;
        if (!compressed) {
            // The last 4 bytes of out are the previous entry's pointer, high byte first, so its
            // top bit can be set there. This must happen before this entry's tail is appended.
            out->insert(out->end(), key, key + cursor.key_length);
        } else if ((flags & KF_DUP_COMPRESS) && previous &&
                   keys_equal(cursor.key_length, key, previous)) {
            (*out)[out->size() - kPointerSize] |= 0x80;
        } else {
            append_compressed(cursor, key, previous, out);
        }
        append_tail(out, cursor.serial_width, list.serials[i], list.pointers[i]);
    }
}

}  // namespace isam
