/*
 * Runs inserts, rewrites and deletes on real files and checks both what the calls return and the
 * bytes they leave on disk. The tests build an empty file through the fixture, open a handle on
 * it, and read back what was written, sometimes through a second handle or after reopening.
 * Rewrite and delete act on the handle's current record, so a read that places the handle comes
 * before them wherever they should succeed. Several refusals are checked by comparing index and
 * data bytes before and after the call. The read helper yields the record's text, or "err" and the
 * error number when the read fails.
 */
#include "isam/iswrite.h"

#include "isam/access_fixture.h"
#include "isam/isaudit.h"
#include "isam/ischeck.h"
#include "isam/islock.h"

namespace isam::testing {
namespace {

// Adds the two-key file that the record tests share. The index-only tests set up their own
// BuildSpec instead, because they need other keys and no data record.
class WriteTest : public AccessTest {
protected:
    // Creates and opens a file of 12-byte records with a unique key on bytes 0 to 3 and a null key
    // on bytes 4 to 7. A max_length of 0 means fixed length; any other value also changes the mode
    // the file is opened with.
    int create_keyed(std::uint16_t file_flags = 0, std::uint32_t max_length = 0) {
        BuildSpec spec;
        spec.record_length = 12;
        spec.max_length = max_length;
        spec.file_flags = file_flags;
        spec.keys = {char_key(0, 4, 0), char_key(KF_NULL_KEY, 4, 4)};
        // The high byte of the type holds the character that makes a key null. With a space there,
        // records written as just "aaaa" and "bbbb" have no entry in the second index, so their
        // equal blank keys do not collide.
        spec.keys[1].parts[0].type = KT_CHAR | (' ' << 8);
        create(spec);
        return open(max_length ? 0x8002 : ISAM_INOUT);
    }

    // Index bytes followed by data bytes, so that one comparison shows whether a refused call
    // touched either file.
    std::vector<std::uint8_t> files() const {
        std::vector<std::uint8_t> all = file_bytes(base + ".idx");
        std::vector<std::uint8_t> data = file_bytes(base + ".dat");
        all.insert(all.end(), data.begin(), data.end());
        return all;
    }

