/*
 * Builds index and data files through the engine's own write and delete functions, then runs
 * check_file on them intact, with one chosen fault at a time and with random bytes overwritten.
 * The fixture keeps the open handle in file, while images() and put() carry both files between
 * disk and memory, so damage is done to byte copies behind the engine's back. The helpers that
 * locate nodes and slots take their geometry from file and the cursors, so make_sound_file has to
 * run first. Tests over several configurations tear the fixture down before building the next one.
 */
#include "isam/ischeck.h"

#include <functional>
#include <random>

#include "isam/btree_fixture.h"
#include "isam/isvar.h"

namespace isam::testing {
namespace {

// Length of the fixed part record_of builds, and therefore also the offset of the live byte in a
// slot.
constexpr std::uint32_t kRecordLength = 16;
constexpr int kRecords = 300;

struct Images {
    std::vector<std::uint8_t> index;
    std::vector<std::uint8_t> data;
};

std::string joined(const CheckReport& report) {
    std::string text;
    for (const std::string& line : report.problems) text += line + "\n";
    return text;
}

bool mentions(const CheckReport& report, const std::string& text) {
    for (const std::string& line : report.problems) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// The modulus holds the text to four characters, so 10001 gives 0001. Callers here stay below
// 10000, which keeps the keys built from it unique.
std::string four_digits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", n % 10000);
    return text;
}

// Key 0 unique on bytes 0-3; key 1 on the group in bytes 4-9, duplicates
// and every compression; key 2 on bytes 10-13, left out when all spaces.
std::vector<KeyDescriptor> test_keys() {
    KeyDescriptor nullable = char_key(KF_NULL_KEY, 4, 10);
    // The high byte names the space as the null character, so a record with blanks in bytes 10-13
    // gets no entry in key 2.
    nullable.parts[0].type = KT_CHAR | (0x20 << 8);
    return {char_key(0, 4, 0),
            char_key(KF_DUPLICATES | KF_DUP_COMPRESS | KF_LEAD_COMPRESS | KF_TRAIL_COMPRESS, 6, 4),
            nullable};
}

class CheckTest : public BtreeTest {
protected:
    // A file set as the engine's open would see it, filled with count
    // records and with every 10th and 10th + 3 deleted, then ten more written.
    void make_sound_file(std::uint32_t record_length, std::uint32_t max_length,
                         std::uint16_t file_flags, std::uint32_t node_size = 1024,
                         int count = kRecords) {
        BuildSpec spec;
        spec.record_length = record_length;
        spec.max_length = max_length;
        spec.file_flags = file_flags;
        spec.node_size = node_size;
        spec.keys = record_length ? test_keys() : std::vector<KeyDescriptor>{char_key(0, 8)};
        ASSERT_NO_FATAL_FAILURE(create(spec));
        file->max_length = max_length;
        file->file_flags = file_flags;
        if (file_flags & kFileKeyMask) file->mode |= kKeyMaskMode;
        if (max_length) file->mode |= kVariableLength;
        if (file_flags & kFileCompress) file->mode |= kCompressedMode;
        // A slot is the fixed part, one live byte, the tail pointer if lengths vary, and the key
        // mask last. With neither option, 16 bytes of record give a 17-byte slot. delete_record
        // relies on the mask being the final four bytes.
        file->slot_size = record_length + 1 + (max_length ? kSlotTailPointerSize : 0) +
                          ((file_flags & kFileKeyMask) ? kSlotKeyMaskSize : 0);
        file->record.assign(file->slot_size, 0);
        if (max_length) {
            ASSERT_TRUE(
                run(*file, OperationKind::kOpenClose, [](IsamFile& f) { prepare_variable(f); }));
        }
        // Without records there are no slots to fill: keys such as 0007key! go straight into index
        // 0, and nothing is deleted.
        if (record_length == 0) {
            for (int i = 0; i < count; ++i) ASSERT_EQ(add(four_digits(i) + "key!", 0), 0);
            return;
        }
        std::vector<std::uint32_t> numbers;
        for (int i = 0; i < count; ++i) numbers.push_back(write_record(i));
        for (int i = 0; i < count; ++i) {
            // Records ending in 3 or 6 go, 60 of 300. As only ten are written afterwards, at least
            // 50 slots stay deleted for the cases that need a free record.
            if (i % 10 == 3 || i % 10 == 6) delete_record(numbers[i]);
        }
        for (int i = count; i < count + 10; ++i) write_record(i);
    }

