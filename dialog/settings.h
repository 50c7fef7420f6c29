// The connection-settings form shared by the setup dialog and the connect
// prompt: its controls and their IDs, filling it from a stored connection
// attribute string, the checks OK makes, collecting the values, Browse, the
// three boxes that unlock their edits, help, and where the dialog opens.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace dialog {

// Control IDs.
inline constexpr int kDsn = 1000;
inline constexpr int kBrowse = 1002;
inline constexpr int kVisibleFlags = 1003;
inline constexpr int kUseMaint = 1004;
inline constexpr int kPhysicalDeletion = 1005;
inline constexpr int kOverrideBox = 1006;
inline constexpr int kSingleBox = 1007;
inline constexpr int kOverrideEdit = 1008;
inline constexpr int kSingleEdit = 1009;
inline constexpr int kInternational = 1010;
inline constexpr int kUnitedStates = 1011;
inline constexpr int kUnitedKingdom = 1012;
inline constexpr int kDirectory = 1013;
inline constexpr int kIspec = 1017;
inline constexpr int kConditional = 1018;
inline constexpr int kNonConditional = 1019;
inline constexpr int kAll = 1020;
inline constexpr int kDescription = 1021;
inline constexpr int kPromptHelp = 1022;
inline constexpr int kMaxIdxEdit = 1024;
inline constexpr int kMaxIdxBox = 1025;
inline constexpr int kSetupHelp = 1026;

inline constexpr const char* kDriverName = "orvo_sqi";

enum class Form {
    kSetup,   // with DSN and Description, Help 1026, help file orvodlg.html
    kPrompt,  // from Directory down, Browse labelled ">", Help 1022, help file orvo3.html
};

// Template 102 of either form.
const window::Template& settings_template(Form form);

struct Settings {
    std::string ini;
    int date = 0;
    int profilevis = 3;
    int flags = 0;
    std::string override_dir;
    std::string dbname;
    int maxidx = -1;
};

// "INI=%s;DATE=%d;PROFILEVIS=%d;FLAGS=%d;OVERRIDE=%s;DBNAME=%s;MAXIDX=%d"
std::string attribute_string(const Settings& settings);

// The decimal value at the start of text (an optional sign, then digits; 0
// without any), held to the range of int.
int decimal_value(std::string_view text);

// A stored attribute's value; nullopt when it is absent or empty.
using Lookup = std::function<std::optional<std::string>(const char* keyword)>;

// Shows each attribute present: INI, DATE, FLAGS, PROFILEVIS, OVERRIDE, DBNAME,
// MAXIDX. Returns the stored FLAGS bits that no box shows, for collect to keep.
int fill_settings(window::Dialog* dialog, const Lookup& stored);
// Each edit of the three boxed settings is read-only while its box is clear.
void sync_read_only(window::Dialog* dialog);
// A click on one of the three boxes; false when id is another control.
bool box_clicked(window::Dialog* dialog, int id);

// The first of OK's checks that fails, from Directory on, or nullptr.
const char* first_failure(const window::Dialog* dialog);
// The form's values; FLAGS also keeps kept_flags, bits the form has no box for.
Settings collect(const window::Dialog* dialog, int kept_flags);

// Browse: asks for lincdb.ini and puts its folder, the separator kept, into Directory.
void browse(window::Dialog* dialog);

// Help at a control's context, or at the contents with context 0. Nothing
// opens without a configured help folder.
void show_help(window::Dialog* dialog, Form form, int context);

// The messages both forms answer alike: context help on a control, the three
// boxes, Browse and the form's Help button. False for any other message.
bool common_message(window::Dialog* dialog, Form form, unsigned message, std::uintptr_t wparam);
// The address help opens, empty without a help folder (exposed for tests).
// The folder is the "help_dir" setting, else the pages cmake --install puts
// beside the library: installed_help_folder of the library's own path.
std::string help_address(Form form, int context);
// PREFIX/share/orvo/help for a library at PREFIX/lib/NAME (or one folder
// deeper) when it holds page, else empty.
std::string installed_help_folder(std::string_view library_path, const char* page);

// Centres the dialog over its parent (the screen when the parent is unknown
// or off the screen), keeps it inside the screen's top left corner and moves
// it 20 pixels plus open_count right and down.
void place(window::Dialog* dialog, int open_count);

}  // namespace dialog
