// liborvoset.so as the ODBC installer uses it: loaded by name, called without
// a window, reading and writing data sources through the real unixODBC
// installer (libodbcinst.so.2) on files in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialog/odbc_fixture.h"
#include "platform/platform.h"
#include "setup/properties.h"

namespace {

using ConfigDsn = int (*)(void*, unsigned short, const char*, const char*);
using ConfigDriver = int (*)(void*, unsigned short, const char*, char*, unsigned short,
                             unsigned short*);
using ConfigDataSource = int (*)(void*, unsigned short, const char*, const char*);

using Property = orvoset::OdbcInstProperty;
using ConstructProperties = int (*)(char*, Property**);
using DestructProperties = int (*)(Property**);

// Gives each test both libraries, the setup library's two entry points already looked up, and
// helpers that build attribute lists and read back what was stored.
class OdbcInstTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both stay loaded: unloading would orphan what they keep for the process.
        odbcinst_ = platform::load_library("libodbcinst.so.2");
        setup_ = platform::load_library(ORVOSET_LIBRARY);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // library handle.
        ASSERT_NE(odbcinst_, nullptr);
        ASSERT_NE(setup_, nullptr);
        config_dsn_ = symbol<ConfigDsn>(setup_, "ConfigDSN");
        config_driver_ = symbol<ConfigDriver>(setup_, "ConfigDriver");
    }

    // Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    template <typename Fn>
    static Fn symbol(void* library, const char* name) {
        auto fn = reinterpret_cast<Fn>(platform::find_symbol(library, name));
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

    // Reads user.ini unless told otherwise; system data sources are looked up in odbc.ini. A key
    // that is not there reads as "<absent>".
    std::string stored(const char* dsn, const char* key, const char* file = "user.ini") {
        return files_.stored(dsn, key, file);
    }

    // A folder holding a lincdb.ini, as data sources must name.
    std::string linc_folder(const char* name) {
        const std::filesystem::path folder = files_.folder() / name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "lincdb.ini") << "[SALES]\n";
        return folder.string();
    }

    // attributes as the installer passes them: each text ended by a zero byte.
    static std::string listed(std::initializer_list<std::string> texts) {
        // The closing zero after the last text forms the empty text that ends the list. Zero bytes
        // lie inside the string, so callers pass c_str() and rely on the list's own ending, not on
        // a length.
        std::string list;
        for (const std::string& text : texts) list += text + '\0';
        return list + '\0';
    }

    // Being a member, it is constructed before SetUp loads the libraries, and anew for each test,
    // since gtest makes a fresh fixture object every time.
    fixture::OdbcFiles files_{ORVOSET_LIBRARY};
    void* odbcinst_ = nullptr;
    void* setup_ = nullptr;
    ConfigDsn config_dsn_ = nullptr;
    ConfigDriver config_driver_ = nullptr;
};