    // Appends an audit node that switches auditing on into the file "base.aud".
    void switch_auditing_on() {
        // The index is edited as plain bytes, so this has to run while no handle is open on the
        // file, and the file must use nodes of 1024 bytes.
        std::vector<std::uint8_t> idx = file_bytes(base + ".idx");
        // Node numbers start at 1, so an index of 3072 bytes holds nodes 1 to 3 and the appended
        // one becomes node 4.
        std::uint32_t node = static_cast<std::uint32_t>(idx.size() / 1024) + 1;
        std::vector<std::uint8_t> audit(1024, 0);
        audit[1] = 1;
        audit[3] = 1;
        std::string name = base + ".aud";
        // The rest of the node is already zero, which ends the name.
        std::copy(name.begin(), name.end(), audit.begin() + 4);
        idx.insert(idx.end(), audit.begin(), audit.end());
        store4(idx.data() + kDictAuditNode, node);
        // The dictionary must count the appended node as its highest, or the number would still
        // look free for a later allocation.
        store4(idx.data() + kDictHighestNode, node);
        write_bytes(base + ".idx", idx);
    }
};

TEST_F(WriteTest, DeleteReusesTheNumberAndNextContinuesBehindIt) {
    int fd = create_keyed();
    for (const char* r : {"aaaa", "bbbb", "cccc"}) ASSERT_EQ(write(fd, r), 0);
    EXPECT_EQ(read(fd, ISAM_EQUAL, 4, "bbbb"), "bbbb");
    // A write in between does not change which record is current; the record
    // number names the deleted record afterwards.
    ASSERT_EQ(write(fd, "eeee"), 0);
    ASSERT_EQ(isam_delete(fd), 0);
    EXPECT_EQ(*isam_recnum_of(fd), 2);
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "cccc");
    // Number 2 is now free, so positioning on it by number fails even though the key order around
    // it is still usable.
    EXPECT_EQ(isam_goto(fd, 2), -1);
    EXPECT_EQ(isam_last_error, ISAM_ENOREC);
    // The freed number is handed out again before the file grows. Five writes less one delete
    // leave the record count at 4.
    ASSERT_EQ(write(fd, "dddd"), 0);
    EXPECT_EQ(*isam_recnum_of(fd), 2);
    DictionaryInfo info{};
    ASSERT_EQ(isam_keyinfo(fd, &info, 0), 0);
    EXPECT_EQ(info.record_count, 4);
}

TEST_F(WriteTest, RewriteChangesOnlyWhatMovedAndRefusesDuplicates) {
    int fd = create_keyed();
    ASSERT_EQ(write(fd, "aaaa1111"), 0);
    ASSERT_EQ(write(fd, "bbbb2222"), 0);
    std::vector<std::uint8_t> index_before = file_bytes(base + ".idx");
    EXPECT_EQ(read(fd, ISAM_FIRST, 4), "aaaa");
    // Bytes 0 to 7 stay the same and only bytes 8 to 11 change, so neither key has to move in its
    // index.
    std::vector<std::uint8_t> r = rec("aaaa1111data");
    ASSERT_EQ(isam_rewrite(fd, r.data()), 0);
    // Only the dictionary's change counter moved in the index file.
    std::vector<std::uint8_t> index_after = file_bytes(base + ".idx");
    EXPECT_EQ(load4(index_after.data() + kDictChangeCounter),
              load4(index_before.data() + kDictChangeCounter) + 1);
    // With the old counter put back, the two images can be compared whole; any other changed byte
    // in the index would show up.
    store4(index_after.data() + kDictChangeCounter,
           load4(index_before.data() + kDictChangeCounter));
    EXPECT_EQ(index_after, index_before);

    std::vector<std::uint8_t> before = files();
    // The first key now belongs to record 2, while "1111" is still the record's own second key.
    // The refusal must come before either file is written.
    r = rec("bbbb1111");
    EXPECT_EQ(isam_rewrite(fd, r.data()), -1);
    EXPECT_EQ(isam_last_error, ISAM_EDUPL);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(read(fd, ISAM_EQUAL, 12, "aaaa"), "aaaa1111data");
    // A blank second key is a null key: the record leaves that index.
    r = rec("aaaa");
    ASSERT_EQ(isam_rewrite(fd, r.data()), 0);
    KeyDescriptor second = char_key(KF_NULL_KEY, 4, 4);
    second.parts[0].type = KT_CHAR | (' ' << 8);
    std::vector<std::uint8_t> at = rec("");
    // Reading through the second key shows what its index holds: "2222" is the only entry left, so
    // the next read runs off the end with error 110.
    ASSERT_EQ(isam_start(fd, &second, 0, at.data(), ISAM_FIRST), 0);
    EXPECT_EQ(read(fd, ISAM_NEXT, 8), "bbbb2222");
    EXPECT_EQ(read(fd, ISAM_NEXT, 8), "err 110");
}

// A tree of two levels: a key it holds is refused wherever it stands
// (first and last of a leaf, of the tree, between), without a change, and
// keys between and beyond the held ones go in.
TEST_F(WriteTest, HeldKeysAreRefusedAtEveryPlaceInTheTree) {
    int fd = create_keyed();
    // Even numbers 0 to 2998 give 1500 records, enough for a second tree level and with a gap
    // after each key for the last loop.
    for (int i = 0; i < 3000; i += 2) {
        char text[16];
        std::snprintf(text, sizeof text, "%04d%04d", i, i);
        ASSERT_EQ(write(fd, text), 0) << i;
    }
    const std::vector<std::uint8_t> before = files();
    for (int i = 0; i < 3000; i += 2) {
        char text[16];
        // Only the first key collides. For i = 2 the record is "00029997x": 0002 is held, but 9997
        // is odd and no odd number has been written yet, so the refusal cannot come from the
        // second key.
        std::snprintf(text, sizeof text, "%04d%04dx", i, 9999 - i);
        ASSERT_EQ(write(fd, text), -1) << i;
        ASSERT_EQ(isam_last_error, ISAM_EDUPL) << i;
    }
    EXPECT_EQ(files(), before);
    // The 1501 odd numbers fill the gaps, and 2999 and 3001 extend the tree past its old last key
    // 2998.
    for (int i = 1; i <= 3001; i += 2) {
        char text[16];
        std::snprintf(text, sizeof text, "%04d%04d", i, i);
        ASSERT_EQ(write(fd, text), 0) << i;
    }
    // Closed first, so that the check works on the finished files and not beside an open handle.
    close(fd);
    EXPECT_EQ(check_file(base).status, CheckStatus::kSound);
}

TEST_F(WriteTest, RecordLocksConflictBetweenHandlesAndProcesses) {
    int fd = create_keyed();
    for (const char* r : {"aaaa", "bbbb", "cccc"}) ASSERT_EQ(write(fd, r), 0);
    int other = open();
    EXPECT_EQ(read(fd, ISAM_EQUAL | ISAM_LOCK, 4, "bbbb"), "bbbb");
    // The other handle's locking read fails but still fills the buffer.
    std::vector<std::uint8_t> r = rec("bbbb");
    EXPECT_EQ(isam_read(other, r.data(), ISAM_EQUAL | ISAM_LOCK), -1);
    EXPECT_EQ(isam_last_error, ISAM_ELOCKED);
    // The failed read still made record 2 current on this handle. That is why the plain read of
    // the current record works and why the delete fails for the lock and not for want of a current
    // record.
    EXPECT_EQ(*isam_recnum_of(other), 2);
    EXPECT_EQ(read(other, ISAM_CURRENT, 4), "bbbb");
    EXPECT_EQ(isam_delete(other), -1);
    EXPECT_EQ(isam_last_error, ISAM_ELOCKED);
    ASSERT_EQ(isam_unlock(fd), 0);
    EXPECT_EQ(read(other, ISAM_CURRENT | ISAM_LOCK, 4), "bbbb");
    ASSERT_EQ(isam_release(other), 0);

    // Another process's lock on record 3: a separate descriptor on the lock file.
    platform::File raw = platform::kNoFile;
    ASSERT_EQ(platform::open_file(base + ".lck", platform::OpenMode::kReadWrite, &raw), 0);
    // Each record number has its own byte in the lock file, counted from kRecordRegion, so locking
    // one byte there blocks record 3 alone.
    ASSERT_EQ(platform::try_lock(raw, kRecordRegion + 3, 1), 0);
    EXPECT_EQ(read(fd, ISAM_EQUAL | ISAM_LOCK, 4, "cccc"), "err 107");
    r = rec("cccc1");
    // A rewrite without a lock of its own still respects one held elsewhere. Record 3 is current
    // here because of the failed locking read before it.
    EXPECT_EQ(isam_rewrite(fd, r.data()), -1);
    EXPECT_EQ(isam_last_error, ISAM_ELOCKED);
    // A read that asks for no lock ignores the one held by others.
    EXPECT_EQ(read(fd, ISAM_EQUAL, 4, "cccc"), "cccc");
    // Closing the descriptor drops its lock, so the same rewrite now succeeds.
    platform::close_file(raw);
    EXPECT_EQ(isam_rewrite(fd, r.data()), 0);
}

TEST_F(WriteTest, AuditTrailRecordsEachEvent) {
    create_keyed();
    // The file has to be closed before its index is edited, and the handle is taken off the list
    // because it is no longer valid.
    isam_close(opened.back());
    opened.clear();
    switch_auditing_on();
    int fd = open();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "aaaa"), 0);
    EXPECT_EQ(read(fd, ISAM_FIRST, 4), "aaaa");
    std::vector<std::uint8_t> r = rec("aaaa2");
    ASSERT_EQ(isam_rewrite(fd, r.data()), 0);
    ASSERT_EQ(isam_delete(fd), 0);
    std::vector<std::uint8_t> audit = file_bytes(base + ".aud");
    // Three calls make four entries, since a rewrite logs the old and the new record separately.
    // Each entry is a header followed by the 12-byte record.
    ASSERT_EQ(audit.size(), 4 * (kAuditHeaderSize + 12));
    std::string types;
    for (std::size_t at = 0; at < audit.size(); at += kAuditHeaderSize + 12) {
        types += std::string(audit.begin() + static_cast<long>(at),
                             audit.begin() + static_cast<long>(at) + 2) +
                 " ";
        // The header carries the record number at offset 10 and the writing handle's lock id at
        // offset 6.
        EXPECT_EQ(load4(audit.data() + at + 10), 1u);
        EXPECT_EQ(load2u(audit.data() + at + 6), look_up(fd)->lock_id);
    }
    EXPECT_EQ(types, "aa rr ww dd ");
    EXPECT_EQ(audit[kAuditHeaderSize], 'a');               // "aa" image
    // Entry k has its image at k * (header + 12) + header. For "rr", k is 1, which gives 2 headers
    // + 12; the added 4 picks the fifth byte, blank in "aaaa" and '2' in "aaaa2".
    EXPECT_EQ(audit[2 * kAuditHeaderSize + 12 + 4], ' ');  // "rr": old record
    EXPECT_EQ(audit[3 * kAuditHeaderSize + 24 + 4], '2');  // "ww": new record
    // A failing write appends nothing.
    EXPECT_EQ(write(fd, "aaaa"), 0);
    std::size_t size = file_bytes(base + ".aud").size();
    EXPECT_EQ(write(fd, "aaaa"), -1);
    EXPECT_EQ(file_bytes(base + ".aud").size(), size);
    std::remove((base + ".aud").c_str());
}

