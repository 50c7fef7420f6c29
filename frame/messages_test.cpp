// The message table through the one reporting path.
#include "frame/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isam/isam.h"

namespace {

// Holds strings rather than pointers because the posted message text is gone once report_error
// returns.
struct Posted {
    SqiHostHandle handle;
    std::string origin;
    int native_error;
    std::string sqlstate;
    std::string message;
};

// Global because the callback is a plain function and gets no pointer to test data; each test
// clears it before use.
std::vector<Posted> posted;

std::int32_t collect(std::int32_t request, void* record) {
    if (request == SQI_REQ_DIAGNOSTIC) {
        const auto* d = static_cast<const SqiDiagnostic*>(record);
        posted.push_back({d->handle, d->origin, d->native_error, d->sqlstate, d->message});
    }
    return 0;
}

// An arbitrary non-null value that is compared but not dereferenced.
SqiHostHandle statement() {
    return reinterpret_cast<SqiHostHandle>(0x51);
}

TEST(Messages, CodesBecomeTheirDiagnostics) {
    // The context's own handle is null, so a diagnostic posted against it instead of the statement
    // would fail the handle check.
    const frame::ReportContext report{nullptr, collect, {}};
    // Code 2 puts this global into its message, so the expected "File Error 2" texts depend on it.
    isam_last_error = 2;
    // Long enough to pass the 1023 limit: "File Error 2 on " takes 16 characters, so 1007 of the
    // 2000 remain.
    const std::string long_text(2000, 'x');
    const struct {
        int code;
        const char* text;
        const char* sqlstate;
        const char* want_state;
        std::string want_message;
    } cases[] = {
        {3, "Invalid date format (0-2) using default (2)", nullptr, "01000",
         "Invalid date format (0-2) using default (2)"},
        {2, "CUSTOMER", nullptr, "HY000", "File Error 2 on CUSTOMER"},
        {4, "X", nullptr, "HY000", "Invalid profile flag : X"},
        {9, "oops", nullptr, "HY000", "Read failed : oops"},
        {11, "oops", nullptr, "HY000", "Delete failed : oops"},
        {17, "oops", nullptr, "HY000", "Update failed : oops"},
        {26, "String data, right truncated", "22001", "22001", "String data, right truncated"},
        {1, "ignored", nullptr, "IM001", "Function not supported in data driver."},
        {19, "", nullptr, "22003", "Numeric value out of range."},
        {20, "", nullptr, "22008", "Datetime field overflow."},
        {23, "", nullptr, "HY000",
         "The definition files have changed, you must close the connection."},
        {2, long_text.c_str(), nullptr, "HY000", ("File Error 2 on " + long_text).substr(0, 1023)},
    };
    for (const auto& test : cases) {
        posted.clear();
        frame::report_error(&report, statement(), test.code, test.text, test.sqlstate);
        // Fatal, because the checks below index posted[0].
        ASSERT_EQ(posted.size(), 1u) << test.code;
        EXPECT_EQ(posted[0].handle, statement());
        EXPECT_EQ(posted[0].origin, "Orvo III");
        EXPECT_EQ(posted[0].native_error, 0);
        EXPECT_EQ(posted[0].sqlstate, test.want_state) << test.code;
        EXPECT_EQ(posted[0].message, test.want_message) << test.code;
    }
}

TEST(Messages, CodesWithoutARowPostNothing) {
    const frame::ReportContext report{nullptr, collect, {}};
    posted.clear();
    // 22 has an enumerator but no row, 5 and 24 fall into gaps of the table, and the rest lie
    // outside its range. One check after the loop is enough, as a post for any of them would leave
    // an entry.
    for (int code : {22, 27, 100, 0, -1, 5, 24}) {
        frame::report_error(&report, statement(), code, "text");
    }
    EXPECT_TRUE(posted.empty());
}

}  // namespace
