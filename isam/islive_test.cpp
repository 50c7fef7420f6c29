/*
 * Tests checking and locking of a file set that others have open. One test runs checks against a
 * thread that keeps writing and deleting; the other sets shared and exclusive holders against each
 * other in turn.
 */
#include "isam/islive.h"

#include <atomic>
#include <thread>

#include "isam/access_fixture.h"
#include "isam/ischeck.h"
#include "platform/platform.h"

namespace isam::testing {
namespace {

class LiveTest : public AccessTest {
protected:
    void SetUp() override {
        AccessTest::SetUp();
        BuildSpec spec;
        spec.record_length = 12;
        // The first key is unique and covers bytes 0 to 5; the second allows duplicates and covers
        // bytes 6 to 11, so writes change two differently stored trees.
        spec.keys = {char_key(0, 6, 0), char_key(KF_DUPLICATES | KF_LEAD_COMPRESS, 6, 6)};
        create(spec);
    }
};

// Checks of a file that another handle keeps changing see it between two
// writes every time, never half-way through one.
TEST_F(LiveTest, CheckOfABusyFileSeesItBetweenWrites) {
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        int fd = isam_open(base.c_str(), ISAM_INOUT);
        ASSERT_GE(fd, 0);
        for (int n = 0; !stop; ++n) {
            char text[16];
            // For n = 5003 the text is "000003000008". From n = 5000 on the first key repeats; a
            // write refused for that leads to the record being found and deleted, so the file
            // shrinks as well as grows.
            std::snprintf(text, sizeof text, "%06d%06d", n % 5000, n % 37);
            std::vector<std::uint8_t> r = rec(text);
            if (isam_write(fd, r.data()) != 0 && isam_read(fd, r.data(), ISAM_EQUAL) == 0) {
                isam_delete(fd);
            }
            ++writes;
            // Lock waits retry, so a writer that never pauses would starve the checks.
            platform::sleep_milliseconds(n % 4 == 0 ? 1 : 0);
        }
        isam_close(fd);
    });
    int checks = 0;
    // Goes on until both counts are reached, so neither a fast writer nor fast checks can end the
    // test early.
    while (writes < 2000 || checks < 20) {
        CheckReport report = check_file(base);
        ASSERT_EQ(report.status, CheckStatus::kSound) << report.problems.front();
        ++checks;
    }
    // Must come before the join, since the writer loops until it sees the flag.
    stop = true;
    writer.join();
}

TEST_F(LiveTest, SharedHoldersMeetAnExclusiveOne) {
    {
        SetLock shared;
        ASSERT_EQ(hold_shared(shared, base), 0);
        SetLock exclusive;
        EXPECT_EQ(hold_exclusive(exclusive, base, 50), ISAM_EFLOCKED);
        int fd = open(ISAM_INPUT);  // openers and checks share
        EXPECT_GE(fd, 0);
        EXPECT_EQ(check_file(base).status, CheckStatus::kSound);
        close(fd);
    }
    SetLock exclusive;
    // A wait of 0 allows a single attempt. It succeeds because the shared hold ended with its
    // scope and the opened file was closed there.
    ASSERT_EQ(hold_exclusive(exclusive, base, 0), 0);
    CheckReport report = check_file(base);
    EXPECT_EQ(report.status, CheckStatus::kUnreadable);
    EXPECT_NE(report.problems.front().find("to itself"), std::string::npos);
    // The exclusive hold is still in place here; with its first option false the check reads the
    // files all the same.
    EXPECT_EQ(check_file(base, {false, {}}).status, CheckStatus::kSound);
}

}  // namespace
}  // namespace isam::testing