TEST_F(WriteTest, VariableLengthRewriteTooLongChangesNothing) {
    int fd = create_keyed(0, 3000);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "aaaa1111" + std::string(2000, 'v')), 0);
    std::vector<std::uint8_t> r(3000, 0);
    ASSERT_EQ(isam_read(fd, r.data(), ISAM_FIRST), 0);
    // The length comes back as the maximum although the text had only 2008 characters. Byte 1500
    // lies far behind the 12 fixed bytes, so it shows that the variable part was stored too.
    EXPECT_EQ(look_up(fd)->current_length, 3000u);
    EXPECT_EQ(r[1500], 'v');
    // A longer current length than the maximum: refused before anything moves.
    std::vector<std::uint8_t> before = files();
    // The length is set on the handle directly, one byte above the limit; 3000 itself is accepted
    // further down.
    look_up(fd)->current_length = 3001;
    std::vector<std::uint8_t> longer(3001, 'w');
    EXPECT_EQ(isam_rewrite(fd, longer.data()), -1);
    EXPECT_EQ(isam_last_error, ISAM_ETOOLONG);
    EXPECT_EQ(files(), before);
    look_up(fd)->current_length = 3000;
    ASSERT_EQ(isam_rewrite(fd, longer.data()), 0);
    // Cleared so that the last 'w' can only come from the read.
    std::fill(r.begin(), r.end(), 0);
    ASSERT_EQ(isam_read(fd, r.data(), ISAM_FIRST), 0);
    EXPECT_EQ(r[2999], 'w');
    ASSERT_EQ(isam_delete(fd), 0);
    EXPECT_EQ(read(fd, ISAM_FIRST, 4), "err 110");
}

