// The driver handle, the info calls, the refused operations and the exports
// that later parts fill, driven through the test host.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/host.h"

namespace {

using host::driver;

// Calls the exports directly, with good and with null arguments, and checks the return codes
// together with the diagnostics that should or should not follow. handle_value turns small numbers
// into host handles, so a test can tell by number whether a diagnostic went to the connection or
// to the statement. The fixture first requires a loaded library with all calls resolved, because
// the tests go through those pointers, and then clears the host so that counts start at zero. The
// refused table is reached by index: entries below kEmptyResultRefused succeed with empty
// listings, the rest fail.
SqiHostHandle handle_value(std::uintptr_t n) {
    return reinterpret_cast<SqiHostHandle>(n);
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(driver().library, nullptr) << "liborvosqi.so did not load";
        ASSERT_EQ(driver().resolved, 38);
        host::clear();
    }
};

TEST_F(Frame, OpenGivesAHandleAndCloseFreesIt) {
    SQIINFO* dh = nullptr;
    EXPECT_EQ(driver().open(handle_value(7), &dh, host::callback, "ignored"), SQI_SUCCESS);
    ASSERT_NE(dh, nullptr);
    EXPECT_EQ(driver().close(dh), SQI_SUCCESS);
    EXPECT_TRUE(host::diagnostics().empty());
}

TEST_F(Frame, OpenWithoutAHandleVariableIsANullPointerError) {
    // With no driver handle to return, the error can still be posted, since the host handle and
    // the callback arrive in the same call.
    EXPECT_EQ(driver().open(handle_value(7), nullptr, host::callback, nullptr), SQI_ERROR);
    ASSERT_EQ(host::diagnostics().size(), 1u);
    EXPECT_EQ(host::diagnostics()[0].sqlstate, "HY009");
    EXPECT_EQ(host::diagnostics()[0].message, "Invalid use of null pointer");
    EXPECT_EQ(host::diagnostics()[0].handle, handle_value(7));
}

TEST_F(Frame, GetInfoWritesTypesOneToFourOnly) {
    host::Connection c;
    struct Case {
        int info_type;
        unsigned char expected[8];
        std::size_t width;
    };
    const double one = 1.0;
    // The types 7 and 0 expect the filler itself: the call succeeds and leaves the buffer
    // untouched.
    Case cases[] = {
        {QUAL_MASK, {0, 0, 0, 0}, 4},
        {WEIGHTING, {}, 8},
        {HAS_NUMERICS, {1, 0, 0, 0}, 4},
        {SQI_INFO_4, {1, 0, 0, 0}, 4},
        {7, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 8},
        {0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 8},
    };
    // Index 1 is the WEIGHTING row, so the two must move together. Copying the bytes of 1.0 spares
    // the table from depending on the machine's byte order.
    std::memcpy(cases[1].expected, &one, sizeof one);
    for (const Case& test : cases) {
        // Twelve bytes leave room behind the widest value of 8, so info[test.width] is a valid
        // guard byte for both widths.
        unsigned char info[12];
        std::memset(info, 0xEE, sizeof info);
        EXPECT_EQ(driver().get_info(c.dh, test.info_type, info), SQI_SUCCESS);
        EXPECT_EQ(std::memcmp(info, test.expected, test.width), 0) << test.info_type;
        EXPECT_EQ(info[test.width], 0xEE) << "wrote past the value of type " << test.info_type;
    }
    EXPECT_TRUE(host::diagnostics().empty());
}

TEST_F(Frame, SetInfoRefusesOnlyAnOdbcVersionOtherThanThree) {
    host::Connection c;
    EXPECT_EQ(driver().set_info(c.dh, SQI_INFO_ODBC_VERSION, 2), SQI_ERROR);
    EXPECT_EQ(driver().set_info(c.dh, SQI_INFO_ODBC_VERSION, 3), SQI_SUCCESS);
    EXPECT_EQ(driver().set_info(c.dh, 5, 2), SQI_SUCCESS);
    // The refused version is reported by the return code alone, without a diagnostic.
    EXPECT_TRUE(host::diagnostics().empty());
}

