// The setup dialog through the headless back end, a scripted user pressing
// its buttons, over the real unixODBC installer on temporary files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dialog/installer.h"
#include "dialog/odbc_fixture.h"
#include "dialog/progress.h"
#include "dialog/settings.h"
#include "platform/window_headless.h"
#include "setup/configdsn.h"

namespace {

using namespace dialog;
namespace headless = window::headless;

// Every warning the dialog shows must carry this title: warning_texts() checks it on each message
// it collects, so a test need compare only the texts.
constexpr const char* kWarningTitle = "Norvale Data Access for OrvoIII";
int parent_window = 0;  // any non-null parent asks for the dialog

// The installer's form: each text ended by a zero byte, the list by an empty text.
std::string texts(std::initializer_list<std::string> items) {
    // Each item brings its own zero byte, and the zero that c_str() adds is the closing empty
    // text. {"DSN=Stock"} gives 10 bytes, 9 letters and a zero, then the string's own terminator.
    // An empty string passed to show() is therefore a list with no attributes.
    std::string list;
    for (const std::string& item : items) list += item + '\0';
    return list;
}

// Each scenario stores what it needs, then calls show() with a script that plays the user. The
// script runs inside config_dsn() while the dialog exists, so whatever is read from the dialog has
// to be read there. The files are checked through files_ after show() returns, or within the
// script when the moment of saving matters.
class SetupDialogTest : public ::testing::Test {
protected:
    // The headless back end is reached through free functions, so its state outlives a test
    // object. Resetting on both sides keeps queued users and recorded requests from leaking into a
    // neighbour.
    void SetUp() override { headless::reset(); }
    void TearDown() override { headless::reset(); }

    // Stores a data source as the installer would hold it.
    void store(const std::string& dsn, const std::string& target) {
        // The ASSERT macros return from the enclosing function, which has to be void for that;
        // hence the helper gives no result of its own.
        ASSERT_TRUE(installer::write_dsn_to_ini(dsn, "Orvo"));
        ASSERT_TRUE(installer::write_profile_string(dsn, "target_driver1", "orvo_sqi", "ODBC.INI"));
        // The settings shown by the dialog come from this one string, and the tests read it back
        // under the same key to see what was saved.
        ASSERT_TRUE(installer::write_profile_string(dsn, "target_string1", target, "ODBC.INI"));
    }

    bool show(unsigned short request, const std::string& attributes, headless::User user) {
        // The script has to be queued before the call, because config_dsn() comes back only when
        // the dialog is over. Request 1 adds a data source and 2 configures an existing one. The
        // result is that of config_dsn(), which is true after Cancel too.
        headless::push_user(std::move(user));
        return orvoset::config_dsn(&parent_window, request, "Orvo", attributes.c_str());
    }

    static std::vector<std::string> warning_texts(const window::Dialog* d) {
        std::vector<std::string> texts;
        // Texts are gathered in the order the warnings appeared, which lets a test check the order
        // of the dialog's checks and not just their presence.
        for (const auto& w : headless::warnings(d)) {
            EXPECT_EQ(w.title, kWarningTitle);
            texts.push_back(w.text);
        }
        return texts;
    }