TEST_F(WriteTest, IndexOnlyFiles) {
    BuildSpec spec;
    spec.keys = {char_key(0, 6, 0)};
    create(spec);
    // The record is just the 6-byte key, so the fixture's buffers have to be that long too.
    record_length = 6;
    int fd = open();
    ASSERT_GE(fd, 0);
    for (const char* k : {"delta", "alpha", "gamma"}) ASSERT_EQ(write(fd, k), 0);
    EXPECT_EQ(read(fd, ISAM_FIRST, 5), "alpha");
    EXPECT_EQ(read(fd, ISAM_NEXT, 5), "delta");
    std::vector<std::uint8_t> r = rec("beta");
    // The current entry is "delta". Its key changes, so the entry moves: the order becomes alpha,
    // beta, gamma.
    ASSERT_EQ(isam_rewrite(fd, r.data()), 0);
    EXPECT_EQ(read(fd, ISAM_FIRST, 5), "alpha");
    EXPECT_EQ(read(fd, ISAM_NEXT, 5), "beta ");
    ASSERT_EQ(isam_delete(fd), 0);
    EXPECT_EQ(read(fd, ISAM_FIRST, 5), "alpha");
    EXPECT_EQ(read(fd, ISAM_NEXT, 5), "gamma");
    // The position is already at the last entry, where a plain next read would give 110. Error 102
    // shows that the lock request itself is refused.
    EXPECT_EQ(read(fd, ISAM_NEXT | ISAM_LOCK, 5), "err 102");
}

