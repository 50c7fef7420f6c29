/*
 * Checks raw slot and node I/O against exact file bytes and against the error numbers left in the
 * handle. Changes run inside modify and reads inside run, both of which return false when the
 * operation fails, and the tests then inspect error_number and extra_error. Injected faults stand
 * in for device errors.
 */
#include "isam/issystem.h"

#include <cerrno>

#include "isam/isfree.h"
#include "isam/storage_fixture.h"

namespace isam::testing {
namespace {

class RawIoTest : public StorageTest {};

TEST_F(RawIoTest, SlotsRoundTripAndNumbersOutsideTheFileAreRefused) {
    // A slot is 4 data bytes, the flag and a 4-byte key mask, 9 in total, so the expected file
    // below is 18 bytes.
    build({.record_length = 4, .file_flags = kFileKeyMask});
    const std::uint8_t rec[4] = {'a', 'b', 'c', 'd'};
    ASSERT_TRUE(modify(*file, [&](IsamFile& f) {
        f.key_mask = 0x8;
        write_slot(f, rec, allocate_number(f, FreeKind::kRecords));
        write_slot(f, rec, allocate_number(f, FreeKind::kRecords));
        delete_slot(f, 1);
    }));
    EXPECT_EQ(file_bytes(base + ".dat"),
              (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 0x00, 0, 0, 0, 8,  //
                                         'a', 'b', 'c', 'd', 0x0A, 0, 0, 0, 8}));
    bool deleted = false;
    std::uint8_t copy[4] = {};
    ASSERT_TRUE(run(*file, OperationKind::kOpenClose, [&](IsamFile& f) {
        deleted = slot_is_deleted(f, 1) && !slot_is_deleted(f, 2);
        read_slot(f, 2, copy);
    }));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(std::vector<std::uint8_t>(copy, copy + 4), std::vector<std::uint8_t>(rec, rec + 4));
    // Two records exist, so 0 and 3 are the nearest numbers outside the range on either side.
    for (std::uint32_t r : {0u, 3u}) {
        EXPECT_FALSE(
            run(*file, OperationKind::kOpenClose, [&](IsamFile& f) { read_slot(f, r, nullptr); }));
        EXPECT_EQ(file->error_number, kErrNoCurrent);
    }
}

TEST_F(RawIoTest, FailuresCarryTheFileKindAndTheCall) {
    build({});
    // The dictionary says record 1 exists, the data file is empty: a short read.
    file->record_free.highest = 1;
    EXPECT_FALSE(
        run(*file, OperationKind::kOpenClose, [](IsamFile& f) { read_slot(f, 1, nullptr); }));
    EXPECT_EQ(file->error_number, kErrBadFile);
    EXPECT_EQ(file->extra_error, 2u + 64);

    struct Case {
        platform::CallKind call;
        std::uint32_t extra;
    } cases[] = {{platform::CallKind::kRead, 1 + 64}, {platform::CallKind::kWrite, 1 + 80}};
    std::vector<std::uint8_t> buffer(file->node_size);
    for (const Case& c : cases) {
        // The first call of the given kind fails. In the read case write_node is never reached; in
        // the write case the read succeeds and node 1 would get its own contents back.
        platform::fail_call(c.call, 1, EIO);
        bool ok = run(*file, OperationKind::kOpenClose, [&](IsamFile& f) {
            read_node(f, 1, buffer.data());
            write_node(f, 1, buffer.data());
        });
        // Faults are cleared before the expectations so that later operations run normally.
        platform::clear_faults();
        EXPECT_FALSE(ok);
        EXPECT_EQ(file->error_number, EIO);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(file->extra_error, c.extra);
    }
    EXPECT_FALSE(run(*file, OperationKind::kOpenClose,
                     [&](IsamFile& f) { open_kind(f, FileKind::kData, base + ".missing"); }));
    EXPECT_EQ(file->error_number, ENOENT);
    EXPECT_EQ(file->extra_error, 2u + 16);
}

}  // namespace
}  // namespace isam::testing