    // GoogleTest builds a new fixture object for each test, so each one starts with its own
    // installer files, in place before SetUp() runs.
    fixture::OdbcFiles files_{"liborvoset.so"};
};

TEST_F(SetupDialogTest, ConfiguringShowsTheStoredSettings) {
    // FLAGS 32 has no box: it is kept as it was.
    store("Stock", "INI=/srv/linc;DATE=5;FLAGS=56;OVERRIDE=/x;DBNAME=SALES;PROFILEVIS=2;MAXIDX=7");
    // Request 2 opens an existing data source, so its name is fixed: the DSN field is read-only
    // here, while request 1 leaves it open for typing.
    ASSERT_TRUE(show(2, texts({"DSN=Stock"}), [](window::Dialog* d) {
        EXPECT_TRUE(headless::read_only(d, kDsn));
        EXPECT_EQ(window::item_text(d, kDsn), "Stock");
        EXPECT_EQ(window::item_text(d, kDirectory), "/srv/linc");
        // DATE=5 lies outside the three choices 0 to 2, so no button is pressed for it. The
        // missing choice is then what the first OK complains about.
        for (int date : {kInternational, kUnitedStates, kUnitedKingdom})
            EXPECT_FALSE(window::checked(d, date));
        EXPECT_TRUE(window::checked(d, kOverrideBox));
        EXPECT_TRUE(window::checked(d, kSingleBox));
        // 56 is 32 + 16 + 8. The 8 and the 16 are the override and single boxes, both checked, and
        // bit 1, which belongs to this box, is clear.
        EXPECT_FALSE(window::checked(d, kVisibleFlags));
        EXPECT_FALSE(headless::read_only(d, kOverrideEdit));
        EXPECT_FALSE(headless::read_only(d, kSingleEdit));
        // PROFILEVIS=2 is the conditional button; 3 would be kAll, as the adding tests show.
        EXPECT_TRUE(window::checked(d, kConditional));
        EXPECT_TRUE(window::checked(d, kMaxIdxBox));
        EXPECT_EQ(window::item_text(d, kMaxIdxEdit), "7");

        // A refused OK leaves the dialog open with its entries, so picking a date and pressing OK
        // again is enough to finish.
        headless::click(d, window::kIdOk);
        EXPECT_EQ(warning_texts(d), std::vector<std::string>{"A date format must be selected"});
        EXPECT_FALSE(headless::ended(d));
        headless::click(d, kUnitedStates);
        headless::click(d, window::kIdOk);
        EXPECT_TRUE(headless::ended(d));
    }));
    // Saving rewrites the whole string in the dialog's own order: DATE moves up before PROFILEVIS
    // and turns from 5 into 1. FLAGS is still 56, so the bit without a box came through the round
    // trip.
    EXPECT_EQ(files_.stored("Stock", "target_string1"),
              "INI=/srv/linc;DATE=1;PROFILEVIS=2;FLAGS=56;OVERRIDE=/x;DBNAME=SALES;MAXIDX=7");
    EXPECT_EQ(files_.stored("Stock", "Description"), "");
}

TEST_F(SetupDialogTest, OkChecksInOrderAndStaysOpenUntilAllPass) {
    // Declared outside the script because the warnings belong to the dialog and have to be copied
    // out before it is gone.
    std::vector<std::string> seen;
    ASSERT_TRUE(show(1, "", [&](window::Dialog* d) {
        EXPECT_FALSE(headless::read_only(d, kDsn));
        EXPECT_TRUE(window::checked(d, kAll));
        EXPECT_TRUE(headless::warnings(d).empty());  // the save tried on opening shows nothing
        // One step per refused OK, in the order in which the dialog checks its fields. A step
        // repairs the fault just reported and may bring in the next one, so moving a step changes
        // the expected list of warnings. "bad[name" is not accepted as a name either, which is why
        // the DSN message comes twice.
        const std::vector<std::function<void()>> fixes = {
            [&] { headless::type(d, kDsn, "bad[name"); },
            [&] { headless::type(d, kDsn, "Fresh"); },
            [&] { headless::type(d, kDirectory, "/srv/linc/"); },
            [&] {
                // The date is now valid, and the override box is checked with an empty text, so
                // the next OK passes the date and stops at the override string.
                headless::click(d, kUnitedKingdom);
                headless::click(d, kOverrideBox);
            },
            [&] {
                EXPECT_FALSE(headless::type(d, kSingleEdit,
                                            "too early"));  // read-only while its box is clear
                headless::type(d, kOverrideEdit, "/mnt/data");
                // Checking the box opens its edit field and at the same time makes its text
                // compulsory, which gives the last of the six warnings.
                headless::click(d, kSingleBox);
            },
            [&] { headless::type(d, kSingleEdit, "SALES"); },
        };
        // Six rounds of OK and repair. The ASSERT ends the script at once if an OK was accepted
        // too early, since the later steps need an open dialog.
        for (const auto& fix : fixes) {
            headless::click(d, window::kIdOk);
            ASSERT_FALSE(headless::ended(d));
            fix();
        }
        headless::type(d, kDescription, "Fresh data");
        // The box comes first because its edit field is read-only until it is checked. Of "12
        // columns" the leading digits count, and 12 is stored.
        headless::click(d, kMaxIdxBox);
        headless::type(d, kMaxIdxEdit, "12 columns");
        headless::click(d, kPhysicalDeletion);
        headless::click(d, window::kIdOk);
        EXPECT_TRUE(headless::ended(d));
        // Taken after the accepted OK, so the list also proves that the seventh press added no
        // warning.
        seen = warning_texts(d);
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"Invalid DSN Supplied", "Invalid DSN Supplied",
                                              "A location for lincdb.ini must be selected",
                                              "A date format must be selected",
                                              "A dbpath override requires an override string",
                                              "A dbname selection requires a dbname string"}));
    // FLAGS=28 is 24 for the override and single boxes plus 4 for physical deletion. DATE=2 is the
    // United Kingdom button, and PROFILEVIS=3 the kAll button that was set on opening.
    EXPECT_EQ(
        files_.stored("Fresh", "target_string1"),
        "INI=/srv/linc/;DATE=2;PROFILEVIS=3;FLAGS=28;OVERRIDE=/mnt/data;DBNAME=SALES;MAXIDX=12");
    // Nothing was stored for "Fresh" beforehand, so these entries were all written by the dialog:
    // the driver name is the one passed to config_dsn(), the rest are what a new data source
    // needs.
    EXPECT_EQ(files_.stored("Fresh", "Driver"), "Orvo");
    EXPECT_EQ(files_.stored("Fresh", "Description"), "Fresh data");
    EXPECT_EQ(files_.stored("Fresh", "target_driver1"), "orvo_sqi");
    EXPECT_EQ(files_.stored("Fresh", "SQI Count"), "1");
}

TEST_F(SetupDialogTest, AddingSavesOnOpeningAndClearedBoxesKeepTheirTexts) {
    // The installer's own attributes take the place of stored ones.
    const std::string attributes =
        texts({"DSN=Quick", "Description=Given", "SQIDriver1=orvo_sqi",
               "SQITarget1={INI=/q;DATE=0;OVERRIDE=/o;DBNAME=D;MAXIDX=-3}"});
    ASSERT_TRUE(show(1, attributes, [&](window::Dialog* d) {
        EXPECT_EQ(window::item_text(d, kDescription), "Given");
        EXPECT_TRUE(window::checked(d, kInternational));
        EXPECT_FALSE(window::checked(d, kAll));  // PROFILEVIS absent: no profile button
        // MAXIDX=-3 is negative and counts as no limit: the box stays clear, and the value is
        // saved as -1.
        EXPECT_FALSE(window::checked(d, kMaxIdxBox));
        // OVERRIDE and DBNAME arrive with texts but without FLAGS, which then count as 0. The
        // override box is clear and its field read-only, yet its text is kept.
        EXPECT_TRUE(headless::read_only(d, kOverrideEdit));
        EXPECT_TRUE(headless::read_only(d, kMaxIdxEdit));
        // Read while the dialog is still open and before any button is pressed, so this save can
        // only come from opening. The absent PROFILEVIS is written as 3 even though no profile
        // button is set.
        EXPECT_EQ(files_.stored("Quick", "target_string1"),
                  "INI=/q;DATE=0;PROFILEVIS=3;FLAGS=0;OVERRIDE=/o;DBNAME=D;MAXIDX=-1");
        headless::click(d, window::kIdCancel);
    }));
    // Cancel came after that first save and does not take it back.
    EXPECT_EQ(files_.stored("Quick", "Description"), "Given");
}

TEST_F(SetupDialogTest, CancelWritesNothingAndStillSucceeds) {
    store("Kept", "INI=/k;DATE=1");
    // Cancel is a normal way out: show() returns true, and only the stored string tells that
    // nothing was saved.
    ASSERT_TRUE(show(2, texts({"DSN=Kept"}), [](window::Dialog* d) {
        headless::type(d, kDirectory, "/elsewhere");
        headless::click(d, window::kIdCancel);
    }));
    // Even a save without changes would have filled in PROFILEVIS, FLAGS and the rest, so finding
    // the short string untouched proves that no write took place.
    EXPECT_EQ(files_.stored("Kept", "target_string1"), "INI=/k;DATE=1");
}

TEST_F(SetupDialogTest, BrowsePutsTheChosenFolderInDirectory) {
    ASSERT_TRUE(show(1, "", [](window::Dialog* d) {
        // An answer serves one request. The third click below finds none left and acts as a
        // cancelled file dialog, which must leave the field as it was.
        headless::world().file_answer = "/srv/linc/lincdb.ini";
        headless::click(d, kBrowse);
        EXPECT_EQ(window::item_text(d, kDirectory), "/srv/linc/");
        // A backslash counts as a separator as well, whatever the platform, and the folder keeps
        // its last separator in both forms.
        headless::world().file_answer = "C:\\DATA\\lincdb.ini";
        headless::click(d, kBrowse);
        EXPECT_EQ(window::item_text(d, kDirectory), "C:\\DATA\\");
        headless::click(d, kBrowse);  // cancelled
        EXPECT_EQ(window::item_text(d, kDirectory), "C:\\DATA\\");
    }));
    // The recorded requests outlive the dialog. The first starts with no folder because the field
    // was empty, the second in the folder the first one chose.
    const auto& requests = headless::world().file_requests;
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].title, "Locate LINCDB.INI file");
    EXPECT_EQ(requests[0].filter_name, "LINCDB.INI");
    EXPECT_EQ(requests[0].folder, "");
    EXPECT_EQ(requests[1].folder, "/srv/linc/");
    EXPECT_EQ(requests[1].file_name, "lincdb.ini");
}

