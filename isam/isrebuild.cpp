/*
 * Builds a new index file in memory and on disk from the slots of a data file, then puts it in
 * place of the old one. One Rebuild struct carries the state through the steps that rebuild runs
 * in order: lock, read head and slots, collect and sort entries index by index, write the first
 * image, fill the trees, set dropped records aside, rename, check. A step that fails stores its
 * error through fail and ends the run. The data file is written only in set_aside, after the new
 * index is filled, so an earlier failure leaves the data and the old index untouched.
 */
#include "isam/isrebuild.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "isam/isbuild.h"
#include "isam/isbytes.h"
#include "isam/isfree.h"
#include "isam/isgrow.h"
#include "isam/isidxio.h"
#include "isam/iskey.h"
#include "isam/islive.h"
#include "isam/isopen.h"
#include "isam/isrefresh.h"
#include "isam/issystem.h"
#include "platform/platform.h"

namespace isam {
namespace {

constexpr std::size_t kFlushEvery = 4096;  // entries between writes of changed nodes

// A short read counts as failure, so callers never work on a partly filled buffer.
bool read_whole(const FileHold& file, std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    return platform::read_at(file.fd, offset, out, n, &done) == 0 && done == n;
}

// Every whole slot of the data file.
struct Slots {
    std::vector<std::uint8_t> bytes;
    std::uint32_t size = 0;
    std::uint32_t count = 0;
    std::uint32_t record_length = 0;
    const std::uint8_t* at(std::uint32_t r) const {
        // Record numbers start at 1, so r must lie in 1..count. With 17-byte slots record 3 starts
        // at byte 34.
        return bytes.data() + std::size_t{r - 1} * size;
    }
    // The flag byte directly follows the record's fixed part; a key mask, where the file has one,
    // comes after it.
    std::uint8_t flag(std::uint32_t r) const { return at(r)[record_length]; }
};

// The entries one index gets: records and their keys, in index order.
struct IndexEntries {
    KeyDescriptor key;
    std::size_t key_length = 0;
    std::vector<std::uint32_t> records;
    std::vector<std::uint8_t> keys;  // key_length bytes per record
    // Positions into records and keys, sorted by key. The two arrays themselves stay in
    // record-number order.
    std::vector<std::size_t> order;
    const std::uint8_t* key_of(std::size_t i) const { return keys.data() + i * key_length; }
};

struct Rebuild {
    std::string name;
    IndexHead head;
    Slots slots;
    std::vector<KeyDescriptor> indexes;  // the descriptions with parts
    // Has count + 1 elements, so a record number is the index and element 0 goes unused.
    std::vector<std::uint8_t> dropped;   // per record number: 1 = dropped
    std::vector<IndexEntries> entries;
    RebuildReport report;
};

// Returns false so that a step can store its error and stop in one statement.
bool fail(Rebuild& b, int error, std::string message) {
    b.report.error = error;
    b.report.message = std::move(message);
    return false;
}

// Changes only memory: the flag byte in the data file is overwritten later by set_aside, which
// uses the list and the image copied here.
void drop(Rebuild& b, std::uint32_t r, std::string reason) {
    b.dropped[r] = 1;
    const std::uint8_t* slot = b.slots.at(r);
    b.report.dropped.push_back({r, std::move(reason), {slot, slot + b.slots.record_length}});
}

// The caller owns data and keeps it open, because set_aside later writes flag bytes through the
// same handle.
bool read_slots(Rebuild& b, FileHold& data) {
    std::string path = b.name + ".dat";
    if (int error = platform::open_file(path, platform::OpenMode::kReadWrite, &data.fd)) {
        return fail(b, error, path + ": " + std::strerror(error));
    }
    const DictionaryFields& f = b.head.fields;
    b.slots.record_length = f.record_length;
    // A slot is the record, one flag byte and, if the file uses key masks, the mask. A 16-byte
    // record without a mask takes 17 bytes.
    b.slots.size = f.record_length + 1 + ((f.file_flags & kFileKeyMask) ? kSlotKeyMaskSize : 0);
    std::uint64_t size = 0;
    if (int error = platform::file_size(data.fd, &size)) return fail(b, error, path + ": no size");
    // The division leaves out an incomplete slot at the end: 10205 bytes with 17-byte slots give
    // 600 slots, and the last 5 bytes are ignored.
    b.slots.count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(size / b.slots.size, 0xFFFFFFFFu));
    b.slots.bytes.resize(std::size_t{b.slots.count} * b.slots.size);
    if (!read_whole(data, 0, b.slots.bytes.data(), b.slots.bytes.size())) {
        return fail(b, kErrBadFile, path + ": cannot be read");
    }
    b.dropped.assign(std::size_t{b.slots.count} + 1, 0);
    // Runs before any index is collected, so a record with a bad flag byte can't win a key
    // collision, and these drops come first in the report.
    for (std::uint32_t r = 1; r <= b.slots.count; ++r) {
        std::uint8_t flag = b.slots.flag(r);
        if (flag != kSlotLive && flag != kSlotDeleted) {
            drop(b, r, "flag byte " + std::to_string(flag) + " is neither live nor deleted");
        }
    }
    return true;
}

// Collecting, freeing and counting all use this test. It needs both conditions because a dropped
// record keeps its old flag byte in the memory copy.
bool live(const Rebuild& b, std::uint32_t r) {
    return b.slots.flag(r) == kSlotLive && !b.dropped[r];
}

// The records index i holds, sorted by key and, among equal keys, by number.
void collect(Rebuild& b, std::size_t i, IndexEntries& e) {
    e.key = b.indexes[i];
    e.key_length = static_cast<std::size_t>(key_length_of(e.key));
    bool masked = b.head.fields.file_flags & kFileKeyMask;
    std::vector<std::uint8_t> key(e.key_length);
    for (std::uint32_t r = 1; r <= b.slots.count; ++r) {
        if (!live(b, r)) continue;
        const std::uint8_t* slot = b.slots.at(r);
        // The slot's last bytes hold a mask in which a set bit i keeps the record out of index i;
        // the value 4 keeps it out of index 2 only. The record still counts as live.
        if (masked && ((load4(slot + b.slots.size - kSlotKeyMaskSize) >> (i % 32)) & 1)) continue;
        build_key(e.key, slot, key.data());
        // A record with a null key gets no entry here but stays live, so its number doesn't go on
        // the free list.
        if (is_null_key(e.key, key.data())) continue;
        e.records.push_back(r);
        e.keys.insert(e.keys.end(), key.begin(), key.end());
    }
    e.order.resize(e.records.size());
    std::iota(e.order.begin(), e.order.end(), std::size_t{0});
    // Sorts positions rather than the keys themselves. Records were appended by rising number and
    // the sort is stable, so if records 3 and 20 share a key, 3 stays in front, which
    // drop_collisions relies on to keep the lower number.
    std::stable_sort(e.order.begin(), e.order.end(), [&](std::size_t x, std::size_t y) {
        return compare_keys(e.key, e.key_length, e.key_of(x), e.key_of(y)) < 0;
    });
}

// In an index without duplicates every record whose key another record
// with a lower number has is dropped.
void drop_collisions(Rebuild& b, std::size_t i, const IndexEntries& e) {
    if (e.key.flags & KF_DUPLICATES) return;
    std::size_t kept = 0;
    bool have = false;
    // Equal keys are neighbours in this order, so comparing with the last kept record is enough.
    // If 3, 20 and 25 share a key, 3 stays as kept while 20 and 25 are both dropped with 3 as the
    // reason.
    for (std::size_t x : e.order) {
        std::uint32_t r = e.records[x];
        if (b.dropped[r]) continue;
        if (have && compare_keys(e.key, e.key_length, e.key_of(kept), e.key_of(x)) == 0) {
            drop(b, r,
                 "its key in index " + std::to_string(i) + " is that of record " +
                     std::to_string(e.records[kept]));
            continue;
        }
        kept = x;
        have = true;
    }
}

BuildSpec spec_of(const Rebuild& b) {
    const DictionaryFields& f = b.head.fields;
    BuildSpec spec;
    spec.record_length = f.record_length;
    // The dictionary is exactly one node, so its length is the node size of the old file, which
    // the new one must share.
    spec.node_size = b.head.dictionary.size();
    spec.serial_width = static_cast<std::uint32_t>(std::max<int>(f.serial_width, 0));
    spec.file_flags = f.file_flags;
    spec.keys = b.indexes;
    // b.indexes leaves out descriptions without parts, so a difference in the counts means the old
    // file had one.
    spec.zero_part_first = b.indexes.size() != b.head.keys.size();
    return spec;
}

// The new index file's first image: the old dictionary's bytes with the new
// layout's key node, list heads and highest numbers, and the audit node
// carried over behind the roots.
bool new_image(Rebuild& b, const std::string& path) {
    // Checked first because the descriptions come from a file that may be damaged.
    BuildSpec spec = spec_of(b);
    if (int error = check_build_spec(spec)) {
        return fail(b, error, "the key descriptions cannot be written again");
    }
    std::vector<std::uint8_t> image = build_index_image(spec);
    std::uint32_t size = spec.node_size;
    // Starts from the old bytes so that fields not patched below, such as the unique id, survive.
    std::vector<std::uint8_t> d = b.head.dictionary;
    std::memcpy(d.data() + kDictKeyCount, image.data() + kDictKeyCount, 2);
    std::memcpy(d.data() + kDictKeyNode, image.data() + kDictKeyNode, 4);
    // The copy ends just before the change counter. The old value stays and write_back raises it,
    // so a handle that compares counters in refresh notices the new file.
    std::memcpy(d.data() + kDictFreeRecordHead, image.data() + kDictFreeRecordHead,
                kDictChangeCounter - kDictFreeRecordHead);
    // The old heads name nodes that the new file doesn't contain.
    std::memset(d.data() + kDictClassHeads, 0, 4 * kDictClassCount);
    std::uint32_t highest = load4(image.data() + kDictHighestNode);
    // The field stays 0 unless the old audit node is read completely; failing to read it doesn't
    // stop the rebuild.
    store4(d.data() + kDictAuditNode, 0);
    if (b.head.fields.audit_node != 0) {
        std::vector<std::uint8_t> audit(size);
        FileHold old;
        if (platform::open_file(b.name + ".idx", platform::OpenMode::kReadOnly, &old.fd) == 0 &&
            read_whole(old, std::uint64_t{b.head.fields.audit_node - 1} * size, audit.data(),
                       size)) {
            image.insert(image.end(), audit.begin(), audit.end());
            // The audit node was appended behind the image's last node, so it takes the next
            // number: with 6 nodes before it, it becomes node 7 and the highest number becomes 7
            // too.
            store4(d.data() + kDictAuditNode, ++highest);
        }
    }
    store4(d.data() + kDictHighestNode, highest);
    std::memcpy(image.data(), d.data(), size);
    // Clears away what an interrupted earlier run may have left under this name.
    platform::remove_file(path);
    FileHold out;
    int error = platform::open_file(path, platform::OpenMode::kCreateReadWrite, &out.fd);
    if (!error) error = platform::write_at(out.fd, 0, image.data(), image.size());
    return error ? fail(b, error, path + ": " + std::strerror(error)) : true;
}

// Fills the new trees and the free record list through the engine, as one
// modifying operation on the new file set.
bool fill_new(Rebuild& b, const std::string& work) {
    platform::remove_file(work + ".lck");
    platform::remove_file(work + ".dat");
    FileHold empty;
    if (int error =
            platform::open_file(work + ".dat", platform::OpenMode::kCreateReadWrite, &empty.fd)) {
        return fail(b, error, work + ".dat: " + std::strerror(error));
    }
    IsamFile* file = open_isam_file(work, ISAM_INOUT);
    if (!file) return fail(b, errno, "the new index file cannot be opened");
    bool no_reuse = b.head.fields.file_flags & kFileNoReuse;
    bool filled = run(*file, OperationKind::kWrite, [&](IsamFile& f) {
        f.record_free.highest = b.slots.count;
        std::size_t added = 0;
        for (std::size_t i = 0; i < b.entries.size(); ++i) {
            const IndexEntries& e = b.entries[i];
            for (std::size_t x : e.order) {
                // A record dropped because of a later index is still among the entries collected
                // for the earlier ones, so it must be skipped here.
                if (b.dropped[e.records[x]]) continue;
                add_entry(f, f.cursors[i], e.key_of(x), e.records[x]);
                // Writing changed nodes at intervals limits how many of them pile up in memory.
                if (++added % kFlushEvery == 0) flush_indexes(f);
            }
        }
        // Released from the top, so the lowest number is handed out first.
        for (std::uint32_t r = b.slots.count; r >= 1 && !no_reuse; --r) {
            // With the no-reuse flag the loop doesn't run at all, so the free list stays empty and
            // free_records stays 0.
            if (live(b, r)) continue;
            release_number(f, FreeKind::kRecords, r);
            ++b.report.free_records;
        }
        write_back(f);
    });
    // Taken before the handle is closed, since it belongs to the handle.
    int error = file->error_number;
    close_isam_file(file);
    platform::remove_file(work + ".dat");
    platform::remove_file(work + ".lck");
    return filled ? true : fail(b, error, "the new indexes cannot be written");
}

// Keeps the dropped records where a person can find them, then marks their slots deleted.
bool set_aside(Rebuild& b, const FileHold& data) {
    if (b.report.dropped.empty()) return true;
    std::string path = b.name + ".dropped";
    std::string text;
    for (const DroppedRecord& d : b.report.dropped) {
        static const char kDigits[] = "0123456789abcdef";
        text += std::to_string(d.record) + "\t";
        // Two hex digits per byte, high half first: the letter O (0x4f) becomes 4f.
        for (std::uint8_t byte : d.image) {
            text += kDigits[byte >> 4];
            text += kDigits[byte & 15];
        }
        text += "\t" + d.reason + "\n";
    }
    FileHold out;
    int error = platform::open_file(path, platform::OpenMode::kAppend, &out.fd);
    // The copy is written before any flag byte is changed, so if it fails the dropped records are
    // still whole in the data file.
    if (!error) error = platform::write_at(out.fd, 0, text.data(), text.size());
    if (error) return fail(b, error, path + ": " + std::strerror(error));
    for (const DroppedRecord& d : b.report.dropped) {
        // Only the flag byte is overwritten. For record 20 with 17-byte slots it is at 19 * 17 +
        // 16 = 339.
        std::uint64_t flag = std::uint64_t{d.record - 1} * b.slots.size + b.slots.record_length;
        if (int failed = platform::write_at(data.fd, flag, &kSlotDeleted, 1)) {
            return fail(b, failed, b.name + ".dat: " + std::strerror(failed));
        }
    }
    return true;
}

bool rebuild(Rebuild& b, const RebuildOptions& options) {
    // Checked before locking, so a wrong name doesn't leave a .lck file behind.
    if (!platform::file_exists(b.name + ".idx")) {
        return fail(b, ENOENT, b.name + ".idx: " + std::strerror(ENOENT));
    }
    // Held until this function returns, which covers the rename and the final check.
    SetLock lock;
    if (int error = hold_exclusive(lock, b.name, options.wait_ms)) {
        return fail(b, error,
                    error == kErrFileLocked ? "other programs have the files open"
                                            : b.name + ".lck: " + std::strerror(error));
    }
    std::string why;
    if (!read_index_head(b.name + ".idx", &b.head, &why)) return fail(b, kErrBadFile, why);
    if (b.head.fields.max_length != 0) {
        return fail(b, kErrBadArgument, "a variable-length file keeps its tails in the index file");
    }
    if (b.head.fields.record_length == 0) {
        return fail(b, kErrBadArgument, "an index-only file has no data file to rebuild from");
    }
    for (const KeyDescriptor& key : b.head.keys) {
        if (key.part_count > 0) b.indexes.push_back(key);
    }
    b.report.indexes = static_cast<std::uint32_t>(b.indexes.size());
    FileHold data;
    if (!read_slots(b, data)) return false;
    b.entries.resize(b.indexes.size());
    // Each index settles its collisions before the next one is collected. A record dropped for
    // index 0 therefore isn't collected for index 1 and can't push another record out there.
    for (std::size_t i = 0; i < b.indexes.size(); ++i) {
        collect(b, i, b.entries[i]);
        drop_collisions(b, i, b.entries[i]);
    }
    std::string work = b.name + ".rebuild";
    if (!new_image(b, work + ".idx") || !fill_new(b, work) || !set_aside(b, data)) return false;
    if (int error = platform::rename_file(work + ".idx", b.name + ".idx")) {
        return fail(b, error, b.name + ".idx: " + std::strerror(error));
    }
    for (std::uint32_t r = 1; r <= b.slots.count; ++r) b.report.records += live(b, r);
    // The set is still held here, so the check must not lock it again.
    b.report.check = check_file(b.name, CheckOptions{false, {}});
    // Problems found by the check don't become an error; a caller has to look at report.check as
    // well.
    return true;
}

}  // namespace