TEST_F(Frame, RefusedOperationsPostNotSupportedAgainstTheStatement) {
    // The connection gets 1 and the iterator 42, so the handle in the diagnostic shows which of
    // the two it was posted against.
    host::Connection c(handle_value(1));
    SqiIterator* vdi = driver().open_iterator(handle_value(42), c.dh);
    ASSERT_NE(vdi, nullptr);
    for (std::size_t i = host::kEmptyResultRefused; i < driver().refused.size(); ++i) {
        host::clear();
        EXPECT_EQ(driver().refused[i](vdi, "TABLE", 5), SQI_ERROR)
            << host::kExportNames[host::kFirstRefused + i];
        ASSERT_EQ(host::diagnostics().size(), 1u);
        const host::Diagnostic& d = host::diagnostics()[0];
        EXPECT_EQ(d.handle, handle_value(42));
        EXPECT_EQ(d.origin, "Orvo III");
        EXPECT_EQ(d.native_error, 0);
        EXPECT_EQ(d.sqlstate, "IM001");
        EXPECT_EQ(d.message, "Function not supported in data driver.");
    }
    driver().close_iterator(vdi);
}

TEST_F(Frame, EmptyCatalogListingsFetchNoRows) {
    host::Connection c;
    for (int i = 0; i < host::kEmptyResultRefused; ++i) {
        SqiIterator* vdi = driver().open_iterator(handle_value(3), c.dh);
        ASSERT_NE(vdi, nullptr);
        EXPECT_EQ(driver().refused[i](vdi), SQI_SUCCESS);
        EXPECT_EQ(driver().fetch(vdi), SQI_NO_DATA);
        // The second fetch checks that the end of the listing stays the end.
        EXPECT_EQ(driver().fetch(vdi), SQI_NO_DATA);
        driver().close_iterator(vdi);
    }
    EXPECT_TRUE(host::diagnostics().empty());
}

TEST_F(Frame, WithoutACallbackFailuresStillReturnTheirCodes) {
    // Neither a host handle nor a callback is given, so the return code is the one sign of failure
    // left.
    host::Connection c(nullptr, nullptr);
    ASSERT_EQ(c.open_result, SQI_SUCCESS);
    EXPECT_EQ(c.connect(""), SQI_ERROR);
    SqiIterator* vdi = driver().open_iterator(nullptr, c.dh);
    ASSERT_NE(vdi, nullptr);
    EXPECT_EQ(driver().refused[host::kEmptyResultRefused](vdi), SQI_ERROR);
    driver().close_iterator(vdi);
    EXPECT_TRUE(host::requests().empty());
}

TEST_F(Frame, NullHandlesAreRefusedWithoutACrash) {
    // Closing nothing counts as success, unlike the other calls here that return a code.
    EXPECT_EQ(driver().close(nullptr), SQI_SUCCESS);
    EXPECT_EQ(driver().connect(nullptr, nullptr, nullptr, nullptr, 0), SQI_ERROR);
    EXPECT_EQ(driver().disconnect(nullptr), SQI_ERROR);
    EXPECT_EQ(driver().get_info(nullptr, 1, nullptr), SQI_ERROR);
    EXPECT_EQ(driver().end_transaction(nullptr, nullptr, 0), SQI_ERROR);
    EXPECT_EQ(driver().open_iterator(nullptr, nullptr), nullptr);
    EXPECT_EQ(driver().fetch(nullptr), SQI_ERROR);
    EXPECT_EQ(driver().refused[0](nullptr), SQI_ERROR);
    // These two return nothing; coming back from them at all is the check.
    driver().reset_iterator(nullptr);
    driver().close_iterator(nullptr);
    host::Connection c;
    // A good handle with a null buffer is posted as a diagnostic. The test does not clear the host
    // before this, so the count of one also covers the calls on null handles above.
    EXPECT_EQ(driver().get_info(c.dh, WEIGHTING, nullptr), SQI_ERROR);
    ASSERT_EQ(host::diagnostics().size(), 1u);
    EXPECT_EQ(host::diagnostics()[0].sqlstate, "HY009");
}

}  // namespace
