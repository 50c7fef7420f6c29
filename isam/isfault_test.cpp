// Each read, write and lock call of a write, rewrite or delete fails in turn
// through the OS layer's fault seam: every failure before the write-back
// leaves the index and data files byte-identical, and the handle goes on.
#include <gtest/gtest.h>

#include <cerrno>

#include "isam/access_fixture.h"
#include "isam/ischeck.h"

namespace isam::testing {
namespace {

enum class Op { kWrite, kRewrite, kDelete };

struct Case {
    Op op;
    platform::CallKind call;
    std::uint32_t max_length;
};

class FaultTest : public AccessTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        AccessTest::SetUp();
        BuildSpec spec;
        spec.record_length = 24;
        spec.max_length = GetParam().max_length;
        spec.keys = {char_key(0, 8, 0), char_key(KF_DUPLICATES | KF_LEAD_COMPRESS, 6, 8)};
        create(spec);
        int fd = open(mode());
        for (int i = 0; i < 150; ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "k%07dd%05d%s", i * 7 % 150, i % 13,
                          std::string(i % 40, 'x').c_str());
            ASSERT_EQ(write(fd, text), 0);
        }
        for (int r : {5, 60, 61, 99}) {
            ASSERT_EQ(isam_goto(fd, r), 0);
            ASSERT_EQ(read(fd, ISAM_CURRENT, 1), "k");
            ASSERT_EQ(isam_delete(fd), 0);
        }
        close(fd);
        index = file_bytes(base + ".idx");
        data = file_bytes(base + ".dat");
    }

    std::int32_t mode() const { return GetParam().max_length ? 0x8002 : ISAM_INOUT; }

    // A fresh handle on the original files, placed for the operation.
    int prepare() {
        write_bytes(base + ".idx", index);
        write_bytes(base + ".dat", data);
        int fd = open(mode());
        EXPECT_GE(fd, 0);
        EXPECT_EQ(isam_goto(fd, 42), 0);
        EXPECT_EQ(read(fd, ISAM_CURRENT, 1), "k");
        return fd;
    }

    int run_op(int fd) {
        std::vector<std::uint8_t> r = rec("k0000200d00003" + std::string(70, 'n'));
        switch (GetParam().op) {
            case Op::kWrite:
                return isam_write(fd, r.data());
            case Op::kRewrite:
                return isam_rewrite(fd, r.data());
            case Op::kDelete:
                return isam_delete(fd);
        }
        return -1;
    }

    std::vector<std::uint8_t> index;
    std::vector<std::uint8_t> data;
};

TEST_P(FaultTest, FailuresBeforeWriteBackChangeNothing) {
    platform::CallKind call = GetParam().call;
    int fd = prepare();
    platform::clear_faults();
    ASSERT_EQ(run_op(fd), 0);
    int calls = platform::calls_made(call);
    close(fd);
    ASSERT_GT(calls, 0);
    for (int n = 1; n <= calls; ++n) {
        fd = prepare();
        platform::clear_faults();
        platform::fail_call(call, n, EIO);
        int result = run_op(fd);
        platform::clear_faults();
        EXPECT_EQ(result, -1) << "call " << n;
        EXPECT_EQ(*isam_error_of(fd), EIO) << "call " << n;
        // Writes happen only in the write-back: the first failing one has written nothing.
        if (call != platform::CallKind::kWrite || n == 1) {
            EXPECT_EQ(file_bytes(base + ".idx"), index) << "call " << n;
            EXPECT_EQ(file_bytes(base + ".dat"), data) << "call " << n;
            EXPECT_EQ(read(fd, ISAM_EQUAL, 8, "k0000042"), "k0000042") << "call " << n;
            EXPECT_EQ(run_op(fd), 0) << "call " << n;
        }
        close(fd);
    }
}

INSTANTIATE_TEST_SUITE_P(EachCall, FaultTest,
                         ::testing::Values(Case{Op::kWrite, platform::CallKind::kRead, 0},
                                           Case{Op::kWrite, platform::CallKind::kWrite, 0},
                                           Case{Op::kWrite, platform::CallKind::kLock, 0},
                                           Case{Op::kRewrite, platform::CallKind::kRead, 0},
                                           Case{Op::kRewrite, platform::CallKind::kWrite, 0},
                                           Case{Op::kRewrite, platform::CallKind::kLock, 0},
                                           Case{Op::kDelete, platform::CallKind::kRead, 0},
                                           Case{Op::kDelete, platform::CallKind::kWrite, 0},
                                           Case{Op::kDelete, platform::CallKind::kLock, 0},
                                           Case{Op::kWrite, platform::CallKind::kRead, 2000},
                                           Case{Op::kRewrite, platform::CallKind::kRead, 2000},
                                           Case{Op::kRewrite, platform::CallKind::kWrite, 2000},
                                           Case{Op::kDelete, platform::CallKind::kRead, 2000}));

// Another opener (its own descriptors, as another process) writes between the
// handle's last operation and the failing one. The failure must not leave the
// handle believing its cached nodes are current: its next write would work
// from stale nodes and lose the other opener's entries.
class InterleavedFaultTest : public FaultTest {};

TEST_P(InterleavedFaultTest, AFailureBeforeTheRefreshKeepsNoStaleNode) {
    int fd = prepare();
    int other = isam_open((dir + "//f").c_str(), mode());
    ASSERT_GE(other, 0);
    // New keys beside the handle's current record (key k0000137), in the leaf
    // it has cached.
    for (const char* key : {"k000013ad00001", "k000013bd00002", "k000013cd00003"}) {
        ASSERT_EQ(write(other, key), 0);
    }
    isam_close(other);
    // The first lock call is the exclusive index lock, the first read the
    // refresh's dictionary read.
    platform::clear_faults();
    platform::fail_call(GetParam().call, 1, EIO);
    EXPECT_EQ(run_op(fd), -1);
    platform::clear_faults();
    EXPECT_EQ(run_op(fd), 0);
    close(fd);
    CheckReport report = check_file(base);
    EXPECT_EQ(report.status, CheckStatus::kSound);
    for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
}

INSTANTIATE_TEST_SUITE_P(BeforeRefresh, InterleavedFaultTest,
                         ::testing::Values(Case{Op::kWrite, platform::CallKind::kRead, 0},
                                           Case{Op::kWrite, platform::CallKind::kLock, 0},
                                           Case{Op::kRewrite, platform::CallKind::kRead, 0},
                                           Case{Op::kRewrite, platform::CallKind::kLock, 0},
                                           Case{Op::kDelete, platform::CallKind::kRead, 0},
                                           Case{Op::kDelete, platform::CallKind::kLock, 0}));

}  // namespace
}  // namespace isam::testing
