// orvoisam check BASE: reads the whole file set and prints every
// inconsistency it finds; exit status 0 only when there is none.
//
// Checked: file sizes against the dictionary's highest numbers; each B-tree
// (levels, used lengths, entry decoding, order of (key, serial) across the
// leaves, inner keys bounding their children); every live record has exactly
// one entry with its key in each index unless its key mask or the null-key
// rule leaves it out, and no entry names a deleted or missing record; free
// lists hold only numbers nothing else uses (free record numbers are deleted
// slots); fragment chains add up and the space-class lists are sound.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "isam/isbytes.h"
#include "isam/iscomp.h"
#include "isam/isdict.h"
#include "isam/isfree.h"
#include "isam/iskey.h"
#include "isam/isopen.h"
#include "isam/issystem.h"
#include "isam/isvar.h"
#include "tools/orvoisam.h"

namespace tools {
namespace {

using isam::IsamFile;
using isam::KeyCursor;

enum class Use : std::uint8_t {
    kNone,
    kDictionary,
    kKeys,
    kAudit,
    kFreeList,
    kFree,
    kTree,
    kFragment
};
const char* const kUseNames[] = {"unused",    "dictionary", "key descriptions", "audit",
                                 "free list", "free",       "B-tree",           "fragments"};

struct Entry {
    std::vector<std::uint8_t> key;
    std::uint32_t pointer;
};

struct Checker {
    IsamFile& f;
    int problems = 0;
    std::vector<Use> uses;  // by node number
    std::vector<std::uint8_t> node;
    std::uint32_t nodes_on_disk = 0;

    void problem(const char* format, ...) {
        std::va_list args;
        va_start(args, format);
        std::vprintf(format, args);
        va_end(args);
        std::printf("\n");
        ++problems;
    }

    std::uint32_t highest_node() const { return f.node_free.highest; }

    bool in_range(std::uint32_t n) const { return n >= 1 && n <= highest_node(); }

    // Marks node n; fragment nodes may hold several fragments.
    bool mark(std::uint32_t n, Use use) {
        if (!in_range(n)) {
            problem("node %u (%s) is outside 1..%u", n, kUseNames[int(use)], highest_node());
            return false;
        }
        Use& seen = uses[n];
        if (seen != Use::kNone && !(seen == use && use == Use::kFragment)) {
            problem("node %u used as %s and as %s", n, kUseNames[int(seen)], kUseNames[int(use)]);
            return false;
        }
        seen = use;
        return true;
    }

    const std::uint8_t* read(std::uint32_t n) {
        isam::read_node(f, n, node.data());
        return node.data();
    }
};

void check_sizes(Checker& c) {
    std::uint64_t size = 0;
    platform::file_size(c.f.index_fd, &size);
    // Nodes allocated and freed again before they were ever written may lie
    // beyond the end; check_file makes sure those are free.
    c.nodes_on_disk = static_cast<std::uint32_t>(size / c.f.node_size);
    if (size % c.f.node_size != 0 || c.nodes_on_disk > c.highest_node()) {
        c.problem("index file holds %llu bytes, the dictionary counts %u nodes",
                  static_cast<unsigned long long>(size), c.highest_node());
    }
    if (c.f.record_length == 0) return;
    platform::file_size(c.f.data_fd, &size);
    if (size != std::uint64_t{isam::highest_record(c.f)} * c.f.slot_size) {
        c.problem("data file holds %llu bytes, the dictionary counts %u records",
                  static_cast<unsigned long long>(size), isam::highest_record(c.f));
    }
}

void check_free_list(Checker& c, isam::FreeKind kind, std::uint32_t head) {
    std::vector<bool> seen(isam::highest_record(c.f) + 1, false);
    std::uint32_t steps = 0;
    for (std::uint32_t n = head; n != 0 && steps++ <= c.highest_node();) {
        if (!c.mark(n, Use::kFreeList)) return;
        const std::uint8_t* list = c.read(n);
        std::uint32_t used = isam::load2u(list);
        if (used < isam::kFreeEntries || used + 4 > c.f.node_size) {
            return c.problem("free-list node %u has used length %u", n, used);
        }
        std::uint32_t next = isam::load4(list + isam::kFreeNext);
        for (std::uint32_t at = isam::kFreeEntries; at + 4 <= used; at += 4) {
            std::uint32_t number = isam::load4(list + at);
            if (kind == isam::FreeKind::kNodes) {
                c.mark(number, Use::kFree);
            } else if (number < 1 || number >= seen.size() || seen[number]) {
                c.problem("free record number %u is out of range or listed twice", number);
            } else {
                seen[number] = true;
                if (!isam::slot_is_deleted(c.f, number))
                    c.problem("record %u is live but free", number);
            }
        }
        n = next;
    }
}

struct Bound {
    const std::uint8_t* key = nullptr;
    std::uint32_t serial = 0;
};

struct TreeWalk {
    Checker& c;
    KeyCursor& cursor;
    std::vector<Entry> leaves;
    std::vector<std::uint8_t> last_key;
    std::uint32_t last_serial = 0;

