// The connect prompt through the headless back end, on attribute lists of the
// support library as the host hands them over.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dialog/odbc_fixture.h"
#include "dialog/progress.h"
#include "dialog/settings.h"
#include "platform/platform.h"
#include "platform/window_headless.h"
#include "prompt/prompt.h"

namespace {

using namespace dialog;
namespace headless = window::headless;

// Stands in the parent argument as an address that is not null; its value is not used.
int parent_window = 0;

class PromptTest : public ::testing::Test {
protected:
    // Users and world settings are process-wide, so leftovers from another test would otherwise
    // act on this test's first dialog.
    void SetUp() override {
        headless::reset();
        context_.memory = memory_;
    }

    void TearDown() override {
        headless::reset();
        nv_mem_release_handle(memory_);
    }

    void host_list(const char* text) {
        ASSERT_EQ(parse_connection_string(&list_, memory_, text, -3, 0, 0), 0);
    }

    // The user is queued first because complete_info does not return until the dialog has closed;
    // the checks in the script run inside that call.
    int prompt(headless::User user) {
        headless::push_user(std::move(user));
        return orvoext::complete_info(&list_, 0, &parent_window, &context_);
    }

    // The marker tells a keyword that is missing from one stored with an empty value.
    std::string value(const char* keyword) const {
        const char* text = get_attribute_value(list_, keyword);
        return text != nullptr ? text : "<absent>";
    }