TEST_F(SetupDialogTest, HelpOpensThePageAtTheControlsSection) {
    const std::string config = (files_.folder() / "orvo.ini").string();
    std::ofstream(config)
        << "[SOFTWARE/Norvale Orvo III/Configuration/System/Default]\nhelp_dir = /opt/orvo help\n";
    ASSERT_TRUE(show(1, "", [&](window::Dialog* d) {
        // The variable changes while the dialog is open, so the help folder must be looked up at
        // each request; a value kept from opening time would make the next click fail.
        setenv("ORVO_CONFIG", "/nonexistent/orvo.ini", 1);
        headless::click(d, kSetupHelp);  // no help folder: nothing opens
        setenv("ORVO_CONFIG", config.c_str(), 1);
        headless::click(d, kSetupHelp);
        // Help asked for on one control adds "#ctx" and the control's number to the address, while
        // the help button opens the page at its top.
        headless::press_help(d, kDirectory);
    }));
    // The environment belongs to the whole process, so the setting is removed before other tests
    // run.
    unsetenv("ORVO_CONFIG");
    // The space in the folder name has to become %20 in the address. Two entries for three
    // requests show that the first one opened nothing.
    EXPECT_EQ(headless::world().help_opened,
              (std::vector<std::string>{"file:///opt/orvo%20help/orvodlg.html",
                                        "file:///opt/orvo%20help/orvodlg.html#ctx1013"}));
}

