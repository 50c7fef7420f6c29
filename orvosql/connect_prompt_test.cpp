// --prompt's lists through the connect prompt with the headless dialog back
// end: the dialog opens filled from the string given (or a data source's), and
// OK gives the string orvosql connects with.
#include "orvosql/connect_prompt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "dialog/odbc_fixture.h"
#include "dialog/settings.h"
#include "host/dsn.h"
#include "platform/window_headless.h"
#include "prompt/prompt.h"

namespace {

using namespace dialog;
namespace headless = window::headless;

// prompt() is the round trip the tests check: the given string becomes a list, the dialog edits
// the list, and the dialog's string is merged with the given one again.
class ConnectPrompt : public ::testing::Test {
protected:
    void SetUp() override { headless::reset(); }
    void TearDown() override {
        headless::reset();
        // The lists that prompt() reads are built on memory_, so the handle is released only once
        // the test body is done with them.
        nv_mem_release_handle(memory_);
    }

    // Opens the prompt over given, runs user in it; the completed string, or
    // "<cancelled>".
    std::string prompt(const std::string& given, headless::User user) {
        NvAttrList* list = nullptr;
        // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function that
        // returns void.
        EXPECT_TRUE(orvosql::prompt_list(given, memory_, &list)) << given;
        // The user has to be queued first: the dialog opens and closes inside complete_info, so
        // nothing could act on it after the call.
        headless::push_user(std::move(user));
        OrvoextContext context{0, memory_};
        // Every result but ORVOEXT_COMPLETED ends as "<cancelled>", an error as well as the Cancel
        // button.
        if (orvoext::complete_info(&list, 0, nullptr, &context) != ORVOEXT_COMPLETED)
            return "<cancelled>";
        // SQITarget1 carries the connection string both ways: prompt_list fills it from given, and
        // after OK it holds the dialog's string.
        return orvosql::completed_string(given, get_attribute_value(list, "SQITarget1"));
    }

    NvMemory* memory_ = nv_mem_alloc_handle(0);
    fixture::OdbcFiles files_{"liborvoset.so"};
};

// The keys are given in mixed case and come back in capitals. PROFILEVIS, DBNAME and MAXIDX are
// not given, so the result shows what the dialog fills in for them: 3, empty and -1.
TEST_F(ConnectPrompt, OpensFilledFromTheGivenString) {
    const std::string given = "ini=/srv/linc;Date=2;FLAGS=40;OVERRIDE=/mnt/o;CODEPAGE=1252";
    EXPECT_EQ(prompt(given,
                     [](window::Dialog* d) {
                         EXPECT_EQ(window::item_text(d, kDirectory), "/srv/linc");
                         EXPECT_TRUE(window::checked(d, kUnitedKingdom));
                         EXPECT_FALSE(window::checked(d, kInternational));
                         EXPECT_TRUE(window::checked(d, kOverrideBox));
                         EXPECT_EQ(window::item_text(d, kOverrideEdit), "/mnt/o");
                         EXPECT_FALSE(headless::read_only(d, kOverrideEdit));
                         EXPECT_FALSE(window::checked(d, kSingleBox));
                         EXPECT_TRUE(headless::read_only(d, kSingleEdit));
                         EXPECT_TRUE(headless::read_only(d, kMaxIdxEdit));
                         // The one change made in the dialog. It adds 2 to the flags: 40 is 32 +
                         // 8, and the expected 42 is 32 + 8 + 2.
                         headless::click(d, kUseMaint);
                         headless::click(d, window::kIdOk);
                     }),
              // FLAGS keeps bit 32, which no box shows; CODEPAGE is the module's own.
              "INI=/srv/linc;DATE=2;PROFILEVIS=3;FLAGS=42;OVERRIDE=/mnt/o;DBNAME=;MAXIDX=-1;"
              "CODEPAGE=1252");
}

TEST_F(ConnectPrompt, OpensFilledFromADataSource) {
    // The stream is a temporary that closes at the end of this statement, so the whole entry is in
    // the file before dsn_connection_string looks it up.
    std::ofstream(files_.folder() / "user.ini")
        << "[linc]\nDriver = Orvo\ntarget_driver1 = orvo_sqi\n"
           "target_string1 = INI=/data/linc;DATE=1;PROFILEVIS=1;FLAGS=16;OVERRIDE=;"
           "DBNAME=SALES;MAXIDX=4\n";
    std::string given, error;
    // ASSERT stops the test here on failure, as the prompt would otherwise run over a string that
    // was not filled in.
    ASSERT_TRUE(host::dsn_connection_string("linc", &given, &error)) << error;
    EXPECT_EQ(prompt(given,
                     [](window::Dialog* d) {
                         EXPECT_EQ(window::item_text(d, kDirectory), "/data/linc");
                         EXPECT_TRUE(window::checked(d, kUnitedStates));
                         EXPECT_TRUE(window::checked(d, kNonConditional));
                         EXPECT_TRUE(window::checked(d, kSingleBox));
                         EXPECT_EQ(window::item_text(d, kSingleEdit), "SALES");
                         EXPECT_TRUE(window::checked(d, kMaxIdxBox));
                         EXPECT_EQ(window::item_text(d, kMaxIdxEdit), "4");
                         // OK without a change: the expected string equals target_string1 key for
                         // key, so this also checks that opening the dialog alters nothing.
                         headless::click(d, window::kIdOk);
                     }),
              "INI=/data/linc;DATE=1;PROFILEVIS=1;FLAGS=16;OVERRIDE=;DBNAME=SALES;MAXIDX=4");
}

// orvosql adds its key-ranges bit to strings that set no FLAGS; so the string
// completed sets FLAGS only where the given one did or a box is checked.
TEST_F(ConnectPrompt, FlagsOnlyWhereGivenOrChecked) {
    // The first two cases differ only in FLAGS=0, which has to survive because it was given. The
    // third gives no FLAGS, but the checked box brings in FLAGS=4.
    const struct {
        const char* given;
        int box;  // clicked when not 0
        const char* completed;
    } cases[] = {
        {"INI=/a;DATE=0", 0, "INI=/a;DATE=0;PROFILEVIS=3;OVERRIDE=;DBNAME=;MAXIDX=-1"},
        {"INI=/a;DATE=0;FLAGS=0", 0,
         "INI=/a;DATE=0;PROFILEVIS=3;FLAGS=0;OVERRIDE=;DBNAME=;MAXIDX=-1"},
        {"INI=/a;DATE=0", kPhysicalDeletion,
         "INI=/a;DATE=0;PROFILEVIS=3;FLAGS=4;OVERRIDE=;DBNAME=;MAXIDX=-1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prompt(c.given,
                         [&](window::Dialog* d) {
                             if (c.box != 0) headless::click(d, c.box);
                             headless::click(d, window::kIdOk);
                         }),
                  c.completed)
            << c.given;
    }
}

// Covers both ends of the input: an empty string is accepted and opens the dialog, while text that
// is not KEYWORD=value pairs is refused by prompt_list before a dialog is involved.
TEST_F(ConnectPrompt, NothingGivenOpensEmptyAndCancelKeepsNothing) {
    EXPECT_EQ(prompt("",
                     [](window::Dialog* d) {
                         EXPECT_EQ(window::item_text(d, kDirectory), "");
                         EXPECT_TRUE(window::checked(d, kAll));
                         headless::click(d, window::kIdCancel);
                     }),
              "<cancelled>");
    NvAttrList* list = nullptr;
    EXPECT_FALSE(orvosql::prompt_list("no pairs here", memory_, &list));
}

}  // namespace