bool read_index_head(const std::string& path, IndexHead* head, std::string* error) {
    FileHold index;
    if (int failed = platform::open_file(path, platform::OpenMode::kReadOnly, &index.fd)) {
        *error = path + ": " + std::strerror(failed);
        return false;
    }
    std::uint8_t start[8] = {};
    // The first 8 bytes tell the node size. A file too short for them yields size 0 and is refused
    // below.
    std::uint32_t size =
        read_whole(index, 0, start, sizeof start) ? dictionary_node_size(start) : 0;
    head->dictionary.assign(size, 0);
    if (size < kDictMinNodeSize || !read_whole(index, 0, head->dictionary.data(), size)) {
        head->dictionary.clear();
        *error = path + ": no readable dictionary";
        return false;
    }
    head->fields = decode_dictionary(head->dictionary.data(), size);
    head->keys.clear();
    std::vector<std::uint8_t> node(size);
    std::uint32_t n = head->fields.key_node;
    // A chain cannot be longer than its descriptions; a cycle stops there.
    for (std::size_t hops = 0; head->keys.size() < head->fields.key_count; ++hops) {
        // Kept for the message, because decoding replaces n with the number of the next node.
        std::uint32_t at = n;
        // A chain that ends before key_count descriptions are found is an error. With 3
        // descriptions at most 4 nodes are read, so nodes that add nothing can't keep the loop
        // going.
        if (n == 0 || hops > head->fields.key_count ||
            !read_whole(index, std::uint64_t{n - 1} * size, node.data(), size) ||
            !decode_key_node(node.data(), size, head->fields.key_count, &head->keys, &n)) {
            *error = path + ": bad key-description node " + std::to_string(at);
            return false;
        }
    }
    return true;
}

RebuildReport rebuild_file(std::string_view base, const RebuildOptions& options) {
    Rebuild b;
    b.name = resolve_base(base);
    rebuild(b, options);
    // The result of rebuild is not needed, since the report holds the error. The move avoids
    // copying the dropped images.
    return std::move(b.report);
}

}  // namespace isam