// Without "help_dir" the pages come from where cmake --install puts them
// beside the library.
TEST(HelpPages, InstalledBesideTheLibraryWithoutASetting) {
    // The random suffix keeps runs that share the temporary folder apart.
    const std::filesystem::path prefix = std::filesystem::temp_directory_path() /
                                         ("orvo_help_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(prefix / "share/orvo/help");
    std::ofstream(prefix / "share/orvo/help/orvodlg.html") << "<html></html>";
    // No library is created at this path: the search works from the text of the path and needs
    // just the help page to exist.
    const std::string library = (prefix / "lib/liborvoset.so").string();
    EXPECT_EQ(installed_help_folder(library, "orvodlg.html"),
              (prefix / "share/orvo/help").string());
    // The library may lie one folder deeper, under an architecture name, and the same help folder
    // must still be found.
    EXPECT_EQ(installed_help_folder((prefix / "lib/x86_64-linux-gnu/liborvoset.so").string(),
                                    "orvodlg.html"),
              (prefix / "share/orvo/help").string());
    // The folder counts only if it holds the page asked for, and a library path without any folder
    // gives no place to start from.
    EXPECT_EQ(installed_help_folder(library, "orvo3.html"), "");
    EXPECT_EQ(installed_help_folder("liborvoset.so", "orvodlg.html"), "");
    std::filesystem::remove_all(prefix);
}

TEST(HelpPages, HaveASectionForEveryControl) {
    for (const auto& [form, page] :
         {std::pair{Form::kSetup, "orvodlg.html"}, std::pair{Form::kPrompt, "orvo3.html"}}) {
        // ORVO_HELP_PAGES comes from the build and names the folder of the page sources, so pages
        // and dialog templates are compared as they stand in the tree.
        std::ifstream in(std::string(ORVO_HELP_PAGES) + "/" + page);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty()) << page;
        for (const window::Control& control : settings_template(form).controls) {
            // Controls numbered 0 cannot be told apart by number, so no section is asked of them.
            if (control.id == 0) continue;
            // The closing quote is part of the search, so a section for 1013 does not pass as one
            // for 101.
            EXPECT_NE(text.find("id=\"ctx" + std::to_string(control.id) + "\""), std::string::npos)
                << page << " lacks control " << control.id;
        }
    }
}

TEST_F(SetupDialogTest, OpensCentredOverItsParentThenShifted) {
    struct Case {
        std::optional<window::Rect> parent;
        int x, y;
    };
    const window::Template& form = settings_template(Form::kSetup);
    const int w = form.width;
    const int h = form.height;
    // The position is the centre over the parent plus 21 in both directions. With the last parent,
    // centring gives at most -300 + 400 / 2 = -100, which is held at 0 before the shift and ends
    // at 21. The parent at 3000 lies outside the 1024 by 768 screen, so the screen is used
    // instead.
    const Case cases[] = {
        {std::nullopt, (1024 - w) / 2 + 21, (768 - h) / 2 + 21},  // no parent: the screen
        {window::Rect{100, 100, 600, 500}, 100 + (600 - w) / 2 + 21, 100 + (500 - h) / 2 + 21},
        {window::Rect{3000, 3000, 600, 500}, (1024 - w) / 2 + 21,
         (768 - h) / 2 + 21},                          // off the screen
        {window::Rect{-300, -300, 400, 400}, 21, 21},  // held at the top left corner
    };
    for (const Case& c : cases) {
        // The parent's area has to be set before the dialog opens, as the position is worked out
        // on opening.
        headless::world().parent = c.parent;
        ASSERT_TRUE(show(1, "", [&](window::Dialog* d) {
            const window::Rect area = window::dialog_area(d);
            EXPECT_EQ(area.x, c.x);
            EXPECT_EQ(area.y, c.y);
        }));
    }
}

