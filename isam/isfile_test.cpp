/*
 * Checks the operation frame on a built file by passing small lambdas to run: which access modes
 * let the work start, how a failure unwinds, and what the report hook receives. The failing work
 * first changes node_free.highest in memory, so the tests can tell whether the frame dropped that
 * change. Reports land in a global vector, because the hook is a bare function pointer and cannot
 * carry a fixture with it.
 */
#include "isam/isfile.h"

#include <cerrno>
#include <new>
#include <string>

#include "isam/storage_fixture.h"

namespace isam::testing {
namespace {

std::vector<std::string> reports;
void collect(const char* text) {
    reports.emplace_back(text);
}

class FrameTest : public StorageTest {
protected:
    void SetUp() override {
        // The table lock must exist before a test enters it through SectionHold.
        initialise();
        reports.clear();
        set_report_hook(collect);
    }
    void TearDown() override {
        // The hook is process-wide and would stay set for later tests.
        set_report_hook(nullptr);
        StorageTest::TearDown();
    }
};

TEST_F(FrameTest, AccessModeDecidesWhichOperationsRun) {
    build({});
    struct Case {
        std::uint32_t access;
        OperationKind kind;
        bool runs;
    } cases[] = {
        {0, OperationKind::kRead, true},     {0, OperationKind::kWrite, false},
        {1, OperationKind::kRead, false},    {1, OperationKind::kWrite, true},
        {2, OperationKind::kRead, true},     {2, OperationKind::kWrite, true},
        {1, OperationKind::kPosition, true},
    };
    for (const Case& c : cases) {
        // The access bits are read from the handle at each run, so one open file serves all cases.
        file->mode = c.access;
        bool ran = false;
        bool ok = run(*file, c.kind, [&](IsamFile&) { ran = true; });
        EXPECT_EQ(ok, c.runs);
        EXPECT_EQ(ran, c.runs);
        EXPECT_EQ(file->error_number, c.runs ? 0 : kErrBadArgument);
    }
}

TEST_F(FrameTest, ErrorExitUnwindsReleasesLocksAndDropsUnwrittenChanges) {
    build({});
    std::vector<std::uint8_t> before = file_bytes(base + ".idx");
    bool ok = run(*file, OperationKind::kWrite, [](IsamFile& f) {
        // Still held when the error is thrown; only unwinding gives the level back, which the
        // depth check below confirms.
        SectionHold hold(open_file_table().lock);
        // Goes from 1 to 6 in memory only.
        f.node_free.highest += 5;
        error_exit(f, kErrDuplicate, 7);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(file->error_number, kErrDuplicate);
    EXPECT_EQ(file->extra_error, 7u);
    EXPECT_EQ(errno, kErrDuplicate);
    EXPECT_EQ(file->operation, OperationKind::kNone);
    EXPECT_EQ(file->lock_state, 0);
    EXPECT_EQ(open_file_table().lock.depth, 0);
    EXPECT_EQ(file->node_free.highest, 1u);  // back to what the file holds
    EXPECT_EQ(file_bytes(base + ".idx"), before);
    EXPECT_TRUE(reports.empty());
    // The handle works for the next operation.
    EXPECT_TRUE(run(*file, OperationKind::kRead, [](IsamFile&) {}));
    // Success leaves the kind in place, while a failure resets it to kNone.
    EXPECT_EQ(file->operation, OperationKind::kRead);
}

TEST_F(FrameTest, RunningOutOfMemoryFailsTheOperationCleanly) {
    build({});
    std::vector<std::uint8_t> before = file_bytes(base + ".idx");
    bool ok = run(*file, OperationKind::kWrite, [](IsamFile& f) {
        f.node_free.highest += 5;
        // Not an IsamError, so it reaches the second handler of run_operation, which turns it into
        // ENOMEM.
        throw std::bad_alloc();
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(file->error_number, ENOMEM);
    EXPECT_EQ(file->operation, OperationKind::kNone);
    EXPECT_EQ(file->lock_state, 0);
    EXPECT_EQ(file->node_free.highest, 1u);
    EXPECT_EQ(file_bytes(base + ".idx"), before);
    // Another write-type run shows that the handle can take the exclusive lock and refresh again.
    EXPECT_TRUE(run(*file, OperationKind::kWrite, [](IsamFile&) {}));
}

TEST_F(FrameTest, ReportsGoToTheHook) {
    build({});
    check_report("isfree", 147);
    // An operation is recorded here, so check_failed sends its own text but causes no crash line.
    EXPECT_FALSE(
        run(*file, OperationKind::kRead, [](IsamFile& f) { check_failed(f, "ismemory", 30); }));
    EXPECT_EQ(file->error_number, kErrBadFile);
    // With no operation recorded, error_exit reports a crash with the old 110 and 0x47, not with
    // the new 5 and 0x41.
    file->operation = OperationKind::kNone;
    file->error_number = 110;
    file->extra_error = 0x47;
    // Called outside run, so the exception has to be caught here.
    try {
        error_exit(*file, 5, 0x41);
    } catch (const IsamError&) {
    }
    EXPECT_EQ(reports,
              (std::vector<std::string>{"fatal isam error isfree(147)",
                                        "fatal isam error ismemory(30)", "isam crash [110/47]"}));
}

}  // namespace
}  // namespace isam::testing