TEST_F(WriteTest, IndexOnlyFilesWithDuplicatesChangeTheCurrentEntry) {
    BuildSpec spec;
    spec.keys = {char_key(KF_DUPLICATES, 6, 0)};
    create(spec);
    record_length = 6;
    int fd = open();
    for (const char* k : {"same", "same", "same", "zulu"}) ASSERT_EQ(write(fd, k), 0);
    close(fd);
    // The serials of the entries in key order tell the equal keys apart.
    auto serials = [&](int handle) {
        std::vector<std::uint32_t> out;
        for (int m = ISAM_FIRST;; m = ISAM_NEXT) {
            std::string key = read(handle, m, 4);
            if (key.rfind("err", 0) == 0) break;
            if (key == "same") out.push_back(look_up(handle)->cursors[0].saved_serial);
        }
        return out;
    };
    fd = open();
    std::vector<std::uint32_t> all = serials(fd);
    ASSERT_EQ(all.size(), 3u);
    close(fd);
    // Right after open a read next returns the first entry.
    fd = open();
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "same");
    EXPECT_EQ(look_up(fd)->cursors[0].saved_serial, all[0]);
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "same");
    ASSERT_EQ(isam_delete(fd), 0);
    // The middle entry is gone and the outer two keep their serials: the delete hit the current
    // entry and not merely the first with an equal key.
    EXPECT_EQ(serials(fd), (std::vector<std::uint32_t>{all[0], all[2]}));
    EXPECT_EQ(read(fd, ISAM_FIRST, 4), "same");
    EXPECT_EQ(read(fd, ISAM_NEXT, 4), "same");
    std::vector<std::uint8_t> r = rec("alfa");
    // The current entry is the one with serial all[2]. It leaves the group of equal keys and sorts
    // to the front as "alfa".
    ASSERT_EQ(isam_rewrite(fd, r.data()), 0);
    EXPECT_EQ(serials(fd), (std::vector<std::uint32_t>{all[0]}));
    EXPECT_EQ(read(fd, ISAM_FIRST, 4), "alfa");
}

TEST_F(WriteTest, IndexOnlyFileWithoutKeysRefusesChanges) {
    BuildSpec spec;
    // The first key descriptor has no parts, so there is no index to put an entry in. Nothing can
    // be written, and therefore no record can become current for the rewrite and delete.
    spec.zero_part_first = true;
    create(spec);
    record_length = 6;
    int fd = open();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "alpha"), -1);
    EXPECT_EQ(isam_last_error, ISAM_EBADKEY);
    std::vector<std::uint8_t> r = rec("beta");
    EXPECT_EQ(isam_rewrite(fd, r.data()), -1);
    EXPECT_EQ(isam_last_error, ISAM_ENOCURR);
    EXPECT_EQ(isam_delete(fd), -1);
    EXPECT_EQ(isam_last_error, ISAM_ENOCURR);
    EXPECT_EQ(read(fd, ISAM_FIRST, 5), "err 110");
}

}  // namespace
}  // namespace isam::testing