TEST_F(SetupDialogTest, ProgressDialogFollowsItsRecord) {
    // The record is shared: the caller writes the amounts, the dialog writes its own number, its
    // steps and the cancel mark. A message only tells the dialog to look at it again.
    std::int32_t record[kProgressFields] = {};
    record[static_cast<int>(ProgressField::kDone)] = 25;
    record[static_cast<int>(ProgressField::kTotal)] = 100;
    headless::push_user([&](window::Dialog* d) {
        // The dialog's number is already in the record when the user script starts, so a caller
        // can find the window to send messages to.
        EXPECT_EQ(record[static_cast<int>(ProgressField::kWindow)],
                  static_cast<std::int32_t>(window::dialog_number(d)));
        EXPECT_EQ(window::item_text(d, kProgressText), "25 of 100 bytes (25%)");
        window::send_message(d, kProgressMessage, kRefresh, 0);
        // The bar has 50 steps: 25 of 100 gives 12.5, cut to 12, and 100 of 100 gives 50.
        EXPECT_EQ(record[static_cast<int>(ProgressField::kSteps)], 12);
        EXPECT_EQ(headless::progress_position(d, kProgressBar), 12);
        record[static_cast<int>(ProgressField::kDone)] = 100;
        window::send_message(d, kProgressMessage, kRefresh, 0);
        EXPECT_EQ(window::item_text(d, kProgressText), "100 of 100 bytes (100%)");
        EXPECT_EQ(headless::progress_position(d, kProgressBar), 50);
        window::send_message(d, kProgressMessage, kClose, 0);
    });
    std::intptr_t result = 0;
    auto procedure = [](window::Dialog* d, unsigned m, std::uintptr_t w, std::intptr_t l) {
        return progress_procedure(d, m, w, l, ProgressLook::kFull);
    };
    // The record's address travels as the dialog's start parameter. It must stay valid until
    // run_modal() returns, which a local array does.
    window::run_modal(progress_template(), nullptr, procedure,
                      reinterpret_cast<std::intptr_t>(record), &result);
    // The result is 1 here and after Cancel below, so the kCancelled field is what tells the two
    // apart.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(record[static_cast<int>(ProgressField::kCancelled)], 0);

    // An empty total shows 0 percent and moves nothing; Cancel marks the record.
    std::int32_t empty[kProgressFields] = {};
    headless::push_user([&](window::Dialog* d) {
        EXPECT_EQ(window::item_text(d, kProgressText), "0 of 0 bytes (00%)");
        window::send_message(d, kProgressMessage, kRefresh, 0);
        EXPECT_EQ(headless::progress_position(d, kProgressBar), 0);
        headless::click(d, window::kIdCancel);
    });
    window::run_modal(progress_template(), nullptr, procedure,
                      reinterpret_cast<std::intptr_t>(empty), &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(empty[static_cast<int>(ProgressField::kCancelled)], 1);
}

TEST_F(SetupDialogTest, WithoutTheInstallerLibraryCallsFailAndPostNothing) {
    const int errors = fixture::installer_error_count();
    // No library of this name can be loaded, so each installer call has to fail by itself. With a
    // null parent no dialog opens, and no user script is queued.
    installer::use_library("libodbcinst-missing.so.2");
    EXPECT_FALSE(orvoset::config_dsn(nullptr, 1, "Orvo", texts({"DSN=Gone", "ini=/g"}).c_str()));
    EXPECT_FALSE(orvoset::config_dsn(nullptr, 9, "Orvo", nullptr));
    EXPECT_FALSE(orvoset::config_dsn(nullptr, 3, "Orvo", texts({"DSN=Gone"}).c_str()));
    // The choice of library holds for the process, so the real one is put back, also because the
    // two checks below need it.
    installer::use_library("libodbcinst.so.2");
    EXPECT_EQ(fixture::installer_error_count(), errors);
    EXPECT_FALSE(files_.has_section("Gone"));
}

}  // namespace