    int compare(const std::uint8_t* a, std::uint32_t sa, const std::uint8_t* b, std::uint32_t sb) {
        int order = isam::compare_keys(cursor.description, cursor.key_length, a, b);
        if (order != 0) return order;
        return sa < sb ? -1 : (sa > sb ? 1 : 0);
    }

    void visit(std::uint32_t n, int level, Bound upper, int depth) {
        if (depth > 32 || !c.mark(n, Use::kTree)) return;
        std::vector<std::uint8_t> bytes(c.read(n), c.read(n) + c.f.node_size);
        std::uint32_t used = isam::load2u(bytes.data());
        int node_level = bytes[c.f.node_size - isam::kTypeFromEnd];
        if (level >= 0 && node_level != level)
            c.problem("tree node %u has level %d, not %d", n, node_level, level);
        if (used < 2 || used > isam::node_limit(c.f.node_size))
            return c.problem("tree node %u has used length %u", n, used);
        isam::EntryList list;
        if (isam::decode_node(cursor, bytes.data(), c.f.node_size, used, &list) !=
            isam::DecodeResult::kOk) {
            return c.problem("tree node %u has a corrupt entry", n);
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::uint8_t* key = list.key(i);
            if (upper.key && compare(key, list.serials[i], upper.key, upper.serial) > 0) {
                c.problem("tree node %u entry %zu lies above its parent's key", n, i);
            }
            if (node_level > 0) {
                Bound bound = i + 1 < list.size() ? Bound{key, list.serials[i]} : upper;
                visit(list.pointers[i], node_level - 1, bound, depth + 1);
                continue;
            }
            if (!last_key.empty() &&
                compare(last_key.data(), last_serial, key, list.serials[i]) >= 0) {
                c.problem("leaf %u entry %zu is out of order", n, i);
            }
            last_key.assign(key, key + cursor.key_length);
            last_serial = list.serials[i];
            leaves.push_back({last_key, list.pointers[i]});
        }
    }
};

bool has_entry(const IsamFile& f, std::size_t i, const std::uint8_t* key, std::uint32_t mask) {
    if ((f.mode & isam::kKeyMaskMode) && ((mask >> (i % 32)) & 1)) return false;
    return !isam::is_null_key(f.cursors[i].description, key);
}

void check_records(Checker& c, std::size_t i, const std::vector<Entry>& leaves) {
    IsamFile& f = c.f;
    std::uint32_t highest = isam::highest_record(f);
    std::vector<std::vector<const Entry*>> by_record(highest + 1);
    for (const Entry& e : leaves) {
        if (e.pointer < 1 || e.pointer > highest) {
            c.problem("index %zu names record %u, beyond %u", i, e.pointer, highest);
        } else {
            by_record[e.pointer].push_back(&e);
        }
    }
    const KeyCursor& cursor = f.cursors[i];
    std::vector<std::uint8_t> key(cursor.key_length + 1);
    for (std::uint32_t r = 1; r <= highest; ++r) {
        if (isam::slot_is_deleted(f, r)) {
            if (!by_record[r].empty())
                c.problem("index %zu has an entry for deleted record %u", i, r);
            continue;
        }
        isam::read_slot(f, r, nullptr);
        std::uint32_t mask =
            (f.mode & isam::kKeyMaskMode) ? isam::load4(f.record.data() + f.slot_size - 4) : 0;
        isam::build_key(cursor.description, f.record.data(), key.data());
        std::size_t want = has_entry(f, i, key.data(), mask) ? 1 : 0;
        if (by_record[r].size() != want) {
            c.problem("index %zu has %zu entries for record %u, wants %zu", i, by_record[r].size(),
                      r, want);
        } else if (want &&
                   !isam::keys_equal(cursor.key_length, by_record[r][0]->key.data(), key.data())) {
            c.problem("index %zu entry for record %u holds another key", i, r);
        }
    }
}

void check_tail(Checker& c, std::uint32_t r) {
    const std::uint8_t* p = c.f.record.data() + c.f.record_length + isam::kSlotTailLength;
    std::uint32_t length = isam::load2u(p);
    std::uint32_t slot = p[2];
    std::uint32_t n = isam::load_n(p + 3, 3);
    std::uint32_t total = 0;
    for (std::uint32_t steps = 0; length != 0 && n != 0 && steps <= c.highest_node(); ++steps) {
        if (!c.mark(n, Use::kFragment)) return;
        const std::uint8_t* frag = c.read(n);
        std::uint32_t slots = frag[isam::kFragSlots];
        if (isam::load2u(frag + isam::kFragSignature) != isam::kFragSignatureValue ||
            slot >= slots) {
            return c.problem("record %u: fragment node %u is not sound", r, n);
        }
        total += isam::load2u(frag + c.f.node_size - isam::kFragSlotLengthFromEnd - 4 * slot);
        if (frag[isam::kFragContinues] != 1) break;
        slot = frag[isam::kFragChainSlot];
        n = isam::load_n(frag + isam::kFragChainNode, 3);
    }
    if (total != length)
        c.problem("record %u: fragments hold %u bytes, the slot says %u", r, total, length);
}

void check_class_lists(Checker& c) {
    for (std::uint32_t k = 1; k < isam::kClassCount; ++k) {
        std::uint32_t prev = 0;
        std::uint32_t n = isam::load4(c.f.dictionary.data() + isam::kDictClassHeads + 4 * k);
        for (std::uint32_t steps = 0; n != 0; ++steps) {
            if (steps > c.highest_node() || !c.in_range(n))
                return c.problem("class list %u loops or leaves the file", k);
            const std::uint8_t* frag = c.read(n);
            std::uint32_t free_bytes = isam::load2u(frag + isam::kFragFree);
            if (frag[isam::kFragClass] != k || (free_bytes - 1) / 200 != k ||
                isam::load4(frag + isam::kFragPrev) != prev) {
                c.problem("node %u on class list %u is not sound", n, k);
            }
            prev = n;
            n = isam::load4(frag + isam::kFragNext);
        }
    }
}

void check_file(Checker& c) {
    IsamFile& f = c.f;
    c.uses.assign(c.highest_node() + 1, Use::kNone);
    c.node.assign(f.node_size, 0);
    check_sizes(c);
    c.mark(1, Use::kDictionary);
    for (std::uint32_t n = f.key_node, steps = 0; n != 0 && steps++ <= c.highest_node();) {
        if (!c.mark(n, Use::kKeys)) break;
        n = isam::load4(c.read(n) + isam::kKeyNodeNext);
    }
    if (f.audit_node) c.mark(f.audit_node, Use::kAudit);
    check_free_list(c, isam::FreeKind::kNodes, f.node_free.head);
    if (f.record_length != 0) check_free_list(c, isam::FreeKind::kRecords, f.record_free.head);
    for (std::size_t i = 0; i < f.cursors.size(); ++i) {
        TreeWalk walk{c, f.cursors[i], {}, {}, 0};
        walk.visit(f.cursors[i].description.root_node, -1, {}, 0);
        if (f.record_length != 0) check_records(c, i, walk.leaves);
    }
    if (f.mode & isam::kVariableLength) {
        for (std::uint32_t r = 1; r <= isam::highest_record(f); ++r) {
            if (isam::slot_is_deleted(f, r)) continue;
            isam::read_slot(f, r, nullptr);
            check_tail(c, r);
        }
        check_class_lists(c);
    }
    for (std::uint32_t n = c.nodes_on_disk + 1; n <= c.highest_node(); ++n) {
        if (c.uses[n] != Use::kFree) c.problem("node %u lies beyond the end of the index file", n);
    }
}

}  // namespace

int run_check(const Arguments& args) {
    if (args.size() != 1) return 2;
    isam::IsamFile* file = isam::open_isam_file(args[0], ISAM_VARLEN | ISAM_INPUT);
    if (!file) {
        std::fprintf(stderr, "orvoisam check: cannot open %s: error %d\n", args[0].c_str(), errno);
        return 1;
    }
    Checker checker{*file, 0, {}, {}, 0};
    bool read =
        isam::run(*file, isam::OperationKind::kRead, [&](IsamFile&) { check_file(checker); });
    if (!read)
        checker.problem("reading the file failed: error %d", static_cast<int>(file->error_number));
    isam::close_isam_file(file);
    return checker.problems == 0 ? 0 : 1;
}

}  // namespace tools
