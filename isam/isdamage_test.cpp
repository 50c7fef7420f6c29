// Damaged files: a sound file set with a few bytes changed, as another
// program could leave it. Each must end in a clear error (103 or 105) or a
// check report; never a crash, an endless walk, or more damage.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "isam/access_fixture.h"
#include "isam/isbytes.h"
#include "isam/ischeck.h"
#include "isam/isdict.h"
#include "isam/isfree.h"

namespace isam::testing {
namespace {

constexpr std::uint32_t kNode = 1024;
constexpr int kRecords = 200;
// The first key-description node (node 2): entry 0 (one part) from offset 6,
// entry 1 (key 1, one part) behind it.
constexpr std::size_t kKeyNodeAt = kNode;
constexpr std::size_t kKey1PartAt = kKeyNodeAt + kKeyNodeEntries + 12 + 7;

using Image = std::vector<std::uint8_t>;

struct Walk {
    int count = 0;
    int error = 0;
    bool endless = false;
};

class DamageTest : public AccessTest {
protected:
    // Key 0 unique on bytes 0-7, key 1 with duplicates on bytes 8-11; two
    // levels in both trees; every 7th record deleted, so the free record list
    // holds a node.
    void make_sound(std::uint32_t length = 16, std::uint32_t max_length = 0) {
        BuildSpec spec;
        spec.record_length = length;
        spec.max_length = max_length;
        spec.keys = {char_key(0, 8, 0), char_key(KF_DUPLICATES, 4, 8)};
        create(spec);
        int fd = open(max_length ? ISAM_INOUT | ISAM_VARLEN : ISAM_INOUT);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < kRecords; ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "%08dG%03d", i * 3, i % 5);
            ASSERT_EQ(write(fd, text), 0);
        }
        for (int i = 0; i < kRecords; i += 7) {
            ASSERT_EQ(isam_goto(fd, i + 1), 0);
            ASSERT_EQ(isam_delete(fd), 0);
        }
        close(fd);
        ASSERT_EQ(check_file(base).status, CheckStatus::kSound);
    }

    Image index() const { return file_bytes(base + ".idx"); }
    void put_index(const Image& image) const { write_bytes(base + ".idx", image); }

    void damage(const std::function<void(Image&)>& change) {
        Image image = index();
        change(image);
        put_index(image);
    }

    // Reads from one end to the other; a walk longer than the file holds is endless.
    Walk walk(int fd, int first, int then) {
        Walk w;
        std::vector<std::uint8_t> r(record_length + 1);
        for (int mode = first; isam_read(fd, r.data(), mode) == 0; mode = then) {
            if (++w.count > 2 * kRecords) {
                w.endless = true;
                return w;
            }
        }
        w.error = *isam_error_of(fd);
        return w;
    }

    // The node number of the root of key k and its first child.
    std::uint32_t root_of(const Image& image, int k) const {
        std::size_t entry = kKeyNodeAt + kKeyNodeEntries + static_cast<std::size_t>(k) * 12;
        return load4(image.data() + entry + 2);
    }
    std::uint8_t* node_at(Image& image, std::uint32_t n) const {
        return image.data() + std::size_t{n - 1} * kNode;
    }
};