    // GoogleTest builds a new fixture object for each test, so every test starts with its own
    // handle and a null list.
    NvMemory* memory_ = nv_mem_alloc_handle(0);
    NvAttrList* list_ = nullptr;
    OrvoextContext context_{};
    fixture::OdbcFiles files_{"liborvoset.so"};
};

// Without SQIDriver1 the prompt does not look for stored settings and only checks kAll. The
// directory typed before Cancel must not reach the list, which keeps its two attributes.
TEST_F(PromptTest, WithoutTheDriverOnlyAllIsChecked) {
    host_list("DSN=Any;UID=me");
    EXPECT_EQ(prompt([](window::Dialog* d) {
                  EXPECT_EQ(headless::title(d), "Norvale Data Access for OrvoIII");
                  EXPECT_TRUE(window::checked(d, kAll));
                  EXPECT_EQ(window::item_text(d, kDirectory), "");
                  EXPECT_FALSE(window::checked(d, kInternational));
                  EXPECT_TRUE(headless::read_only(d, kOverrideEdit));
                  EXPECT_EQ(window::item_text(d, kBrowse), ">");
                  headless::type(d, kDirectory, "/srv/linc");
                  headless::click(d, window::kIdCancel);
              }),
              ORVOEXT_CANCELLED);
    EXPECT_EQ(attribute_count(list_), 2);
    EXPECT_EQ(value("SQITarget1"), "<absent>");
}

// The stored string has no MAXIDX and a different keyword order. OK writes all the keywords in its
// own fixed order, with MAXIDX=-1 for the box that is off.
TEST_F(PromptTest, StoredSettingsShowAndOkReplacesThem) {
    host_list(
        "SQIDriver1=orvo_sqi;SQITarget1={INI=C:\\DATA;DATE=1;FLAGS=24;OVERRIDE=D:\\X;DBNAME=SALES;"
        "PROFILEVIS=2}");
    EXPECT_EQ(prompt([](window::Dialog* d) {
                  EXPECT_EQ(window::item_text(d, kDirectory), "C:\\DATA");
                  EXPECT_TRUE(window::checked(d, kUnitedStates));
                  EXPECT_TRUE(window::checked(d, kOverrideBox));
                  EXPECT_TRUE(window::checked(d, kSingleBox));
                  EXPECT_FALSE(headless::read_only(d, kOverrideEdit));
                  EXPECT_FALSE(headless::read_only(d, kSingleEdit));
                  EXPECT_TRUE(window::checked(d, kConditional));
                  EXPECT_FALSE(window::checked(d, kMaxIdxBox));
                  EXPECT_TRUE(headless::read_only(d, kMaxIdxEdit));
                  headless::click(d, window::kIdOk);
              }),
              ORVOEXT_COMPLETED);
    EXPECT_EQ(value("SQITarget1"),
              "INI=C:\\DATA;DATE=1;PROFILEVIS=2;FLAGS=24;OVERRIDE=D:\\X;DBNAME=SALES;MAXIDX=-1");
    EXPECT_EQ(value("SQIDriver1"), "orvo_sqi");
    EXPECT_EQ(value("SQICount"), "1");
    // SQITarget1 and SQIDriver1 are replaced in place and SQICount is appended, so the count goes
    // from 2 to 3.
    EXPECT_EQ(attribute_count(list_), 3);
}

TEST_F(PromptTest, OkChecksInOrderUnderItsOwnTitle) {
    std::vector<std::string> seen;
    EXPECT_EQ(prompt([&](window::Dialog* d) {
                  // Each fix clears the warning just raised and, up to the third, leaves or sets
                  // up the next: ticking the override box while its edit is empty is what brings
                  // on the third warning. The order therefore has to match the order of the
                  // checks.
                  const std::vector<std::function<void()>> fixes = {
                      [&] { headless::type(d, kDirectory, "/srv/linc/"); },
                      [&] {
                          headless::click(d, kInternational);
                          headless::click(d, kOverrideBox);
                      },
                      [&] {
                          headless::type(d, kOverrideEdit, "/o");
                          headless::click(d, kSingleBox);
                      },
                      [&] { headless::type(d, kSingleEdit, "D"); },
                  };
                  // Four presses of OK fail, one before each fix, and the press after the loop is
                  // the one that completes.
                  for (const auto& fix : fixes) {
                      headless::click(d, window::kIdOk);
                      fix();
                  }
                  headless::click(d, window::kIdOk);
                  // Read inside the script because the dialog, warnings included, is gone once the
                  // prompt returns. Having ended, it is still readable here.
                  for (const auto& warning : headless::warnings(d)) {
                      EXPECT_EQ(warning.title, "Norvale SQL Engine");
                      seen.push_back(warning.text);
                  }
              }),
              ORVOEXT_COMPLETED);
    EXPECT_EQ(seen, (std::vector<std::string>{"A location for lincdb.ini must be selected",
                                              "A date format must be selected",
                                              "A dbpath override requires an override string",
                                              "A dbname selection requires a dbname string"}));
    EXPECT_EQ(value("SQITarget1"),
              "INI=/srv/linc/;DATE=0;PROFILEVIS=3;FLAGS=24;OVERRIDE=/o;DBNAME=D;MAXIDX=-1");
}

// The inner prompt opens while the outer script is still running, so two prompts are open at once
// and the inner title shows 2 - 1 = 1.
TEST_F(PromptTest, ASecondPromptCountsTheOpenOnes) {
    std::string inner_title;
    prompt([&](window::Dialog* outer) {
        EXPECT_EQ(headless::title(outer), "Norvale Data Access for OrvoIII");
        NvAttrList* other = nullptr;
        // The outer user has already left the queue, so this one goes to the inner dialog. It only
        // reads the title and leaves the dialog open, which is why the call below reports a
        // cancel.
        headless::push_user([&](window::Dialog* inner) { inner_title = headless::title(inner); });
        EXPECT_EQ(orvoext::complete_info(&other, 0, &parent_window, &context_), ORVOEXT_CANCELLED);
    });
    EXPECT_EQ(inner_title, "Norvale SQL Engine Orvo Data Source Setup (1)");
}

TEST_F(PromptTest, AMalformedStoredStringPostsAnErrorAndLeavesTheFormEmpty) {
    host_list("SQIDriver1=orvo_sqi;SQITarget1=INI");  // no '=' inside: malformed
    EXPECT_EQ(prompt([](window::Dialog* d) {
                  // Tells this case from a missing driver, where kAll would be checked: after a
                  // parse failure no control is set.
                  EXPECT_FALSE(window::checked(d, kAll));
                  EXPECT_EQ(window::item_text(d, kDirectory), "");
                  headless::type(d, kDirectory, "/srv/linc");
                  // A directory and a date format are what the first two checks ask for; with no
                  // boxes ticked, nothing more is needed for OK to succeed.
                  headless::click(d, kUnitedKingdom);
                  headless::click(d, window::kIdOk);
              }),
              ORVOEXT_COMPLETED);
    const fixture::InstallerError error = fixture::last_installer_error();
    EXPECT_EQ(error.code, 8u);
    EXPECT_EQ(error.message, "Invalid keyword-value pairs");
    // With no visibility button checked PROFILEVIS still comes out as 3, and FLAGS is 0 because no
    // stored bits were kept.
    EXPECT_EQ(value("SQITarget1"),
              "INI=/srv/linc;DATE=2;PROFILEVIS=3;FLAGS=0;OVERRIDE=;DBNAME=;MAXIDX=-1");
}

TEST_F(PromptTest, OpensCentredAsTheSetupDialogDoes) {
    const window::Template& form = settings_template(Form::kPrompt);
    headless::world().parent = window::Rect{100, 100, 600, 500};
    prompt([&](window::Dialog* d) {
        const window::Rect area = window::dialog_area(d);
        EXPECT_EQ(area.x, 100 + (600 - form.width) / 2 + 21);
        EXPECT_EQ(area.y, 100 + (500 - form.height) / 2 + 21);
    });
}

TEST_F(PromptTest, HelpOpensTheConnectionPage) {
    const std::string config = (files_.folder() / "orvo.ini").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // prompt can read it.
    std::ofstream(config)
        << "[SOFTWARE/Norvale Orvo III/Configuration/System/Default]\nhelp_dir = /opt/orvo\n";
    // Set only around the prompt and removed again, since the environment is shared with the tests
    // that follow.
    setenv("ORVO_CONFIG", config.c_str(), 1);
    prompt([](window::Dialog* d) {
        // Help arrives by two routes: the button sends kCommand, while press_help sends kHelp with
        // a control's id. They open different places on the page, ctx1003 and ctx1007.
        headless::click(d, kPromptHelp);
        headless::press_help(d, kSingleBox);
    });
    unsetenv("ORVO_CONFIG");
    EXPECT_EQ(headless::world().help_opened,
              (std::vector<std::string>{"file:///opt/orvo/orvo3.html#ctx1003",
                                        "file:///opt/orvo/orvo3.html#ctx1007"}));
}

// With the silent look the record is kept up, but nothing is shown: 40 of 80 is half done, yet
// after a refresh the bar is at 0 and the text is empty.
TEST_F(PromptTest, ProgressDialogOnlyKeepsItsRecord) {
    std::int32_t record[kProgressFields] = {};
    record[static_cast<int>(ProgressField::kDone)] = 40;
    record[static_cast<int>(ProgressField::kTotal)] = 80;
    record[static_cast<int>(ProgressField::kSteps)] = 9;
    headless::push_user([&](window::Dialog* d) {
        // By the time the script runs, kInit has put the dialog's number in the record and cleared
        // the step count from 9 to 0.
        EXPECT_EQ(record[static_cast<int>(ProgressField::kWindow)],
                  static_cast<std::int32_t>(window::dialog_number(d)));
        EXPECT_EQ(record[static_cast<int>(ProgressField::kSteps)], 0);
        EXPECT_EQ(window::send_message(d, kProgressMessage, kRefresh, 0), 1);
        // Answered with 1 as handled, but the silent dialog stays open; it takes the cancel below
        // to end it.
        EXPECT_EQ(window::send_message(d, kProgressMessage, kClose, 0), 1);
        EXPECT_FALSE(headless::ended(d));
        EXPECT_EQ(headless::progress_position(d, kProgressBar), 0);
        EXPECT_EQ(window::item_text(d, kProgressText), "");
        headless::click(d, window::kIdCancel);
    });
    std::intptr_t result = 0;
    // Captures nothing, so it converts to the plain function pointer run_modal takes, with the
    // look fixed inside.
    auto procedure = [](window::Dialog* d, unsigned m, std::uintptr_t w, std::intptr_t l) {
        return progress_procedure(d, m, w, l, ProgressLook::kSilent);
    };
    window::run_modal(progress_template(), nullptr, procedure,
                      reinterpret_cast<std::intptr_t>(record), &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(record[static_cast<int>(ProgressField::kCancelled)], 1);
}

// The library as the host loads it, where no display can be opened.
TEST(PromptLibraryTest, ConfigNameAndNoDisplay) {
    // Both variables have to go, or GTK could still find an X or Wayland display and open a real
    // dialog.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    fixture::OdbcFiles files(ORVOEXT_LIBRARY);
    void* library = platform::load_library(ORVOEXT_LIBRARY);
    ASSERT_NE(library, nullptr);
    // Looking the names up at run time also proves that they are exported with C linkage. The
    // casts are unchecked, so they must follow the declarations in orvoext.h by hand, including
    // the fifth argument that orvoext::complete_info lacks.
    auto config_name = reinterpret_cast<char* (*)()>(platform::find_symbol(library, "config_name"));
    auto complete =
        reinterpret_cast<int (*)(NvAttrList**, intptr_t, void*, intptr_t, OrvoextContext*)>(
            platform::find_symbol(library, "complete_info"));
    ASSERT_NE(config_name, nullptr);
    ASSERT_NE(complete, nullptr);
    char* name = config_name();
    EXPECT_STREQ(name, "Software\\Norvale Orvo III\\Configuration");
    // The name comes from malloc, so it is freed with free and not delete.
    std::free(name);

    NvMemory* memory = nv_mem_alloc_handle(0);
    NvAttrList* list = nullptr;
    OrvoextContext context{0, memory};
    EXPECT_EQ(complete(&list, 0, &parent_window, 0, &context), ORVOEXT_NOT_SHOWN);
    EXPECT_EQ(fixture::last_installer_error().message,
              "The connection dialog cannot be shown: no display is available");
    // The list is written only on OK, so a prompt that could not be shown leaves it null.
    EXPECT_EQ(list, nullptr);
    nv_mem_release_handle(memory);
    // The library stays loaded: unloading would orphan what GTK keeps for the process.
}

}  // namespace