    // The bytes depend on i and the file's maximum length alone. Record 9 starts with 0009, g4,
    // four blanks, 0027 and xy, followed by a 100-byte tail if lengths vary. Tripling i keeps
    // bytes 10-13 unique, as key 2 admits no duplicates.
    std::vector<std::uint8_t> record_of(int i) {
        std::string fixed = four_digits(i) + "g" + std::to_string(i % 5) + "    " +
                            (i % 7 == 0 ? "    " : four_digits(i * 3)) + "xy";
        std::vector<std::uint8_t> record(fixed.begin(), fixed.end());
        // The longest tail does not fit in one 1024-byte node, and 16 + 1500 bytes still stay
        // below the maximum length of 2000 the tests use.
        static const std::size_t kTails[] = {0, 100, 1500, 50};
        if (file->max_length) {
            for (std::size_t j = 0; j < kTails[i % 4]; ++j) {
                record.push_back(j % 10 < 5 ? ' ' : static_cast<std::uint8_t>('a' + (i + j) % 26));
            }
        }
        return record;
    }

    // Bit 1 keeps every eleventh record out of key 1, so the checker has to accept a live record
    // without an entry there instead of counting it as missing.
    std::uint32_t mask_of(int i) const {
        return (file->file_flags & kFileKeyMask) && i % 11 == 0 ? 0x2 : 0;
    }

    // Hands each key the record is entered under to enter.
    template <class Enter>
    void for_each_entry(const std::uint8_t* record, std::uint32_t mask, Enter&& enter) {
        // Writing and deleting share this choice of keys; if they differed, a delete would leave
        // an entry for a dead record behind. Mask bits repeat after 32 keys, so key 32 would share
        // bit 0.
        for (std::size_t k = 0; k < file->cursors.size(); ++k) {
            if (mask & (1u << (k % 32))) continue;
            std::vector<std::uint8_t> key(cursor(k).key_length);
            build_key(cursor(k).description, record, key.data());
            if (!is_null_key(cursor(k).description, key.data())) enter(k, key.data());
        }
    }

    std::uint32_t write_record(int i) {
        std::vector<std::uint8_t> record = record_of(i);
        std::uint32_t r = 0;
        EXPECT_EQ(modify([&](IsamFile& f) {
                      // The number comes first because every index entry points to it. The tail is
                      // stored before the slot, which carries the tail pointer, and current_length
                      // must already count the fixed part and the tail together.
                      r = allocate_number(f, FreeKind::kRecords);
                      f.key_mask = mask_of(i);
                      for_each_entry(record.data(), f.key_mask,
                                     [&](std::size_t k, const std::uint8_t* key) {
                                         add_entry(f, cursor(k), key, r);
                                     });
                      if (f.max_length) {
                          f.current_length = static_cast<std::uint32_t>(record.size());
                          store_tail(f, record.data());
                      }
                      write_slot(f, record.data(), r);
                  }),
                  0);
        return r;
    }

    void delete_record(std::uint32_t r) {
        EXPECT_EQ(modify([&](IsamFile& f) {
                      // Loads the slot into the handle's record buffer, the source of the key
                      // bytes and the mask. The fixed part is copied out so that later calls on f
                      // cannot change the bytes the keys are built from. The number is released
                      // last, once entries, tail and slot no longer use it.
                      read_slot(f, r, nullptr);
                      std::vector<std::uint8_t> fixed(f.record.begin(),
                                                      f.record.begin() + f.record_length);
                      std::uint32_t mask =
                          (f.file_flags & kFileKeyMask) ? load4(&*(f.record.end() - 4)) : 0;
                      for_each_entry(fixed.data(), mask,
                                     [&](std::size_t k, const std::uint8_t* key) {
                                         remove_entry(f, cursor(k), key, r);
                                     });
                      if (f.max_length) drop_tail(f);
                      delete_slot(f, r);
                      release_number(f, FreeKind::kRecords, r);
                  }),
                  0);
    }