// The checker lists a description it cannot use and goes on.
TEST_F(DamageTest, CheckListsUnusableKeyDescriptions) {
    struct Case {
        const char* what;
        std::function<void(Image&)> change;
    };
    std::vector<Case> cases = {
        {"serial width 0", [](Image& i) { i[kDictSerialWidth] = 0; }},
        {"key too long for its nodes", [](Image& i) { store2(i.data() + kKey1PartAt + 2, 512); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_sound(600);
        damage(c.change);
        CheckReport report = check_file(base);
        EXPECT_EQ(report.status, CheckStatus::kProblems);
        ASSERT_FALSE(report.problems.empty());
        EXPECT_NE(report.problems.front().find("invalid key description"), std::string::npos)
            << report.problems.front();
        EXPECT_LT(open(), 0);
        EXPECT_EQ(isam_last_error, ISAM_EBADKEY);
        TearDown();
        SetUp();
    }
}

// Callers size their buffers by key info 0, which gives the maximum length.
TEST_F(DamageTest, MaximumLengthBelowTheRecordLengthIsRefused) {
    make_sound(16, 64);
    damage([](Image& i) { store2(i.data() + kDictMaxLength, 8); });
    EXPECT_LT(open(ISAM_INOUT | ISAM_VARLEN), 0);
    EXPECT_EQ(isam_last_error, ISAM_EBADFILE);
}

// Chains that point back to themselves, with the dictionary's highest node
// set so high that it bounds nothing.
TEST_F(DamageTest, ChainsLoopingOnThemselvesEndWithBadFile) {
    make_sound();
    Image sound = index();
    damage([&](Image& i) {
        store4(i.data() + kDictHighestNode, 0xFFFFFFFF);
        store2(i.data() + kKeyNodeAt + kKeyNodeUsed, kKeyNodeEntries);
        store4(i.data() + kKeyNodeAt + kKeyNodeNext, 2);
    });
    EXPECT_LT(open(), 0);
    EXPECT_EQ(isam_last_error, ISAM_EBADFILE);

    put_index(sound);
    std::uint32_t list = load4(sound.data() + kDictFreeRecordHead);
    ASSERT_NE(list, 0u);
    damage([&](Image& i) {
        store4(i.data() + kDictHighestNode, 0xFFFFFFFF);
        store4(node_at(i, list) + kFreeNext, list);
    });
    int fd = open();
    ASSERT_GE(fd, 0);
    DictionaryInfo info{};
    EXPECT_NE(isam_keyinfo(fd, &info, 0), 0);
    EXPECT_EQ(*isam_error_of(fd), ISAM_EBADFILE);
}

// A wrong separator in the root of key 0 sends every search for the keys of
// its second child into the first one.
TEST_F(DamageTest, ReadsThatDoNotMoveFail) {
    make_sound();
    Image image = index();
    std::uint8_t* root = node_at(image, root_of(image, 0));
    ASSERT_GT(root[kNode - 2], 0);                       // an inner node
    for (int i = 0; i < 8; ++i) root[2 + 12 + i] = '0';  // second separator lowered
    put_index(image);
    int fd = open();
    ASSERT_GE(fd, 0);
    for (auto [first, then] : {std::pair{ISAM_FIRST, ISAM_NEXT}, {ISAM_LAST, ISAM_PREV}}) {
        Walk w = walk(fd, first, then);
        EXPECT_FALSE(w.endless);
        EXPECT_TRUE(w.error == ISAM_EBADFILE || w.error == ISAM_EENDFILE) << w.error;
    }
}

// Two entries of one key in the unique key 0 (the second leaf entry given the
// first one's key): a next read from either lands on the other, so a walk
// would go round between them for ever.
TEST_F(DamageTest, ReadsThatGoRoundTwoEntriesOfOneKeyFail) {
    make_sound();
    Image image = index();
    std::uint8_t* root = node_at(image, root_of(image, 0));
    std::uint8_t* leaf = node_at(image, load4(root + 2 + 8) & 0x7FFFFFFF);  // the first child
    std::copy_n(leaf + 2, 8, leaf + 2 + 12);
    put_index(image);
    int fd = open();
    ASSERT_GE(fd, 0);
    Walk forward = walk(fd, ISAM_FIRST, ISAM_NEXT);
    EXPECT_FALSE(forward.endless);
    EXPECT_EQ(forward.error, ISAM_EBADFILE);
    Walk back = walk(fd, ISAM_LAST, ISAM_PREV);
    EXPECT_FALSE(back.endless);
    EXPECT_TRUE(back.error == ISAM_EBADFILE || back.error == ISAM_EENDFILE) << back.error;
}

// A walk that would come round to an entry it passed: an entry of the first
// leaf of key 0 (key and record) copied 1, 2 or 3 entries on, so the walk
// meets it again after that many reads, or the root's second child pointer
// set to the first child, so the walk meets that whole leaf again. Every
// read must move on in key order, so no record comes twice: a step that
// lands on or behind the last entry read ends the walk with 105, and a
// search that passes the copy goes on to the end of the file.
TEST_F(DamageTest, WalksNeverComeRoundToAnEntry) {
    constexpr std::size_t kEntry = 12;  // 8 key bytes, 4 record bytes
    struct Case {
        const char* what;
        std::function<void(std::uint8_t* root, std::uint8_t* leaf)> change;
    };
    auto again_after = [](std::size_t n) {
        return [n](std::uint8_t*, std::uint8_t* leaf) {
            std::copy_n(leaf + 2, kEntry, leaf + 2 + n * kEntry);
        };
    };
    std::vector<Case> cases = {
        {"cycle of 1", again_after(1)},
        {"cycle of 2", again_after(2)},
        {"cycle of 3", again_after(3)},
        {"cycle of a leaf",
         [](std::uint8_t* root, std::uint8_t*) { std::copy_n(root + 2 + 8, 4, root + 2 + 20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_sound();
        Image image = index();
        std::uint8_t* root = node_at(image, root_of(image, 0));
        ASSERT_GT(root[kNode - 2], 0);  // an inner node over leaves
        c.change(root, node_at(image, load4(root + 2 + 8) & 0x7FFFFFFF));
        put_index(image);
        int fd = open();
        ASSERT_GE(fd, 0);
        for (auto [first, then, order] :
             {std::tuple{ISAM_FIRST, ISAM_NEXT, 1}, {ISAM_LAST, ISAM_PREV, -1}}) {
            std::vector<std::uint8_t> r(record_length + 1);
            std::string last;
            int reads = 0;
            int mode = first;
            bool in_order = true;
            for (; in_order && isam_read(fd, r.data(), mode) == 0 && reads <= kRecords;
                 mode = then, ++reads) {
                std::string key(r.begin(), r.begin() + 8);
                in_order = last.empty() || key.compare(last) * order > 0;
                EXPECT_TRUE(in_order) << key << " after " << last;
                last = key;
            }
            EXPECT_LE(reads, kRecords);
            int error = *isam_error_of(fd);
            EXPECT_TRUE(!in_order || error == ISAM_EBADFILE || error == ISAM_EENDFILE) << error;
        }
        TearDown();
        SetUp();
    }
}

// The root's first separator raised to the second one: searches for the
// keys of the second child go to the first, which the checker must report
// although every leaf is in order and every record has its entry.
TEST_F(DamageTest, CheckFindsASeparatorRaisedPastTheNextChild) {
    make_sound();
    Image image = index();
    std::uint8_t* root = node_at(image, root_of(image, 0));
    std::copy_n(root + 2 + 12, 8, root + 2);
    put_index(image);
    CheckReport report = check_file(base);
    EXPECT_EQ(report.status, CheckStatus::kProblems);
    ASSERT_FALSE(report.problems.empty());
    EXPECT_NE(report.problems.front().find("is not above the key before its parent's entry"),
              std::string::npos)
        << report.problems.front();
}

TEST_F(DamageTest, ZeroLengthKeyPartsAreRefused) {
    make_sound();
    damage([](Image& i) { store2(i.data() + kKey1PartAt + 2, 0); });
    EXPECT_LT(open(), 0);
    EXPECT_EQ(isam_last_error, ISAM_EBADKEY);
    BuildSpec spec;
    spec.record_length = 16;
    spec.keys = {char_key(0, 0, 0)};
    EXPECT_EQ(check_build_spec(spec), ISAM_EBADKEY);
}

// A read that passes an empty leaf leaves it where it is: handing its number
// out again would give one node to two owners.
TEST_F(DamageTest, ReadsNeverFreeNodes) {
    make_sound();
    Image image = index();
    std::uint8_t* root = node_at(image, root_of(image, 0));
    std::uint32_t leaf = load4(root + 2 + 12 + 8) & 0x7FFFFFFF;  // the second child
    store2(node_at(image, leaf), 2);
    put_index(image);
    std::vector<std::string> before = check_file(base).problems;
    int fd = open();
    ASSERT_GE(fd, 0);
    walk(fd, ISAM_FIRST, ISAM_NEXT);
    walk(fd, ISAM_LAST, ISAM_PREV);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(write(fd, "zz" + std::to_string(i)), 0);
    EXPECT_EQ(check_file(base).problems, before);
}

}  // namespace
}  // namespace isam::testing