TEST_F(OdbcInstTest, BadRequestsPostTheirErrorAndFail) {
    struct Case {
        unsigned short request;
        const char* attributes;
        unsigned code;
        const char* message;
    };
    // The literals end in a written zero and the compiler adds another, which closes the list.
    // Request 4 fails on its number before its attributes matter. The last case has a list that is
    // not empty, so it passes config_dsn's check and fails in remove_data_source for want of a
    // DSN.
    const Case cases[] = {
        {4, "DSN=X\0", 5, "Invalid type of request"},
        {2, nullptr, 7, "Invalid lpszAttributes"},
        {3, "\0", 7, "Invalid lpszAttributes"},
        {3, "Description=no name\0", 7, "Invalid DSN specified to ODBC_REMOVE_DSN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(config_dsn_(nullptr, c.request, "Orvo", c.attributes), 0) << c.message;
        const fixture::InstallerError error = fixture::last_installer_error();
        EXPECT_EQ(error.code, c.code) << c.message;
        EXPECT_EQ(error.message, c.message);
    }
}

TEST_F(OdbcInstTest, AddConfigureAndRemoveWithoutAWindow) {
    const std::string data = linc_folder("data");
    ASSERT_EQ(config_dsn_(nullptr, 1, "Orvo",
                          listed({"DSN=X", "ini=" + data, "Description=Sales data"}).c_str()),
              1);
    // Only INI was given, in lower case; the other values are the defaults an add starts from,
    // such as PROFILEVIS=3 and MAXIDX=-1.
    EXPECT_EQ(stored("X", "target_string1"),
              "INI=" + data + ";DATE=0;PROFILEVIS=3;FLAGS=0;OVERRIDE=;DBNAME=;MAXIDX=-1");
    EXPECT_EQ(stored("X", "target_driver1"), "orvo_sqi");
    EXPECT_EQ(stored("X", "SQI Count"), "1");
    EXPECT_EQ(stored("X", "Description"), "Sales data");
    // This key comes from write_dsn_to_ini, which only an add calls; the keys tested above it come
    // from write_data_source.
    EXPECT_EQ(stored("X", "Driver"), "Orvo");
    // What the SQLite ODBC driver needs: a private in-memory database naming
    // the data source, and the extension beside the setup library.
    EXPECT_EQ(stored("X", "Database"), "file:orvo?vfs=memdb&orvo_dsn=X");
    EXPECT_EQ(stored("X", "LoadExt"),
              std::filesystem::path(ORVOSET_LIBRARY).parent_path().string() + "/liborvohost.so");

    // A new description alone leaves the connection settings as they were.
    ASSERT_EQ(config_dsn_(nullptr, 2, "Orvo", "DSN=X\0Description=Old sales\0"), 1);
    EXPECT_EQ(stored("X", "Description"), "Old sales");
    EXPECT_EQ(stored("X", "target_string1"),
              "INI=" + data + ";DATE=0;PROFILEVIS=3;FLAGS=0;OVERRIDE=;DBNAME=;MAXIDX=-1");
    // Configuring with some keys changes those and keeps the others.
    ASSERT_EQ(config_dsn_(nullptr, 2, "Orvo", "DSN=X\0DATE=2\0flags=4\0"), 1);
    EXPECT_EQ(stored("X", "target_string1"),
              "INI=" + data + ";DATE=2;PROFILEVIS=3;FLAGS=4;OVERRIDE=;DBNAME=;MAXIDX=-1");
    const std::string other = linc_folder("other");
    ASSERT_EQ(config_dsn_(nullptr, 2, "Orvo", listed({"DSN=X", "ini=" + other}).c_str()), 1);
    // DATE=2 and FLAGS=4 were set by the call before, not by this one, so they show that
    // configuring reads the stored string back first.
    EXPECT_EQ(stored("X", "target_string1"),
              "INI=" + other + ";DATE=2;PROFILEVIS=3;FLAGS=4;OVERRIDE=;DBNAME=;MAXIDX=-1");

    ASSERT_EQ(config_dsn_(nullptr, 3, "Orvo", "DSN=X\0"), 1);
    EXPECT_EQ(stored("X", "target_string1"), "<absent>");
    // Checks the section itself, as an absent key alone could also mean a section left with other
    // keys.
    EXPECT_FALSE(files_.has_section("X"));
}

TEST_F(OdbcInstTest, EveryConnectionKeyGivenGoesIntoTheString) {
    const std::string data = linc_folder("data");
    // Keywords come in mixed case and the folder ends in a slash. The slash is stored as given,
    // while lincdb_file adds no second one when it looks for the file.
    ASSERT_EQ(config_dsn_(nullptr, 1, "Orvo",
                          listed({"DSN=All", "Ini=" + data + "/", "date=1", "PROFILEVIS=2",
                                  "Flags=27", "override=/srv/override", "DbName=SALES", "maxidx=4"})
                              .c_str()),
              1);
    EXPECT_EQ(stored("All", "target_string1"),
              "INI=" + data +
                  "/;DATE=1;PROFILEVIS=2;FLAGS=27;OVERRIDE=/srv/override;DBNAME=SALES;MAXIDX=4");
}

TEST_F(OdbcInstTest, AddWithoutDsnOrIni) {
    const std::string empty = (files_.folder() / "empty").string();
    std::filesystem::create_directories(empty);
    struct Case {
        std::string attributes;
        std::string message;  // the installer error; empty: fails posting nothing
    };
    // The first case has no DSN, yet the complaint is about INI: an add without one gets a default
    // name and goes on to the checks. The last case names an empty DSN, which is not replaced and
    // fails before any check. The folder "empty" exists and /no/such/folder does not, but both
    // give the same kind of message, since the test is for the file.
    const Case cases[] = {
        {listed({"Description=d"}), "INI missing: the folder holding lincdb.ini must be given"},
        {listed({"DSN=Y", "ini="}), "INI missing: the folder holding lincdb.ini must be given"},
        {listed({"DSN=Y", "ini=" + empty}), "INI folder " + empty + " holds no lincdb.ini"},
        {listed({"DSN=Y", "INI=/no/such/folder"}),
         "INI folder /no/such/folder holds no lincdb.ini"},
        {listed({"DSN=Y", "ini=" + linc_folder("data"), "DATE=5"}),
         "Invalid DATE 5: 0 International, 1 United States or 2 United Kingdom"},
        {listed({"DSN="}), ""},
    };
    for (const Case& c : cases) {
        // The count is needed for the silent case: the last error could still be the one the case
        // before it posted.
        const int before = fixture::installer_error_count();
        EXPECT_EQ(config_dsn_(nullptr, 1, "Orvo", c.attributes.c_str()), 0) << c.message;
        if (c.message.empty()) {
            EXPECT_EQ(fixture::installer_error_count(), before);
        } else {
            EXPECT_EQ(fixture::last_installer_error().code, 8u);
            EXPECT_EQ(fixture::last_installer_error().message, c.message);
        }
    }
    // A null list is let through for an add, unlike for configure and remove, and fails later
    // because no INI folder is given.
    EXPECT_EQ(config_dsn_(nullptr, 1, "Orvo", nullptr), 0);
    // Nothing refused was written.
    EXPECT_FALSE(files_.has_section("DEFAULT"));
    // The refused cases above name Y or get the default name, so either section would betray a
    // write made before the checks.
    EXPECT_FALSE(files_.has_section("Y"));
}

TEST_F(OdbcInstTest, ConfigDriverFarewell) {
    // Room for nine characters and the ending zero, so the text is cut after "Farewell ".
    char message[10];
    unsigned short length = 0;
    ASSERT_EQ(config_driver_(nullptr, 1, nullptr, message, sizeof message, &length), 1);
    EXPECT_STREQ(message, "Farewell ");
    // The length of the whole text, not of the nine characters copied, so a caller can tell that
    // its buffer was too small.
    EXPECT_EQ(length, 21);
    char whole[64];
    // A null length pointer is accepted; the text is still copied.
    ASSERT_EQ(config_driver_(nullptr, 2, nullptr, whole, sizeof whole, nullptr), 1);
    EXPECT_STREQ(whole, "Farewell from Norvale");
    // 3 means remove for ConfigDSN but is no request of ConfigDriver, which knows 1 and 2 only.
    EXPECT_EQ(config_driver_(nullptr, 3, nullptr, whole, sizeof whole, &length), 0);
    EXPECT_EQ(fixture::last_installer_error().code, 5u);
}

TEST_F(OdbcInstTest, ConfigDataSourceLoadsTheSetupLibrary) {
    auto configure = symbol<ConfigDataSource>(odbcinst_, "SQLConfigDataSource");
    const std::string linc = linc_folder("linc");
    // Goes through unixODBC, which finds the setup library by the driver name "Orvo", where the
    // other tests call ConfigDSN directly.
    ASSERT_EQ(configure(nullptr, 1, "Orvo", listed({"DSN=Sales", "ini=" + linc}).c_str()), 1)
        << fixture::last_installer_error().message;
    EXPECT_EQ(stored("Sales", "target_string1"),
              "INI=" + linc + ";DATE=0;PROFILEVIS=3;FLAGS=0;OVERRIDE=;DBNAME=;MAXIDX=-1");
    // System data sources (ODBC_ADD_SYS_DSN) go to $ODBCSYSINI/odbc.ini.
    const std::string shared = linc_folder("shared");
    // ConfigDSN itself refuses 4, as the first test shows, so this passes only because the
    // installer hands the setup library a plain add and directs the writing to the system file.
    ASSERT_EQ(configure(nullptr, 4, "Orvo", listed({"DSN=Shared", "ini=" + shared}).c_str()), 1);
    EXPECT_EQ(stored("Shared", "target_string1", "odbc.ini"),
              "INI=" + shared + ";DATE=0;PROFILEVIS=3;FLAGS=0;OVERRIDE=;DBNAME=;MAXIDX=-1");
    ASSERT_EQ(configure(nullptr, 3, "Orvo", "DSN=Sales\0"), 1);
    EXPECT_EQ(stored("Sales", "target_string1"), "<absent>");
}

TEST_F(OdbcInstTest, PropertySheetForUnixOdbcTools) {
    auto construct = symbol<ConstructProperties>(odbcinst_, "ODBCINSTConstructProperties");
    auto destruct = symbol<DestructProperties>(odbcinst_, "ODBCINSTDestructProperties");
    Property* first = nullptr;
    // An array and not a literal, because the function takes a pointer to non-const char.
    char driver[] = "Orvo";
    ASSERT_EQ(construct(driver, &first), 0);
    std::vector<std::string> names;
    for (Property* p = first; p != nullptr; p = p->next) {
        names.emplace_back(p->name);
        if (names.back() == "PROFILEVIS") {
            EXPECT_STREQ(p->value, "3");
            ASSERT_NE(p->prompt_data, nullptr);
            // The choices are a null-ended array: "3" is the fourth entry, at index 3, and index 4
            // holds the ending null.
            EXPECT_STREQ(p->prompt_data[3], "3");
            EXPECT_EQ(p->prompt_data[4], nullptr);
        }
        if (names.back() == "SingleDatabase") {
            EXPECT_STREQ(p->prompt_data[1], "Yes");
        }
    }
    // Must be fatal: with fewer than 11 names, end() - 11 below would point before the start of
    // the vector.
    ASSERT_GE(names.size(), 11u);
    // unixODBC puts properties of its own at the head of the list, so only the last 11 are
    // compared. Their order counts too; a property added in the setup library changes both the
    // number and the list.
    const std::vector<std::string> ours(names.end() - 11, names.end());
    EXPECT_EQ(ours,
              (std::vector<std::string>{"INI", "DATE", "PROFILEVIS", "VisibleProfileFlags",
                                        "UseOrvoMAINT", "PhysicalDeletion", "OverrideDirectory",
                                        "OVERRIDE", "SingleDatabase", "DBNAME", "MAXIDX"}));
    // Frees the whole list, so nothing may use first or the property pointers after it; names
    // holds copies.
    destruct(&first);
}

TEST_F(OdbcInstTest, AWindowWithoutADisplayFailsWithAnError) {
    // Both variables have to go, as either could lead to a display. They stay unset for the rest
    // of the process.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    int parent =
        0;  // unixODBC hands over its own window record; any non-null value asks for the dialog
    EXPECT_EQ(config_dsn_(&parent, 1, "Orvo", "DSN=X\0ini=/srv/linc\0"), 0);
    const fixture::InstallerError error = fixture::last_installer_error();
    EXPECT_EQ(error.code, 1u);
    EXPECT_EQ(error.message, "The setup dialog cannot be shown: no display is available");
    // The dialog never started, so the save tried on its init message did not run and the add left
    // nothing behind.
    EXPECT_EQ(stored("X", "target_string1"), "<absent>");
}

}  // namespace
