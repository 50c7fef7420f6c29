/*
 * Checks a whole ISAM file set against itself and returns the inconsistencies as lines of text,
 * without repairing anything. check_file copies the files into memory, under a shared lock when
 * asked, and check_copy then runs the passes over that copy. The passes share one Checker: each
 * node reached is claimed for one use, and each data slot gets state bits that later passes read
 * or add to. Their order therefore matters: slots are scanned before the free lists and trees that
 * refer to them, and the passes that report leftovers (deleted records, nodes nobody claimed) come
 * last. Most problems end only the branch being followed, so one run can list many.
 */
#include "isam/ischeck.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "isam/isbytes.h"
#include "isam/iscomp.h"
#include "isam/isdict.h"
#include "isam/isfile.h"
#include "isam/isfree.h"
#include "isam/iskey.h"
#include "isam/islive.h"
#include "isam/isopen.h"
#include "isam/issystem.h"
#include "isam/istail.h"
#include "isam/isvar.h"
#include "platform/platform.h"

namespace isam {
namespace {

constexpr std::size_t kMaxIndexes = 64;
// Caps the ranges printed, not the count: problem_list still gives the full number of items in its
// brackets.
constexpr std::size_t kListedRanges = 20;
constexpr std::size_t kSlotChunk = 64 * 1024;
constexpr int kCopyPasses = 4;

// What a node of the index file serves as; every node serves as exactly one.
enum class Use : std::uint8_t {
    // The starting state. A node still in it after all passes is reported by report_lost_nodes.
    kNone,
    kDictionary,
    kKeyNode,
    kTree,
    kFreeNode,
    kNodeListNode,
    kRecordListNode,
    kFragment,
    kAudit,
};

// Indexed by the numeric value of Use, so the order here must match the enumerators; a new use
// needs its name at the same place.
constexpr const char* kUseNames[] = {
    "unused",
    "the dictionary",
    "a key-description node",
    "a B-tree node",
    "a free node",
    "a node of the free node list",
    "a node of the free record list",
    "a fragment node",
    "the audit node",
};

const char* use_name(Use use) {
    return kUseNames[static_cast<std::size_t>(use)];
}

// Record states, as bits.
constexpr std::uint8_t kLive = 0x01;
constexpr std::uint8_t kDeleted = 0x02;
// Added to the bits a slot already has: a deleted record on the free list ends as 0x06, and one
// left at 0x02 is what report_unlisted_deleted looks for. A slot with an unknown flag byte starts
// from 0.
constexpr std::uint8_t kOnFreeList = 0x04;

// Writes its parts into a fresh stream, so a manipulator such as std::hex affects just the parts
// after it in the same call. A std::uint8_t would print as a character; callers widen it first, as
// with int{flag}.
template <class... Parts>
std::string cat(const Parts&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

// A file as copied (islive.h); reads come from the copy.
struct OpenFile {
    // Borrowed from the SetCopy, which must outlive the Checker. For an index-only file the data
    // side is left unset with size 0.
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::uint64_t size = 0;
};

void take_copy(const std::vector<std::uint8_t>& bytes, OpenFile& file) {
    file.bytes = &bytes;
    file.size = bytes.size();
}

// Copies n bytes or refuses the whole read; out is left untouched on failure.
bool read_bytes(const OpenFile& file, std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    // The offset is tested first so that the subtraction cannot wrap. With size 100 and offset 96,
    // n = 8 is refused because 4 bytes are left.
    if (offset > file.size || n > file.size - offset) return false;
    std::memcpy(out, file.bytes->data() + offset, n);
    return true;
}

// A fragment node as read once, with which record holds each of its fragments.
struct FragmentNode {
    // Set as the last step of read_fragment_node, so a node whose reading stopped early stays
    // false and fragment_node hands out nullptr for it.
    bool sound = false;
    std::uint32_t stored_class = 0;
    // Compared with stored_class once all class lists are walked; it also reveals a node met for a
    // second time.
    std::uint32_t list_class = 0;  // the class list it was found on, 0 = none
    std::uint32_t list_next = 0;
    std::uint32_t list_previous = 0;
    bool continues = false;
    // One link serves the whole node, which is why a continuing node may hold just one fragment.
    std::uint32_t chain_node = 0;
    std::uint32_t chain_slot = 0;
    std::vector<std::uint32_t> offsets;  // per slot, 0 = unused
    std::vector<std::uint32_t> lengths;
    std::vector<std::uint32_t> owners;  // record holding the fragment, 0 = none
};

struct Checker {
    std::vector<std::string> problems;
    OpenFile index;
    OpenFile data;
    std::uint32_t node_size = 0;
    std::vector<std::uint8_t> dictionary;
    DictionaryFields fields;
    // Taken from the dictionary and not checked against the file, so it can exceed what nodes
    // covers; claim tests both limits.
    std::uint32_t highest_node = 0;
    std::uint32_t highest_record = 0;
    std::uint32_t slot_size = 0;
    bool variable = false;
    IsamFile shape;  // node size and serial width, as cursors are built from
    std::vector<KeyCursor> cursors;
    // Runs parallel to cursors. An unusable description still takes a place in both, so index
    // numbers keep matching the key mask bits.
    std::vector<bool> usable;           // per index: its description can be used
    // Indexed by node number with entry 0 unused, as records is by record number.
    std::vector<Use> nodes;             // per node that the index file holds
    std::vector<std::uint8_t> records;  // per slot that the data file holds
    std::map<std::uint32_t, FragmentNode> fragments;
    CheckProgress progress;
};

void problem(Checker& c, std::string text) {
    c.problems.push_back(std::move(text));
}

// "3, 5-9, 12" for sorted numbers, the first kListedRanges ranges only.
std::string ranges(const std::vector<std::uint32_t>& numbers) {
    std::string text;
    std::size_t listed = 0;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        // Tested before the next range is written, so the dots appear only when there is a range
        // beyond the limit.
        if (listed++ == kListedRanges) return text + ", ...";
        if (!text.empty()) text += ", ";
        text += std::to_string(numbers[i]);
        if (j > i) text += cat("-", numbers[j]);
        i = j + 1;
    }
    return text;
}

void problem_list(Checker& c, const std::string& what, const std::vector<std::uint32_t>& numbers) {
    if (!numbers.empty()) problem(c, cat(what, " (", numbers.size(), "): ", ranges(numbers)));
}

// Notes that node n serves as use; false with a problem when n lies outside
// the file or already serves (fragment nodes may be reached more than once).
bool claim(Checker& c, std::uint32_t n, Use use, const std::string& where) {
    if (n == 0 || n > c.highest_node) {
        problem(c, cat(where, ": node ", n, " is outside 1 to ", c.highest_node));
        return false;
    }
    // The dictionary may count more nodes than the file holds: with 10 counted and 8 held, nodes
    // has 9 entries, and 9 and 10 are refused here.
    if (n >= c.nodes.size()) {
        problem(c, cat(where, ": node ", n, " lies beyond the end of the index file"));
        return false;
    }
    Use& owner = c.nodes[n];
    if (owner == Use::kNone || (owner == use && use == Use::kFragment)) {
        owner = use;
        return true;
    }
    // Refusing a second claim also ends the walks: a key-description chain, free list or tree that
    // leads back to a node it already used stops here instead of looping.
    if (owner == use) {
        problem(c, cat(where, ": node ", n, " is reached twice"));
    } else {
        problem(c, cat(where, ": node ", n, " is ", use_name(use), " and also ", use_name(owner)));
    }
    return false;
}

// Node n starts at (n - 1) * node_size, so n must be at least 1; callers have claimed the node
// before they read it. The buffer is resized to one node, and its old content is lost.
bool read_node_bytes(Checker& c, std::uint32_t n, std::vector<std::uint8_t>& buffer,
                     const std::string& where) {
    buffer.assign(c.node_size, 0);
    if (read_bytes(c.index, std::uint64_t{n - 1} * c.node_size, buffer.data(), c.node_size)) {
        return true;
    }
    problem(c, cat(where, ": node ", n, " cannot be read"));
    return false;
}

bool marked(const Checker& c, const std::vector<std::uint8_t>& node, std::uint8_t marker,
            std::uint8_t type) {
    return node[c.node_size - kMarkFromEnd] == marker && node[c.node_size - kTypeFromEnd] == type;
}

// ---- dictionary and key descriptions ----

bool read_dictionary(Checker& c, const std::string& base, const SetCopy& copy) {
    // Returning false makes the whole check answer kUnreadable, since every later pass depends on
    // the sizes read here.
    std::string path = base + ".idx";
    if (int error = copy.index_error) {
        problem(c, cat(path, ": ", std::strerror(error)));
        return false;
    }
    take_copy(copy.index, c.index);
    std::uint8_t head[8] = {};
    // The node size has to be known before the dictionary node can be read, so it comes from the
    // first 8 bytes. A shorter file leaves it 0 for the minimum test below.
    if (read_bytes(c.index, 0, head, sizeof head)) c.node_size = dictionary_node_size(head);
    c.dictionary.assign(c.node_size, 0);
    if (c.node_size < kDictMinNodeSize ||
        !read_bytes(c.index, 0, c.dictionary.data(), c.node_size)) {
        problem(c, cat(path, ": no readable dictionary"));
        return false;
    }
    c.fields = decode_dictionary(c.dictionary.data(), c.node_size);
    c.highest_node = load4(c.dictionary.data() + kDictHighestNode);
    c.highest_record = load4(c.dictionary.data() + kDictHighestRecord);
    c.variable = c.fields.max_length != 0;
    // A slot is the record, one flag byte, then the optional tail pointer and the optional key
    // mask at the very end. A fixed 8-byte record without a mask takes 9 bytes: its flag is at
    // offset 8, and record 3 starts at byte 18.
    c.slot_size = c.fields.record_length + 1 + (c.variable ? kSlotTailPointerSize : 0) +
                  ((c.fields.file_flags & kFileKeyMask) ? kSlotKeyMaskSize : 0);
    // init_cursor takes an IsamFile, so these two values must be set before read_key_descriptions
    // builds cursors.
    c.shape.node_size = c.node_size;
    c.shape.serial_width = static_cast<std::uint32_t>(c.fields.serial_width);
    return true;
}

void check_dictionary(Checker& c) {
    // Counts whole nodes; a partial node at the end of the file is dropped by the division.
    std::uint64_t held = c.index.size / c.node_size;
    if (held < c.highest_node) {
        problem(c,
                cat("index file: holds ", held, " nodes, the dictionary counts ", c.highest_node));
    }
    // One more than the smaller count, so a node number is its own index. This must come before
    // the first claim, which reads the size of this vector.
    c.nodes.assign(std::min<std::uint64_t>(held, c.highest_node) + 1, Use::kNone);
    // Claimed first, so a chain or tree that leads to node 1 is the one reported.
    claim(c, 1, Use::kDictionary, "dictionary");
    if (c.fields.audit_node != 0) claim(c, c.fields.audit_node, Use::kAudit, "audit node");
    if (c.variable &&
        (c.fields.max_length < c.fields.record_length || c.fields.max_length >= kMaxLengthLimit)) {
        problem(c, cat("dictionary: maximum length ", c.fields.max_length,
                       " does not suit record length ", c.fields.record_length));
    }
    if ((c.fields.file_flags & kFileCompress) && !c.variable) {
        problem(c, "dictionary: compressed tails on a file that is not variable-length");
    }
    // check_class_lists starts at class 1, so the head of class 0 is looked at only here.
    if (load4(c.dictionary.data() + kDictClassHeads) != 0) {
        problem(c, "dictionary: the class 0 fragment list is not empty");
    }
}

// Follows the key-description chain, then builds one cursor per description with parts. The chain
// is left at the first node that cannot be claimed, read or decoded; the descriptions gathered
// until then are still used, and the count comparison reports the shortfall.
void read_key_descriptions(Checker& c) {
    std::vector<KeyDescriptor> keys;
    std::vector<std::uint8_t> node;
    std::uint32_t n = c.fields.key_node;
    while (n != 0 && keys.size() < c.fields.key_count) {
        const std::string where = "key-description chain";
        if (!claim(c, n, Use::kKeyNode, where) || !read_node_bytes(c, n, node, where)) break;
        if (!marked(c, node, kKeyNodeMark, kKeyNodeType)) {
            problem(c, cat(where, ": node ", n, " is not marked as a key-description node"));
        }
        // decode_key_node receives n to store the next node in, so the current number is kept for
        // the message.
        std::uint32_t number = n;
        if (!decode_key_node(node.data(), c.node_size, c.fields.key_count, &keys, &n)) {
            problem(c, cat(where, ": node ", number, " holds a malformed entry"));
            break;
        }
    }
    if (keys.size() != c.fields.key_count) {
        problem(c, cat("dictionary: counts ", c.fields.key_count,
                       " key descriptions, the chain holds ", keys.size()));
    }
    for (const KeyDescriptor& key : keys) {
        // Zero-part descriptions have no tree and take no index number: when one comes first, the
        // key after it is index 0.
        if (key.part_count == 0) continue;
        if (c.cursors.size() == kMaxIndexes) {
            problem(c, cat("more than ", kMaxIndexes, " key descriptions with parts"));
            break;
        }
        bool usable = validate_description(key, c.fields.record_length) &&
                      description_fits_node(key, c.node_size, c.shape.serial_width);
        if (!usable) problem(c, cat("index ", c.cursors.size(), ": invalid key description"));
        // Added for an unusable description too, so that cursors and usable stay the same length.
        c.cursors.emplace_back();
        // A cursor cannot be built for a description it cannot use; that tree goes unchecked.
        if (usable) init_cursor(c.shape, c.cursors.back(), key);
        c.usable.push_back(usable);
    }
}

// ---- data slots ----

// Live slots past the dictionary's count: a write that stopped between its
// slot and its dictionary.
void report_uncounted_slots(Checker& c, std::uint64_t held) {
    std::vector<std::uint32_t> uncounted;
    // Starts just past the counted records: with 5 counted and 7 slots held, slots 6 and 7 are
    // looked at. These slots get no entry in records, so no later pass sees them.
    for (std::uint64_t r = std::uint64_t{c.highest_record} + 1; r <= held; ++r) {
        std::uint8_t flag = 0;
        read_bytes(c.data, (r - 1) * c.slot_size + c.fields.record_length, &flag, 1);
        if (flag == kSlotLive) uncounted.push_back(static_cast<std::uint32_t>(r));
    }
    problem_list(c,
                 cat("live slots beyond the ", c.highest_record, " records the dictionary counts"),
                 uncounted);
}

bool open_data(Checker& c, const std::string& base, const SetCopy& copy) {
    std::string path = base + ".dat";
    if (int error = copy.data_error) {
        problem(c, cat(path, ": ", std::strerror(error)));
        return false;
    }
    take_copy(copy.data, c.data);
    std::uint64_t held = c.data.size / c.slot_size;
    if (held < c.highest_record) {
        problem(c, cat("data file: holds ", held, " slots, the dictionary counts ",
                       c.highest_record, " records"));
    }
    // Sized to the slots that are both counted and present, plus the unused entry 0. Passes that
    // meet a number beyond it skip the record, as the short file is reported above.
    c.records.assign(std::min<std::uint64_t>(held, c.highest_record) + 1, 0);
    report_uncounted_slots(c, held);
    return true;
}

bool read_slot_bytes(Checker& c, std::uint32_t r, std::vector<std::uint8_t>& slot) {
    slot.assign(c.slot_size, 0);
    if (read_bytes(c.data, std::uint64_t{r - 1} * c.slot_size, slot.data(), c.slot_size)) {
        return true;
    }
    problem(c, cat("record ", r, ": slot cannot be read"));
    return false;
}

// The mask is the last four bytes of the slot. Without the key mask flag the answer is 0, which
// excludes the record from no index.
std::uint32_t key_mask_of(const Checker& c, const std::vector<std::uint8_t>& slot) {
    if (!(c.fields.file_flags & kFileKeyMask)) return 0;
    return load4(slot.data() + c.slot_size - kSlotKeyMaskSize);
}

// ---- fragment store ----

std::uint32_t slot_length_at(const Checker& c, std::uint32_t i) {
    return c.node_size - kFragSlotLengthFromEnd - 4 * i;
}
// The slot directory grows down from the end of the node, 4 bytes per slot, so slot 2 lies 8 bytes
// below slot 0.
std::uint32_t slot_offset_at(const Checker& c, std::uint32_t i) {
    return c.node_size - kFragSlotOffsetFromEnd - 4 * i;
}

// Reads the slot directory; false when it leaves the node or fragments overlap.
bool read_directory(Checker& c, std::uint32_t n, const std::uint8_t* node, FragmentNode& f) {
    const std::string where = cat("fragment node ", n);
    std::uint32_t slots = node[kFragSlots];
    std::uint32_t first = load2u(node + kFragFirstUnused);
    // Computed signed because the slot count comes from the file: 255 slots need 1020 bytes, and
    // in a small node the result goes negative and fails the test below instead of wrapping.
    std::int64_t directory = std::int64_t{c.node_size} - kMarkFromEnd - 4 * std::int64_t{slots};
    if (first < kFragData || first > directory) {
        problem(c, cat(where, ": first unused byte ", first, " with ", slots,
                       " slots lies outside its data area"));
        return false;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> used;
    for (std::uint32_t i = 0; i < slots; ++i) {
        // Offset 0 marks an unused slot, whose length field is then ignored.
        std::uint32_t at = load2u(node + slot_offset_at(c, i));
        std::uint32_t length = at == 0 ? 0 : load2u(node + slot_length_at(c, i));
        if (at != 0 && (at < kFragData || length == 0 || at + length > first)) {
            problem(c, cat(where, ": slot ", i, " (offset ", at, ", length ", length,
                           ") lies outside its data"));
            return false;
        }
        // Unused slots are stored as well, because tail pointers and chain links use the slot
        // number as an index into these vectors.
        f.offsets.push_back(at);
        f.lengths.push_back(length);
        if (at != 0) used.emplace_back(at, length);
    }
    // Sorted by offset so that one pass finds overlaps: each fragment must start at or after the
    // end of the one before it.
    std::sort(used.begin(), used.end());
    std::uint32_t end = kFragData;
    std::uint32_t sum = 0;
    for (auto [at, length] : used) {
        if (at < end) {
            problem(c, cat(where, ": fragments overlap at offset ", at));
            return false;
        }
        end = at + length;
        sum += length;
    }
    // The fragments are known to lie below first without overlapping, so a sum that falls short
    // means gaps between them. This is reported, but the node stays usable, as its fragments can
    // still be read.
    if (first != kFragData + sum) {
        problem(c,
                cat(where, ": fragments hold ", sum, " bytes, the first unused byte is ", first));
    }
    std::int64_t free_bytes = directory - kFragData - sum;
    if (load2u(node + kFragFree) != free_bytes) {
        problem(c,
                cat(where, ": free bytes ", load2u(node + kFragFree), " instead of ", free_bytes));
    }
    if (node[kFragContinues] == 1 && used.size() != 1) {
        problem(c, cat(where, ": continues a chain but holds ", used.size(), " fragments"));
    }
    f.owners.assign(slots, 0);
    return true;
}

void read_fragment_node(Checker& c, std::uint32_t n, FragmentNode& f) {
    std::vector<std::uint8_t> node;
    if (!read_node_bytes(c, n, node, "fragment store")) return;
    const std::string where = cat("fragment node ", n);
    if (load2u(node.data() + kFragSignature) != kFragSignatureValue) {
        // std::hex stays in force for the expected value too, so both numbers print in
        // hexadecimal.
        problem(c, cat(where, ": signature 0x", std::hex, load2u(node.data() + kFragSignature),
                       " instead of 0x", kFragSignatureValue));
        return;
    }
    if (node[c.node_size - kMarkFromEnd] != kFragMarker) {
        problem(c, cat(where, ": not marked as a fragment node"));
    }
    if (!read_directory(c, n, node.data(), f)) return;
    int free_bytes = load2u(node.data() + kFragFree);
    f.stored_class = node[kFragClass];
    // The division is signed so that a full node does not wrap: with 0 free bytes, -1 divided by a
    // class width above 1 truncates to class 0.
    std::uint32_t expected = static_cast<std::uint32_t>((free_bytes - 1) / int{kClassWidth});
    if (f.stored_class != expected) {
        problem(c, cat(where, ": class ", f.stored_class, " but its ", free_bytes,
                       " free bytes make class ", expected));
    }
    f.list_next = load4(node.data() + kFragNext);
    f.list_previous = load4(node.data() + kFragPrev);
    f.continues = node[kFragContinues] == 1;
    f.chain_node = load_n(node.data() + kFragChainNode, 3);
    f.chain_slot = node[kFragChainSlot];
    f.sound = true;
}

// The fragment node n, read and checked on first use; nullptr when unusable.
FragmentNode* fragment_node(Checker& c, std::uint32_t n, const std::string& where) {
    auto found = c.fragments.find(n);
    // A node found unsound stays in the map, so its problems are reported once however many tails
    // or lists lead to it.
    if (found != c.fragments.end()) return found->second.sound ? &found->second : nullptr;
    if (!claim(c, n, Use::kFragment, where)) return nullptr;
    FragmentNode& f = c.fragments[n];
    read_fragment_node(c, n, f);
    return f.sound ? &f : nullptr;
}

// Walks the doubly linked list of each class. It runs after the slots are scanned, so many of its
// nodes are already cached and are not read again.
void check_class_lists(Checker& c) {
    for (std::uint32_t k = 1; k < kClassCount; ++k) {
        const std::string where = cat("class list ", k);
        std::uint32_t previous = 0;
        // Each class has a 4-byte head in the dictionary: the one of class 3 is 12 bytes after the
        // start of the heads.
        std::uint32_t n = load4(c.dictionary.data() + kDictClassHeads + 4 * k);
        while (n != 0) {
            FragmentNode* f = fragment_node(c, n, where);
            if (!f) break;
            // Already met on this list or another. Leaving the list here also ends a cycle.
            if (f->list_class != 0) {
                problem(c, cat(where, ": node ", n, " is reached twice"));
                break;
            }
            f->list_class = k;
            if (f->stored_class != k) {
                problem(c, cat(where, ": node ", n, " has class ", f->stored_class));
            }
            // The first node of a list must link back to 0, the starting value of previous.
            if (f->list_previous != previous) {
                problem(c, cat(where, ": node ", n, " links back to ", f->list_previous,
                               " instead of ", previous));
            }
            previous = n;
            n = f->list_next;
        }
    }
}

// Appends the fragment's bytes to out.
bool append_fragment(Checker& c, std::uint32_t n, std::uint32_t slot, const FragmentNode& f,
                     std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> node;
    if (!read_node_bytes(c, n, node, "fragment store")) return false;
    const std::uint8_t* at = node.data() + f.offsets[slot];
    out.insert(out.end(), at, at + f.lengths[slot]);
    return true;
}

// Follows the fragment chain of one live record and marks each fragment with its owner. The marks
// serve twice: here they expose cycles and shared fragments, and check_fragment_nodes later
// reports those left unmarked.
void check_tail(Checker& c, std::uint32_t r, const std::uint8_t* slot) {
    const std::uint8_t* pointer = slot + c.fields.record_length + kSlotTailLength;
    std::uint32_t length = load2u(pointer);
    std::uint32_t s = pointer[kSlotTailSlot - kSlotTailLength];
    std::uint32_t n = load_n(pointer + kSlotTailNode - kSlotTailLength, 3);
    // A record without a tail; its slot and node fields are not looked at.
    if (length == 0) return;
    const std::string where = cat("record ", r, " tail");
    bool compressed = c.fields.file_flags & kFileCompress;
    std::vector<std::uint8_t> bytes;
    std::uint32_t total = 0;
    while (n != 0) {
        FragmentNode* f = fragment_node(c, n, where);
        if (!f) return;
        if (s >= f->offsets.size() || f->offsets[s] == 0) {
            problem(c, cat(where, ": slot ", s, " of node ", n, " holds no fragment"));
            return;
        }
        // Fragments are marked before the chain moves on, so finding the record's own number means
        // the chain came back. Another record's number means two tails share the fragment.
        if (f->owners[s] == r) {
            problem(c, cat(where, ": the chain runs in a cycle at node ", n));
            return;
        }
        if (f->owners[s] != 0) {
            problem(c, cat(where, ": fragment ", n, "/", s, " is also in the tail of record ",
                           f->owners[s]));
            return;
        }
        f->owners[s] = r;
        total += f->lengths[s];
        // No need to follow a chain that is already too long: with 100 bytes stated and fragments
        // of 60 and 60, the walk stops at 120 and the mismatch is reported below.
        if (total > length) break;
        if (compressed && !append_fragment(c, n, s, *f, bytes)) return;
        if (!f->continues) break;
        s = f->chain_slot;
        n = f->chain_node;
    }
    if (total != length) {
        problem(c, cat(where, ": fragments hold ", total, " bytes, the slot says ", length));
        return;
    }
    // A maximum below the record length is reported with the dictionary.
    std::size_t room = c.fields.max_length > c.fields.record_length
                           ? c.fields.max_length - c.fields.record_length
                           : 0;
    // For a compressed tail the stated length is the stored size, so it cannot be compared with
    // the maximum; the tail is expanded into a buffer of the allowed size instead. With maximum
    // length 100 and record length 40 that is 60 bytes.
    if (compressed) {
        std::vector<std::uint8_t> expanded(room);
        if (expand_tail(bytes.data(), bytes.data() + bytes.size(), expanded.data(), room) < 0) {
            problem(c, cat(where, ": does not expand within the maximum length"));
        }
    } else if (length > room) {
        problem(c, cat(where, ": ", length, " bytes exceed the maximum length"));
    }
}

// Needs all tails and class lists walked before it, since it judges nodes by the owners and
// list_class they left behind. A fragment node that neither reached is not in the map and shows up
// among the lost nodes.
void check_fragment_nodes(Checker& c) {
    for (auto& [n, f] : c.fragments) {
        if (!f.sound) continue;
        if (f.stored_class >= 1 && f.stored_class < kClassCount && f.list_class != f.stored_class) {
            problem(c, cat("fragment node ", n, ": class ", f.stored_class,
                           " but not on that class list"));
        }
        std::vector<std::uint32_t> orphans;
        for (std::uint32_t i = 0; i < f.offsets.size(); ++i) {
            if (f.offsets[i] != 0 && f.owners[i] == 0) orphans.push_back(i);
        }
        problem_list(c, cat("fragment node ", n, ": fragments in no live record's tail, slots"),
                     orphans);
    }
}

// ---- records ----

void check_slot(Checker& c, std::uint32_t r, const std::uint8_t* slot) {
    std::uint8_t flag = slot[c.fields.record_length];
    if (flag == kSlotLive) {
        // Set before the trees are checked, as entries may name only records with this bit. A slot
        // with an unknown flag byte keeps state 0, so an entry naming it is reported as not live.
        c.records[r] = kLive;
        if (c.variable) check_tail(c, r, slot);
    } else if (flag == kSlotDeleted) {
        c.records[r] = kDeleted;
    } else {
        problem(c, cat("record ", r, ": flag byte ", int{flag}, " is neither live nor deleted"));
    }
}

void scan_slots(Checker& c) {
    // At least one slot per read, even when a slot is larger than a chunk. Slots of 9 bytes are
    // read 7281 at a time.
    std::uint32_t per_chunk = std::max<std::uint32_t>(1, kSlotChunk / c.slot_size);
    std::vector<std::uint8_t> chunk;
    // For an index-only file records is empty, so nothing is read.
    for (std::uint32_t first = 1; first < c.records.size(); first += per_chunk) {
        std::uint32_t count = std::min<std::uint32_t>(
            per_chunk, static_cast<std::uint32_t>(c.records.size()) - first);
        chunk.assign(std::size_t{count} * c.slot_size, 0);
        if (!read_bytes(c.data, std::uint64_t{first - 1} * c.slot_size, chunk.data(),
                        chunk.size())) {
            problem(c, cat("data file: slots from ", first, " cannot be read"));
            return;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            check_slot(c, first + i, chunk.data() + std::size_t{i} * c.slot_size);
        }
        if (c.progress) c.progress("records", first + count - 1, c.records.size() - 1);
    }
}

void report_unlisted_deleted(Checker& c) {
    // With this flag, deleted records are not expected on the free list.
    if (c.fields.file_flags & kFileNoReuse) return;
    std::vector<std::uint32_t> unlisted;
    for (std::uint32_t r = 1; r < c.records.size(); ++r) {
        // Compares the whole state, so the free lists must have been walked already: a listed
        // record has kOnFreeList set as well and does not match.
        if (c.records[r] == kDeleted) unlisted.push_back(r);
    }
    problem_list(c, "deleted records not on the free record list", unlisted);
}

// ---- free lists ----

void check_free_record(Checker& c, std::uint32_t r, const std::string& where) {
    if (r == 0 || r > c.highest_record) {
        problem(c, cat(where, ": record ", r, " is outside 1 to ", c.highest_record));
        return;
    }
    if (r >= c.records.size()) return;  // the short data file is reported already
    std::uint8_t& state = c.records[r];
    if (state & kOnFreeList) {
        problem(c, cat(where, ": record ", r, " is listed twice"));
    } else if (state & kLive) {
        problem(c, cat(where, ": record ", r, " is live"));
    }
    // Added after a problem too, so a live record listed twice gets both messages. The live bit is
    // kept, and the tree checks still treat the record as live.
    state |= kOnFreeList;
}

// Both free lists share one layout: chained nodes full of 4-byte numbers. The nodes of the chain
// are claimed under the list's own use, while the numbers inside are claimed as free nodes or
// checked against the record states.
void check_free_list(Checker& c, FreeKind kind) {
    bool of_nodes = kind == FreeKind::kNodes;
    const std::string where = of_nodes ? "free node list" : "free record list";
    Use list_use = of_nodes ? Use::kNodeListNode : Use::kRecordListNode;
    std::uint32_t n =
        load4(c.dictionary.data() + (of_nodes ? kDictFreeNodeHead : kDictFreeRecordHead));
    std::vector<std::uint8_t> node;
    while (n != 0) {
        if (!claim(c, n, list_use, where) || !read_node_bytes(c, n, node, where)) return;
        if (!marked(c, node, kFreeMarker, kFreeType)) {
            problem(c, cat(where, ": node ", n, " is not marked as a free-list node"));
            return;
        }
        std::uint32_t used = load2u(node.data() + kFreeUsed);
        // The used length counts from the start of the node, so a list node without entries has
        // exactly kFreeEntries. Entries must be whole and may not reach into the last 4 bytes of
        // the node.
        if (used < kFreeEntries || used + 4 > c.node_size || (used - kFreeEntries) % 4 != 0) {
            problem(c, cat(where, ": node ", n, " has used length ", used));
            return;
        }
        const std::string in_node = cat(where, " node ", n);
        for (std::uint32_t at = kFreeEntries; at < used; at += 4) {
            std::uint32_t number = load4(node.data() + at);
            if (of_nodes) {
                // Claimed before the trees are walked, so a tree that still uses a freed node is
                // reported at the place where the tree reaches it.
                claim(c, number, Use::kFreeNode, in_node);
            } else {
                check_free_record(c, number, in_node);
            }
        }
        n = load4(node.data() + kFreeNext);
    }
}

// ---- B-trees ----

struct Pair {
    // Points into the EntryList of a node still being visited; a Pair must not outlive that visit.
    const std::uint8_t* key;
    std::uint32_t serial;
};

struct TreeWalk {
    Checker& c;
    std::size_t index;
    const KeyCursor& cursor;
    // A copy, because the list the key came from is gone when the walk reaches the next leaf.
    std::vector<std::uint8_t> previous_key{};
    std::uint32_t previous_serial = 0;
    bool has_previous = false;
    std::vector<std::uint8_t> seen{};  // per record: it has an entry
    std::vector<std::uint8_t> slot{};
};

int compare_pairs(const TreeWalk& w, const std::uint8_t* key, std::uint32_t serial,
                  const Pair& other) {
    int order = compare_keys(w.cursor.description, w.cursor.key_length, key, other.key);
    // The serial decides only between equal keys: the same key with serial 7 comes before the one
    // with serial 9.
    if (order != 0) return order;
    return serial < other.serial ? -1 : serial > other.serial ? 1 : 0;
}

// The record an entry names: live, once in this index, under its own key.
void check_entry_record(TreeWalk& w, std::uint32_t n, const std::uint8_t* key, std::uint32_t r) {
    Checker& c = w.c;
    const std::string where = cat("index ", w.index, " node ", n);
    if (r == 0 || r > c.highest_record) {
        problem(c, cat(where, ": entry names record ", r, ", outside 1 to ", c.highest_record));
        return;
    }
    if (r >= c.records.size()) return;  // the short data file is reported already
    if (!(c.records[r] & kLive)) {
        problem(c, cat(where, ": entry names record ", r, ", which is not live"));
        return;
    }
    if (w.seen[r]) {
        problem(c, cat("index ", w.index, ": record ", r, " has more than one entry"));
        return;
    }
    // Marked as soon as an entry names the live record, even if the key then differs. Such a
    // record gets the wrong-key message and is not also listed as missing.
    w.seen[r] = 1;
    if (!read_slot_bytes(c, r, w.slot)) return;
    std::vector<std::uint8_t> built(w.cursor.key_length);
    build_key(w.cursor.description, w.slot.data(), built.data());
    if (!keys_equal(built.size(), built.data(), key)) {
        problem(c, cat(where, ": entry key differs from the key of record ", r));
    }
    // The mask has 32 bits, so indexes 32 apart share one: index 33 uses the bit of index 1.
    if (key_mask_of(c, w.slot) & (1u << (w.index % 32))) {
        problem(c, cat("index ", w.index, ": record ", r, " has an entry its key mask excludes"));
    } else if (is_null_key(w.cursor.description, built.data())) {
        problem(c, cat("index ", w.index, ": record ", r, " has an entry for a null key"));
    }
}

// Whether the order puts one of two keys first; floating-point parts put
// neither of a NaN and a value, or of 0 and -0, first.
bool ordered(const TreeWalk& w, const std::uint8_t* key, const std::uint8_t* other) {
    return !keys_unordered(w.cursor.description, w.cursor.key_length, key, other);
}

void check_leaf_entry(TreeWalk& w, std::uint32_t n, const EntryList& list, std::size_t i) {
    const std::uint8_t* key = list.key(i);
    // The previous entry carries over from leaf to leaf, so the whole tree is checked as one
    // ascending sequence. An equal pair is a problem too, while keys that have no order between
    // them are let through.
    if (w.has_previous &&
        compare_pairs(w, key, list.serials[i], {w.previous_key.data(), w.previous_serial}) <= 0 &&
        ordered(w, key, w.previous_key.data())) {
        problem(w.c, cat("index ", w.index, " node ", n, ": entry ", i,
                         " is not above the entry before it"));
    }
    w.previous_key.assign(key, key + list.key_length);
    w.previous_serial = list.serials[i];
    w.has_previous = true;
    if (w.c.fields.record_length != 0) check_entry_record(w, n, key, list.pointers[i]);
}

bool read_tree_node(TreeWalk& w, std::uint32_t n, int level, std::vector<std::uint8_t>& node,
                    EntryList& list) {
    Checker& c = w.c;
    const std::string where = cat("index ", w.index);
    if (!claim(c, n, Use::kTree, where) || !read_node_bytes(c, n, node, where)) return false;
    const std::string at = cat(where, " node ", n);
    std::uint32_t used = load2u(node.data() + kNodeUsed);
    int node_level = node[c.node_size - kNodeLevelFromEnd];
    if (node[c.node_size - kMarkFromEnd] != 0 || node[c.node_size - 1] != 0) {
        problem(c, cat(at, ": not marked as a B-tree node"));
        return false;
    }
    if (used < kNodeEntries || used > node_limit(c.node_size)) {
        problem(c, cat(at, ": used length ", used, " outside 2 to ", node_limit(c.node_size)));
        return false;
    }
    bool root = level < 0;
    // An empty tree is a root at level 0; a higher level with no entries would promise children
    // that are not there.
    if (root && used == kNodeEntries && node_level != 0) {
        problem(c, cat(at, ": empty root at level ", node_level));
        return false;
    }
    // Each child must be exactly one level below its parent, which bounds the recursion by the
    // root's level byte. An inner node is at level 1 or above, so the level passed down is never
    // the -1 that stands for the root.
    if (!root && node_level != level) {
        problem(c, cat(at, ": level ", node_level, " instead of ", level));
        return false;
    }
    if (!root && used == kNodeEntries) {
        problem(c, cat(at, ": empty node left in the tree"));
        return false;
    }
    // Uncompressed entries have a fixed size, so a remainder means a damaged length; decoding is
    // still tried afterwards.
    if (!is_compressed(w.cursor.description.flags) &&
        (used - kNodeEntries) % w.cursor.entry_size != 0) {
        problem(c, cat(at, ": used length ", used, " is not a whole number of entries"));
    }
    if (decode_node(w.cursor, node.data(), c.node_size, used, &list) != DecodeResult::kOk) {
        problem(c, cat(at, ": an entry cannot be decoded"));
        return false;
    }
    return true;
}

// Visits node n (level -1: the root) whose leaf keys must lie above low (the
// parent's entry before the one naming n) and must not pass high.
void visit_tree_node(TreeWalk& w, std::uint32_t n, int level, const Pair* low, const Pair* high) {
    std::vector<std::uint8_t> node;
    // Held per visit, since the bounds passed to the children point into this list.
    EntryList list;
    if (!read_tree_node(w, n, level, node, list)) return;
    int node_level = node[w.c.node_size - kNodeLevelFromEnd];
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::uint8_t* key = list.key(i);
        if (node_level == 0) {
            // A leaf entry may equal the upper bound but must lie above the lower one. No test for
            // unordered keys is needed here, since each of two such keys compares below the other.
            if (high && compare_pairs(w, key, list.serials[i], *high) > 0) {
                problem(w.c, cat("index ", w.index, " node ", n, ": entry ", i,
                                 " is above the key its parent bounds it by"));
            }
            if (low && compare_pairs(w, key, list.serials[i], *low) <= 0 &&
                ordered(w, key, low->key)) {
                problem(w.c, cat("index ", w.index, " node ", n, ": entry ", i,
                                 " is not above the key before its parent's entry"));
            }
            check_leaf_entry(w, n, list, i);
            continue;
        }
        // Inner entries are compared by key alone, and equal neighbours are accepted; the serials
        // are tested at the leaves through the bounds.
        if (i > 0 &&
            compare_keys(w.cursor.description, w.cursor.key_length, key, list.key(i - 1)) < 0 &&
            ordered(w, key, list.key(i - 1))) {
            problem(w.c, cat("index ", w.index, " node ", n, ": entry ", i,
                             " is below the entry before it"));
        }
        Pair bound{key, list.serials[i]};
        Pair before{i > 0 ? list.key(i - 1) : nullptr, i > 0 ? list.serials[i - 1] : 0};
        // With entries A, B and C, the child of B must lie above A and not pass B. The child of A
        // inherits the lower bound from above, and the child of C the upper one, because the last
        // entry of an inner node bounds nothing.
        visit_tree_node(w, list.pointers[i], node_level - 1, i > 0 ? &before : low,
                        i + 1 < list.size() ? &bound : high);
    }
}

// Lists live records that no entry named, except those rightly left out by their key mask or a
// null key. If the walk gave up on a node, records whose entries lie below it appear here as well.
void report_missing_entries(TreeWalk& w) {
    Checker& c = w.c;
    std::vector<std::uint32_t> missing;
    std::vector<std::uint8_t> key(w.cursor.key_length);
    for (std::uint32_t r = 1; r < c.records.size(); ++r) {
        if (!(c.records[r] & kLive) || w.seen[r] || !read_slot_bytes(c, r, w.slot)) continue;
        if (key_mask_of(c, w.slot) & (1u << (w.index % 32))) continue;
        build_key(w.cursor.description, w.slot.data(), key.data());
        if (!is_null_key(w.cursor.description, key.data())) missing.push_back(r);
    }
    problem_list(c, cat("index ", w.index, ": live records without an entry"), missing);
}

void check_tree(Checker& c, std::size_t k) {
    // A new walk per index, so seen starts empty: a record should have an entry in each index, not
    // one overall.
    TreeWalk w{c, k, c.cursors[k]};
    w.seen.assign(c.records.size(), 0);
    visit_tree_node(w, c.cursors[k].description.root_node, -1, nullptr, nullptr);
    if (c.fields.record_length != 0) report_missing_entries(w);
}

// Must run after every pass that claims nodes. Nodes behind a break in a chain, or in the tree of
// an unusable description, are listed here too.
void report_lost_nodes(Checker& c) {
    std::vector<std::uint32_t> lost;
    for (std::uint32_t n = 1; n < c.nodes.size(); ++n) {
        if (c.nodes[n] == Use::kNone) lost.push_back(n);
    }
    problem_list(c, "nodes neither in use nor free", lost);
}

CheckReport check_copy(const std::string& name, const SetCopy& copy,
                       const CheckProgress& progress) {
    Checker c;
    c.progress = progress;
    // The order of the two calls matters: open_data needs the record and slot sizes that
    // read_dictionary sets. Without records there is no data file to open.
    if (!read_dictionary(c, name, copy) ||
        (c.fields.record_length != 0 && !open_data(c, name, copy))) {
        return {CheckStatus::kUnreadable, std::move(c.problems)};
    }
    check_dictionary(c);
    read_key_descriptions(c);
    scan_slots(c);
    check_free_list(c, FreeKind::kNodes);
    check_free_list(c, FreeKind::kRecords);
    for (std::size_t k = 0; k < c.cursors.size(); ++k) {
        if (c.usable[k]) check_tree(c, k);
        if (c.progress) c.progress("indexes", k + 1, c.cursors.size());
    }
    if (c.variable) {
        check_class_lists(c);
        check_fragment_nodes(c);
    }
    report_unlisted_deleted(c);
    report_lost_nodes(c);
    // The initialisers in braces are evaluated left to right, so the list is tested for emptiness
    // before it is moved away.
    CheckReport report{c.problems.empty() ? CheckStatus::kSound : CheckStatus::kProblems,
                       std::move(c.problems)};
    report.indexes = c.cursors.size();
    for (std::uint32_t r = 1; r < c.records.size(); ++r)
        report.records += (c.records[r] & kLive) != 0;
    return report;
}

}  // namespace

CheckReport check_file(std::string_view base, const CheckOptions& options) {
    std::string name = resolve_base(base);
    SetLock lock;
    bool locked = false;
    if (options.lock) {
        int error = hold_shared(lock, name);
        // Only this error ends the check. Any other failure to lock lets it go on without the
        // lock, and the report then says so through unlocked.
        if (error == kErrFileLocked) {
            return {CheckStatus::kUnreadable, {name + ": another program has the files to itself"}};
        }
        locked = error == 0;
    }
    auto copied = [&](std::uint64_t done, std::uint64_t total) {
        if (options.progress) options.progress("reading", done, total);
    };
    SetCopy copy;
    // A busy file may change between chunks; the last pass holds the lock throughout.
    for (int pass = 1; pass <= kCopyPasses; ++pass) {
        // A pass that succeeds ends the loop. If none does, the check goes on with what the last
        // pass left in copy, including the error numbers that read_dictionary and open_data
        // report.
        if (copy_set(name, locked ? &lock : nullptr, pass == kCopyPasses, copied, &copy)) break;
    }
    CheckReport report = check_copy(name, copy, options.progress);
    if (options.lock && !locked) report.unlocked = true;
    return report;
}

}  // namespace isam