    Images images() { return {file_bytes(base + ".idx"), file_bytes(base + ".dat")}; }
    void put(const Images& images) {
        write_bytes(base + ".idx", images.index);
        if (file->record_length) write_bytes(base + ".dat", images.data);
    }

    std::uint8_t* node_in(Images& images, std::uint32_t n) {
        // Node numbers start at 1: with 1024-byte nodes, node 3 begins at byte 2048. Passing 0,
        // the mark of an empty list, would point in front of the buffer.
        return images.index.data() + std::size_t{n - 1} * file->node_size;
    }
    std::uint8_t* slot_in(Images& images, std::uint32_t r) {
        return images.data.data() + std::size_t{r - 1} * file->slot_size;
    }
    std::uint32_t dictionary_value(Images& images, std::size_t offset) {
        return load4(images.index.data() + offset);
    }

    // The first leaf of index k.
    std::uint32_t first_leaf(Images& images, std::size_t k) {
        // Follows the first pointer of each node down to level 0. Each inner node must hold at
        // least one entry, so this is meant for images whose tree is still intact.
        std::uint32_t n = cursor(k).description.root_node;
        while (node_in(images, n)[file->node_size - kNodeLevelFromEnd] > 0) {
            EntryList list;
            const std::uint8_t* node = node_in(images, n);
            decode_node(cursor(k), node, file->node_size, load2u(node), &list);
            n = list.pointers[0];
        }
        return n;
    }

