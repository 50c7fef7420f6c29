/*
 * Builds the setup and prompt forms from one shared body and moves settings between stored text,
 * the controls and a Settings value. fill_settings loads the controls and returns the flag bits
 * that have no check box; these must be handed to collect so that saving does not lose them.
 * sync_read_only then brings the edits in line with their boxes, and box_clicked keeps them so.
 * first_failure is meant to pass before collect is used, as collect itself rejects nothing.
 * common_message handles what both forms share: browsing, help and the boxes with edits.
 */
#include "dialog/settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <vector>

#include "platform/platform.h"
#include "support/support.h"

namespace dialog {

namespace {

using window::Control;
using window::ControlKind;

constexpr int kDateGroup = 1;
constexpr int kProfileGroup = 2;

// Rows from Directory down, as both forms show them (y from the form's top).
// Everything ends at the right edge kRight, and each text has room to spare
// for a wider font than the one the layout was drawn with.
constexpr int kRight = 488;
constexpr int kFieldLeft = 130;  // edits after a label
constexpr int kBoxedLeft = 230;  // edits after a check box
// Positions count from the top of the body, and build_controls shifts them down below the setup
// head. The Browse text is replaced there too, by the label of the form. Rows that the code never
// addresses have id 0.
constexpr std::array kBody = {
    Control{ControlKind::kLabel, 0, "Directory", 12, 16, 110, 24},
    Control{ControlKind::kEdit, kDirectory, "", kFieldLeft, 12, 244, 28},
    Control{ControlKind::kButton, kBrowse, "Browse...", 382, 12, kRight - 382, 28},
    Control{ControlKind::kFrame, 0, "Date Format", 12, 50, 232, 140},
    Control{ControlKind::kRadio, kInternational, "International", 24, 72, 200, 26, kDateGroup},
    Control{ControlKind::kRadio, kUnitedStates, "United States", 24, 102, 200, 26, kDateGroup},
    Control{ControlKind::kRadio, kUnitedKingdom, "United Kingdom", 24, 132, 200, 26, kDateGroup},
    Control{ControlKind::kFrame, 0, "Profiles", 256, 50, kRight - 256, 140},
    Control{ControlKind::kRadio, kIspec, "Ispec", 268, 70, 200, 26, kProfileGroup},
    Control{ControlKind::kRadio, kNonConditional, "Non-conditional", 268, 98, 200, 26,
            kProfileGroup},
    Control{ControlKind::kRadio, kConditional, "Conditional", 268, 126, 200, 26, kProfileGroup},
    Control{ControlKind::kRadio, kAll, "All", 268, 154, 200, 26, kProfileGroup},
    Control{ControlKind::kCheck, kVisibleFlags, "Visible profile flags", 12, 200, 160, 26},
    Control{ControlKind::kCheck, kUseMaint, "Use Orvo MAINT", 182, 200, 140, 26},
    Control{ControlKind::kCheck, kPhysicalDeletion, "Physical deletion", 338, 200, kRight - 338,
            26},
    Control{ControlKind::kCheck, kOverrideBox, "Override Directory", 12, 236, 200, 26},
    Control{ControlKind::kEdit, kOverrideEdit, "", kBoxedLeft, 234, kRight - kBoxedLeft, 28},
    Control{ControlKind::kCheck, kSingleBox, "Single Database", 12, 272, 200, 26},
    Control{ControlKind::kEdit, kSingleEdit, "", kBoxedLeft, 270, kRight - kBoxedLeft, 28},
    Control{ControlKind::kCheck, kMaxIdxBox, "Maximum Index Columns", 12, 308, 200, 26},
    Control{ControlKind::kEdit, kMaxIdxEdit, "", kBoxedLeft, 306, kRight - kBoxedLeft, 28},
};
// The last edit ends at 306 + 28 = 334, which leaves 12 above the button row.
constexpr int kBodyHeight = 346;

constexpr std::array kSetupHead = {
    Control{ControlKind::kLabel, 0, "DSN", 12, 16, 110, 24},
    Control{ControlKind::kEdit, kDsn, "", kFieldLeft, 12, kRight - kFieldLeft, 28},
    Control{ControlKind::kLabel, 0, "Description", 12, 52, 110, 24},
    Control{ControlKind::kEdit, kDescription, "", kFieldLeft, 48, kRight - kFieldLeft, 28},
};
// The body starts here in the setup form, so its Directory edit at 12 lands at 96.
constexpr int kSetupHeadHeight = 84;

constexpr int kWidth = kRight + 12;
constexpr int kButtonRowHeight = 50;

struct FormLook {
    const char* title;
    const char* browse_label;
    int help_id;
    const char* help_file;
    int help_contents;  // the context the Help button opens
};

// The two forms use different ids for their Help button, so common_message must ask for the id of
// the form at hand.
constexpr FormLook look(Form form) {
    return form == Form::kSetup
               ? FormLook{"Norvale Data Access for Orvo Developer", "Browse...", kSetupHelp,
                          "orvodlg.html", 0}
               : FormLook{"Norvale Data Access for OrvoIII", ">", kPromptHelp, "orvo3.html", 1003};
}

std::vector<Control> build_controls(Form form) {
    std::vector<Control> controls;
    int top = 0;
    if (form == Form::kSetup) {
        controls.assign(kSetupHead.begin(), kSetupHead.end());
        top = kSetupHeadHeight;
    }
    // Each row is taken by value, because the constant table serves both forms and must not be
    // changed.
    for (Control control : kBody) {
        control.y += top;
        if (control.id == kBrowse) control.text = look(form).browse_label;
        controls.push_back(control);
    }
    // The button row begins right under the body: at 84 + 346 = 430 in the setup form and at 346
    // in the prompt. The buttons are set from the right edge, with 10 between them.
    const int row = top + kBodyHeight;
    controls.push_back(
        {ControlKind::kDefaultButton, window::kIdOk, "OK", kRight - 260, row, 80, 32});
    controls.push_back(
        {ControlKind::kButton, window::kIdCancel, "Cancel", kRight - 170, row, 80, 32});
    controls.push_back(
        {ControlKind::kButton, look(form).help_id, "Help", kRight - 80, row, 80, 32});
    return controls;
}

struct Boxed {
    int box;
    int edit;
};
// Maximum Index Columns is listed here but has no flag bit; its state is carried by MAXIDX, where
// a negative number means unticked.
constexpr std::array kBoxed = {Boxed{kOverrideBox, kOverrideEdit}, Boxed{kSingleBox, kSingleEdit},
                               Boxed{kMaxIdxBox, kMaxIdxEdit}};

struct FlagBox {
    int id;
    int bit;
};
constexpr std::array kFlagBoxes = {FlagBox{kVisibleFlags, 1}, FlagBox{kUseMaint, 2},
                                   FlagBox{kPhysicalDeletion, 4}, FlagBox{kOverrideBox, 8},
                                   FlagBox{kSingleBox, 16}};

// Must hold exactly the bits of kFlagBoxes. A bit missing here would be kept from the old value
// and could not be unticked; one too many would be lost on saving.
constexpr int kBoxedFlags = 1 | 2 | 4 | 8 | 16;

// The position in the array is the stored DATE value, so the order must not change.
constexpr std::array kDateButtons = {kInternational, kUnitedStates, kUnitedKingdom};
// PROFILEVIS 0, 1, 2; anything else is All.
constexpr std::array kProfileButtons = {kIspec, kNonConditional, kConditional};

// The checks of Override Directory and Single Database, after the date check.
struct BoxCheck {
    int box;
    int edit;
    const char* message;
};
// The order decides which message comes first when both boxes lack their text.
constexpr std::array kBoxChecks = {
    BoxCheck{kOverrideBox, kOverrideEdit, "A dbpath override requires an override string"},
    BoxCheck{kSingleBox, kSingleEdit, "A dbname selection requires a dbname string"},
};

constexpr std::size_t kMaxIdxDigits = 31;
// browse() ignores a chosen path of this many characters or more, so the longest accepted one has
// 259.
constexpr std::size_t kFileBuffer = 260;

// Works byte by byte, so a space becomes %20 and a two-byte UTF-8 letter becomes two escapes.
// Slashes stay as they are to keep the path's structure.
std::string percent_encoded(std::string_view path) {
    constexpr std::string_view kPlain = "/-_.~";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        // A plain char may be negative, which std::isalnum does not allow and which would make the
        // hex index wrong.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0 || kPlain.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// The configured "help_dir", else the pages installed with this library.
std::string help_folder(const char* page) {
    char value[512] = {};
    // If the registry does not open, value stays empty and the installed pages are looked for
    // instead.
    if (NvRegistry* registry = open_registry()) {
        set_config(registry, "SOFTWARE\\Norvale Orvo III\\Configuration\\System\\Default");
        get_profile_string(registry, 1, "", "help_dir", "", value, sizeof value);
        close_registry(registry);
    }
    if (value[0] == '\0') {
        // The address of a static object lies inside the module holding this code, so it can
        // identify the file that module was loaded from. A local on the stack would not do.
        static const int here = 0;
        return installed_help_folder(platform::module_path(&here), page);
    }
    std::string folder(value);
    // Separators are unified before the trailing ones are dropped, so "C:\help\" becomes
    // "C:/help". A lone "/" is kept, as it names the root.
    std::ranges::replace(folder, '\\', '/');
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Edges that only touch do not count: a rectangle from 0 with width 100 does not overlap one that
// starts at 100.
bool overlaps(const window::Rect& a, const window::Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

}  // namespace

// Both lists and templates are built once and live until the program ends, so the returned
// reference stays valid. The setup form is 84 + 346 + 50 = 480 high, the prompt 396.
const window::Template& settings_template(Form form) {
    static const std::vector<Control> setup = build_controls(Form::kSetup);
    static const std::vector<Control> prompt = build_controls(Form::kPrompt);
    static const window::Template setup_template{102, look(Form::kSetup).title, kWidth,
                                                 kSetupHeadHeight + kBodyHeight + kButtonRowHeight,
                                                 setup};
    static const window::Template prompt_template{102, look(Form::kPrompt).title, kWidth,
                                                  kBodyHeight + kButtonRowHeight, prompt};
    return form == Form::kSetup ? setup_template : prompt_template;
}

// The keys are those fill_settings looks up. Each is written even when its value is empty, as in
// "OVERRIDE=;DBNAME=".
std::string attribute_string(const Settings& s) {
    return "INI=" + s.ini + ";DATE=" + std::to_string(s.date) +
           ";PROFILEVIS=" + std::to_string(s.profilevis) + ";FLAGS=" + std::to_string(s.flags) +
           ";OVERRIDE=" + s.override_dir + ";DBNAME=" + s.dbname +
           ";MAXIDX=" + std::to_string(s.maxidx);
}

// Takes one optional sign and then digits up to the first other character: "12ab" gives 12, while
// "", "-" and " 5" give 0. Numbers out of range are held to the limits of int.
int decimal_value(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        // Capping at each digit keeps long input from overflowing. The cap is one above INT_MAX so
        // that "-2147483648" still reaches INT_MIN; without a minus sign the final clamp brings it
        // back to INT_MAX.
        value = std::min<long long>(value * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// A key that is absent leaves its controls as they were, except that a missing MAXIDX unticks its
// box. The edits' read-only state is not set here.
int fill_settings(window::Dialog* dialog, const Lookup& stored) {
    int kept_flags = 0;
    if (auto ini = stored("INI")) window::set_item_text(dialog, kDirectory, *ini);
    if (auto date = stored("DATE")) {
        const int value = decimal_value(*date);
        // A DATE outside 0 to 2 ticks no button, and first_failure then asks for one if none was
        // ticked before.
        if (value >= 0 && value < static_cast<int>(kDateButtons.size()))
            window::set_checked(dialog, kDateButtons[value], true);
    }
    if (auto flags = stored("FLAGS")) {
        const int value = decimal_value(*flags);
        for (const FlagBox& box : kFlagBoxes) {
            window::set_checked(dialog, box.id, (value & box.bit) != 0);
        }
        // With FLAGS=37, which is 32 + 4 + 1, the boxes for 1 and 4 are ticked and 32 is returned
        // for collect to put back.
        kept_flags = value & ~kBoxedFlags;
    }
    if (auto profiles = stored("PROFILEVIS")) {
        const int value = decimal_value(*profiles);
        const bool listed = value >= 0 && value < static_cast<int>(kProfileButtons.size());
        window::set_checked(dialog, listed ? kProfileButtons[value] : kAll, true);
    }
    if (auto override_dir = stored("OVERRIDE"))
        window::set_item_text(dialog, kOverrideEdit, *override_dir);
    if (auto dbname = stored("DBNAME")) window::set_item_text(dialog, kSingleEdit, *dbname);
    const auto maxidx = stored("MAXIDX");
    // Zero is a real limit and ticks the box. A missing or negative value unticks it and leaves
    // the edit's text alone.
    const bool limited = maxidx && decimal_value(*maxidx) >= 0;
    if (limited) window::set_item_text(dialog, kMaxIdxEdit, std::to_string(decimal_value(*maxidx)));
    window::set_checked(dialog, kMaxIdxBox, limited);
    return kept_flags;
}

// Needed after the boxes have been set from stored values; it changes whether an edit can be typed
// in, not its text.
void sync_read_only(window::Dialog* dialog) {
    for (const Boxed& boxed : kBoxed)
        window::set_read_only(dialog, boxed.edit, !window::checked(dialog, boxed.box));
}

// Returns true only for the three boxes that have an edit. Other ids give false, so that the
// caller can go on to handle them.
bool box_clicked(window::Dialog* dialog, int id) {
    for (const Boxed& boxed : kBoxed) {
        if (boxed.box == id) {
            window::set_read_only(dialog, boxed.edit, !window::checked(dialog, id));
            return true;
        }
    }
    return false;
}

// Returns the first problem in a fixed order, directory, date, then the two boxes, or null when
// there is none. The messages are string literals, so the pointer stays valid.
const char* first_failure(const window::Dialog* dialog) {
    if (window::item_text(dialog, kDirectory).empty())
        return "A location for lincdb.ini must be selected";
    if (std::ranges::none_of(kDateButtons, [&](int id) { return window::checked(dialog, id); })) {
        return "A date format must be selected";
    }
    for (const BoxCheck& check : kBoxChecks) {
        if (window::checked(dialog, check.box) && window::item_text(dialog, check.edit).empty())
            return check.message;
    }
    return nullptr;
}

Settings collect(const window::Dialog* dialog, int kept_flags) {
    Settings s;
    // Masked again so that the box bits come from the ticks alone, whatever the caller passes in.
    s.flags = kept_flags & ~kBoxedFlags;
    s.ini = window::item_text(dialog, kDirectory);
    for (std::size_t i = 0; i < kDateButtons.size(); ++i) {
        if (window::checked(dialog, kDateButtons[i])) s.date = static_cast<int>(i);
    }
    for (const FlagBox& box : kFlagBoxes) {
        if (window::checked(dialog, box.id)) s.flags |= box.bit;
    }
    // All is stored as 3, and so is a form with no profile button ticked.
    s.profilevis = 3;
    // Counting down lets the lowest ticked button win. The test comes before the decrement takes
    // effect, so the unsigned index never passes below 0 inside the loop.
    for (std::size_t i = kProfileButtons.size(); i-- > 0;) {
        if (window::checked(dialog, kProfileButtons[i])) s.profilevis = static_cast<int>(i);
    }
    // Both texts are taken even when their box is unticked, so they are not lost by switching the
    // option off; the flag bit says whether it is on.
    s.override_dir = window::item_text(dialog, kOverrideEdit);
    s.dbname = window::item_text(dialog, kSingleEdit);
    if (window::checked(dialog, kMaxIdxBox)) {
        // Only the first 31 characters are read. An empty edit gives 0, and an unticked box leaves
        // the default of Settings in place.
        s.maxidx = decimal_value(
            std::string_view(window::item_text(dialog, kMaxIdxEdit)).substr(0, kMaxIdxDigits));
    }
    return s;
}

void browse(window::Dialog* dialog) {
    window::FileRequest request{"Locate LINCDB.INI file", "LINCDB.INI", "lincdb.ini", "", ""};
    // With a directory already entered, the search starts there with the file name filled in.
    if (std::string folder = window::item_text(dialog, kDirectory); !folder.empty()) {
        request.folder = std::move(folder);
        request.file_name = "lincdb.ini";
    }
    const auto chosen = window::pick_file(dialog, request);
    // A cancelled or overlong choice leaves the Directory edit unchanged.
    if (!chosen || chosen->size() >= kFileBuffer) return;
    // Only the folder is kept, with its closing separator: "/data/orvo/lincdb.ini" becomes
    // "/data/orvo/". A bare file name empties the edit.
    const auto cut = chosen->find_last_of("/\\");
    window::set_item_text(dialog, kDirectory,
                          cut == std::string::npos ? "" : chosen->substr(0, cut + 1));
}

// Climbs from the library's folder and returns the first help folder that holds the page. For
// "/usr/lib/multi/name.so" it tries "/usr/lib/share/orvo/help" and then "/usr/share/orvo/help". An
// empty result means that neither has it.
std::string installed_help_folder(std::string_view library_path, const char* page) {
    // PREFIX/lib/NAME, or PREFIX/lib/MULTIARCH/NAME as Debian's /usr puts it.
    constexpr int kFoldersUp = 2;
    std::string_view folder = library_path.substr(0, library_path.find_last_of("/\\"));
    // A path without a separator leaves folder as long as the whole path, so the size test skips
    // the search.
    for (int up = 0; up < kFoldersUp && folder.size() < library_path.size(); ++up) {
        const std::size_t slash = folder.find_last_of("/\\");
        if (slash == std::string_view::npos) return {};
        folder = folder.substr(0, slash);
        const std::string help = std::string(folder) + "/share/orvo/help";
        if (platform::file_exists(help + "/" + page)) return help;
    }
    return {};
}

std::string help_address(Form form, int context) {
    const std::string folder = help_folder(look(form).help_file);
    if (folder.empty()) return {};
    std::string address = "file://" + percent_encoded(folder + "/" + look(form).help_file);
    // Added after the encoding, which would turn the # into %23. Context 1003 appends "#ctx1003",
    // and 0 opens the page at its start.
    if (context != 0) address += "#ctx" + std::to_string(context);
    return address;
}

void show_help(window::Dialog* dialog, Form form, int context) {
    const std::string address = help_address(form, context);
    if (!address.empty()) window::open_help(dialog, address);
}

// The meaning of wparam depends on the message: a help context for kHelp, a control id for
// kCommand. False means the message was not dealt with here, as for OK and Cancel.
bool common_message(window::Dialog* dialog, Form form, unsigned message, std::uintptr_t wparam) {
    const int id = static_cast<int>(wparam);
    if (message == window::kHelp) {
        show_help(dialog, form, id);
        return true;
    }
    if (message != window::kCommand) return false;
    if (id == kBrowse) {
        browse(dialog);
        return true;
    }
    if (id == look(form).help_id) {
        show_help(dialog, form, look(form).help_contents);
        return true;
    }
    return box_clicked(dialog, id);
}

// Centres the dialog over its parent, or over the screen when there is no parent or it lies wholly
// outside. The shift by open_count keeps dialogs opened one after another from covering each other
// exactly.
void place(window::Dialog* dialog, int open_count) {
    const window::Rect screen = window::screen_area(dialog);
    const window::Rect self = window::dialog_area(dialog);
    const auto parent = window::parent_area(dialog);
    const window::Rect over = parent && overlaps(*parent, screen) ? *parent : screen;
    // The left and top edges are held to the screen before the shift. On a 1920 by 1080 screen at
    // 0, 0, a 500 by 396 dialog without a parent gets 710, 342, and with open_count 2 it moves to
    // 732, 364.
    const int x = std::max(over.x + (over.width - self.width) / 2, screen.x);
    const int y = std::max(over.y + (over.height - self.height) / 2, screen.y);
    window::move_dialog(dialog, x + 20 + open_count, y + 20 + open_count);
}

}  // namespace dialog