    // The first record whose slot passes test.
    template <class Test>
    std::uint32_t find_record(Images& images, Test&& test) {
        std::uint32_t count = static_cast<std::uint32_t>(images.data.size() / file->slot_size);
        for (std::uint32_t r = 1; r <= count; ++r) {
            if (test(slot_in(images, r))) return r;
        }
        // The failure is recorded, and returning 1 still gives callers a slot number they can
        // compute with.
        ADD_FAILURE() << "no such record";
        return 1;
    }
    std::uint32_t deleted_record(Images& images) {
        return find_record(images, [&](const std::uint8_t* s) { return s[kRecordLength] == 0; });
    }
    std::uint32_t tail_node(Images& images) {
        // Only a live slot with a nonzero value in the two bytes behind the live byte has a tail,
        // and only then do the three node bytes name a fragment node.
        std::uint32_t r = find_record(images, [&](const std::uint8_t* s) {
            return s[kRecordLength] == kSlotLive && load2u(s + kRecordLength + 1) != 0;
        });
        return load_n(slot_in(images, r) + kRecordLength + kSlotTailNode, 3);
    }
};

TEST_F(CheckTest, FilesTheEngineWroteAreSound) {
    struct Case {
        const char* name;
        std::uint32_t record_length;
        std::uint32_t max_length;
        std::uint16_t file_flags;
        std::uint32_t node_size = 1024;
        int count = kRecords;
    };
    const Case cases[] = {
        {"fixed length with key masks", kRecordLength, 0, kFileKeyMask},
        {"variable length", kRecordLength, 2000, 0},
        {"compressed tails, key masks, no reuse", kRecordLength, 2000,
         kFileCompress | kFileKeyMask | kFileNoReuse},
        {"index only", 0, 0, 0},
        // Three tree levels, so inner nodes bound inner nodes.
        {"small nodes", kRecordLength, 0, kFileKeyMask, 256, 1200},
        {"index only, small nodes", 0, 0, 0, 256, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(
            make_sound_file(c.record_length, c.max_length, c.file_flags, c.node_size, c.count));
        if (c.node_size == 256) {
            Images im = images();
            // Level 2 at the root proves that the small nodes really gave three levels; otherwise
            // the case could pass without testing bounds between inner nodes.
            EXPECT_GE(node_in(im, cursor(0).description.root_node)[c.node_size - 2], 2);
        }
        CheckReport report = check_file(base);
        EXPECT_EQ(report.status, CheckStatus::kSound) << joined(report);
        // The framework calls TearDown again after the test body, so it must bear being run twice.
        TearDown();
    }
}

TEST_F(CheckTest, EachCorruptionIsReported) {
    ASSERT_NO_FATAL_FAILURE(make_sound_file(kRecordLength, 2000, kFileKeyMask | kFileCompress));
    const Images sound = images();
    std::uint32_t size = file->node_size;
    struct Case {
        const char* name;
        std::function<void(Images&)> corrupt;
        const char* expected;
    };
    const Case cases[] = {
        {"swapped keys in a leaf",
         [&](Images& im) {
             // An entry of key 0 is a 4-byte key and a 4-byte record number. Only the keys change
             // places, so 0001 now stands before 0000 while the record numbers stay.
             std::uint8_t* entries = node_in(im, first_leaf(im, 0)) + kNodeEntries;
             std::swap_ranges(entries, entries + 4, entries + cursor(0).entry_size);
         },
         "is not above the entry before it"},
        {"an entry for a deleted record",
         [&](Images& im) {
             std::uint8_t* entry = node_in(im, first_leaf(im, 0)) + kNodeEntries;
             // The record number follows the 4-byte key directly, since a unique key has no
             // duplicate serial.
             store4(entry + 4, deleted_record(im));
         },
         "which is not live"},
        {"a live record missing from an index",
         [&](Images& im) {
             std::uint8_t* leaf = node_in(im, first_leaf(im, 0));
             // Lowering the used length by one entry hides the last one, so exactly one live
             // record loses its entry and the expected count is 1.
             store2(leaf, load2u(leaf) - cursor(0).entry_size);
         },
         "index 0: live records without an entry (1)"},
        {"a key that differs from its record", [&](Images& im) { slot_in(im, 2)[1] ^= 0x01; },
         "entry key differs from the key of record 2"},
        {"a free node still in the tree",
         [&](Images& im) {
             std::uint8_t* list = node_in(im, dictionary_value(im, kDictFreeNodeHead));
             // The used length is the offset of the first free byte, so the number is stored
             // before the length grows by 4; in the other order it would land 4 bytes too far.
             store4(list + load2u(list), first_leaf(im, 0));
             store2(list, load2u(list) + 4);
         },
         "is a B-tree node and also a free node"},
        {"a record number twice on the free list",
         [&](Images& im) {
             std::uint8_t* list = node_in(im, dictionary_value(im, kDictFreeRecordHead));
             store4(list + load2u(list), load4(list + kFreeEntries));
             store2(list, load2u(list) + 4);
         },
         "is listed twice"},
        {"a broken fragment signature", [&](Images& im) { node_in(im, tail_node(im))[2] ^= 0xFF; },
         "signature"},
        {"nodes on the wrong class list",
         [&](Images& im) {
             std::uint8_t* heads = im.index.data() + kDictClassHeads;
             // Looks down from class 4 for a list that is not empty and exchanges its head with
             // another. If only class 2 has nodes, k is 2 and other is 4, so these nodes now hang
             // on list 4 while their contents are unchanged.
             std::uint32_t k = 4;
             while (k > 1 && load4(heads + 4 * k) == 0) --k;
             std::uint32_t other = k == 4 ? 3 : 4;
             std::uint32_t moved = load4(heads + 4 * k);
             store4(heads + 4 * k, load4(heads + 4 * other));
             store4(heads + 4 * other, moved);
         },
         "but not on that class list"},
        {"a fragment offset outside its node",
         [&](Images& im) { store2(node_in(im, tail_node(im)) + size - 5, size); },
         "lies outside its data"},
        {"a truncated data file",
         [&](Images& im) { im.data.erase(im.data.end() - file->slot_size / 2, im.data.end()); },
         "data file: holds"},
        {"a cycle in the free node list",
         [&](Images& im) {
             std::uint32_t head = dictionary_value(im, kDictFreeNodeHead);
             // The head names itself as its successor, the shortest cycle a list can have.
             store4(node_in(im, head) + kFreeNext, head);
         },
         "is reached twice"},
        {"a cycle in a tree",
         [&](Images& im) {
             std::uint32_t root = cursor(0).description.root_node;
             std::uint8_t* node = node_in(im, root);
             // The pointer is the last 4 bytes of the first entry. This needs a root above leaf
             // level: 250 live records at 8 bytes each take 2000 bytes, more than one 1024-byte
             // node.
             store4(node + kNodeEntries + cursor(0).entry_size - 4, root);
         },
         "is reached twice"},
        {"a maximum length below the record length",
         [&](Images& im) { store2(im.index.data() + kDictMaxLength, kRecordLength / 2); },
         "does not suit record length"},
        {"an index file shorter than its dictionary",
         [&](Images& im) { im.index.erase(im.index.end() - size, im.index.end()); },
         "index file: holds"},
    };
    // The cases mean something only if the file set starts without problems, and those that edit
    // the free node list need a head other than 0 to find its node.
    ASSERT_EQ(check_file(base).status, CheckStatus::kSound);
    ASSERT_NE(load4(sound.index.data() + kDictFreeNodeHead), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps faults from adding up. One fault may break several
        // rules, so the expected text may stand in any problem line.
        Images corrupt = sound;
        c.corrupt(corrupt);
        put(corrupt);
        CheckReport report = check_file(base);
        EXPECT_EQ(report.status, CheckStatus::kProblems);
        EXPECT_TRUE(mentions(report, c.expected)) << joined(report);
    }
    put(sound);
}

// Whatever bytes a damaged file holds, the checker reads inside its buffers
// and ends (most useful under the sanitizers).
TEST_F(CheckTest, RandomDamageNeverCrashes) {
    // A fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 random(7);
    for (std::uint32_t record_length : {kRecordLength, 0u}) {
        SCOPED_TRACE(record_length);
        ASSERT_NO_FATAL_FAILURE(
            make_sound_file(record_length, record_length ? 2000 : 0,
                            record_length ? kFileKeyMask | kFileCompress : 0));
        const Images sound = images();
        for (int round = 0; round < 150; ++round) {
            Images damaged = sound;
            // Every third round hits the data file if there is one. Round 5, for example,
            // overwrites two data bytes with arbitrary values, while round 4 puts a value from 0
            // to 3 into one index byte.
            bool in_data = record_length != 0 && round % 3 == 2;
            std::vector<std::uint8_t>& target = in_data ? damaged.data : damaged.index;
            for (int flips = 1 + round % 4; flips > 0; --flips) {
                std::size_t at = random() % target.size();
                // Small values hit counts and pointers hardest.
                target[at] = static_cast<std::uint8_t>(round % 2 ? random() : random() % 4);
            }
            // Six of the 150 rounds also cut the index short, possibly to nothing.
            if (round % 25 == 24) damaged.index.resize(random() % damaged.index.size());
            put(damaged);
            CheckReport report = check_file(base);
            // Damage can fall on bytes that carry no meaning, so no particular status is demanded;
            // status and problem list only have to agree.
            EXPECT_EQ(report.status == CheckStatus::kSound, report.problems.empty());
        }
        TearDown();
    }
}

TEST_F(CheckTest, FollowsLinkAndRefusesMissingFiles) {
    ASSERT_NO_FATAL_FAILURE(make_sound_file(kRecordLength, 0, 0));
    std::string link = dir + "/other";
    std::vector<std::uint8_t> text(base.begin(), base.end());
    // The link resolves only if reading the path stops at the line end and ignores the byte behind
    // it.
    text.insert(text.end(), {'\r', '\n', 'x'});
    write_bytes(link + ".lnk", text);
    EXPECT_EQ(check_file(link).status, CheckStatus::kSound);
    std::remove((link + ".lnk").c_str());

    EXPECT_EQ(check_file(dir + "/missing").status, CheckStatus::kUnreadable);
    // The index file is still whole, so this shows that a lost data file alone makes the set
    // unreadable.
    std::remove((base + ".dat").c_str());
    CheckReport report = check_file(base);
    EXPECT_EQ(report.status, CheckStatus::kUnreadable);
    EXPECT_TRUE(mentions(report, ".dat")) << joined(report);
}

}  // namespace
}  // namespace isam::testing
