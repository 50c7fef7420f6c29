// Modal dialogs, toolkit-neutral: a dialog is a template of controls and a
// dialog procedure that receives messages and works on the controls by ID. One
// back end is linked in: window_gtk.cpp (GTK 3) for the libraries,
// window_headless.cpp for tests (driven through window_headless.h).
//
// Conventions:
//  1. Messages keep the numbers dialog procedures know from Windows: kInit once
//     before the dialog shows (lparam: the value given to run_modal), kCommand
//     when a button or check box is clicked or the dialog is closed (wparam:
//     the control ID; closing the window sends kIdCancel), kHelp for context
//     help on a control (wparam: its ID), and kApp and above for the caller's own.
//  2. A procedure returns non-zero when it handled the message.
//  3. Radio buttons of one group (same group number) exclude each other;
//     clearing the checked one leaves the group with none checked.
//  4. Calls naming a control that the dialog lacks do nothing (or give "" and false).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace window {

struct Dialog;  // opaque, owned by the back end while run_modal runs

using Procedure = std::intptr_t (*)(Dialog* dialog, unsigned message, std::uintptr_t wparam,
                                    std::intptr_t lparam);

inline constexpr unsigned kHelp = 0x0053;
inline constexpr unsigned kInit = 0x0110;
inline constexpr unsigned kCommand = 0x0111;
inline constexpr unsigned kApp = 0x0400;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

enum class ControlKind {
    kLabel,
    kFrame,
    kEdit,
    kButton,
    kDefaultButton,
    kCheck,
    kRadio,
    kProgress,
    kCentredLabel
};

struct Control {
    ControlKind kind;
    int id;  // 0 for labels and frames
    const char* text;
    int x, y, width, height;  // pixels, relative to the dialog's client area
    int group = 0;            // radio buttons: the group they exclude within
};

struct Template {
    int id;
    const char* title;
    int width, height;
    std::span<const Control> controls;
};

struct Rect {
    int x, y, width, height;
};

// Why run_modal could not show a dialog.
enum class ShowError { kNone, kNoDisplay, kBadTemplate };

// Shows the dialog modally over parent (opaque, may be null) and returns after
// end_dialog, with its result in *result.
ShowError run_modal(const Template& dialog_template, void* parent, Procedure procedure,
                    std::intptr_t param, std::intptr_t* result);
void end_dialog(Dialog* dialog, std::intptr_t result);

// Delivers message to the dialog's procedure now, as a caller's own message.
std::intptr_t send_message(Dialog* dialog, unsigned message, std::uintptr_t wparam,
                           std::intptr_t lparam);

// The value a procedure keeps with its dialog (0 until set).
void set_user_data(Dialog* dialog, std::intptr_t data);
std::intptr_t user_data(const Dialog* dialog);
// A number naming the dialog, for records that keep it in 32 bits.
std::uint32_t dialog_number(const Dialog* dialog);

std::string item_text(const Dialog* dialog, int id);
void set_item_text(Dialog* dialog, int id, std::string_view text);
bool checked(const Dialog* dialog, int id);
void set_checked(Dialog* dialog, int id, bool on);
void set_read_only(Dialog* dialog, int id, bool read_only);
void set_title(Dialog* dialog, std::string_view title);

// Progress bars: a range from 0 to maximum, a step, and a position.
void set_progress_range(Dialog* dialog, int id, int maximum, int step);
void step_progress(Dialog* dialog, int id);

// Placement: the screen, the parent's area when it is known, the dialog's
// outer size, and a move of its top left corner.
Rect screen_area(const Dialog* dialog);
std::optional<Rect> parent_area(const Dialog* dialog);
Rect dialog_area(const Dialog* dialog);
void move_dialog(Dialog* dialog, int x, int y);

// A modal warning box with an OK button.
void warning_box(Dialog* dialog, std::string_view title, std::string_view text);

struct FileRequest {
    std::string title;
    std::string filter_name;   // shown to the user
    std::string filter_match;  // file name matched without regard to case
    std::string folder;        // start folder, empty for the default
    std::string file_name;     // proposed name, may be empty
};
// Asks for an existing file; nullopt when the user cancels.
std::optional<std::string> pick_file(Dialog* dialog, const FileRequest& request);

// Opens a help page (a file:// address with an optional #section) in the
// desktop's viewer.
void open_help(Dialog* dialog, std::string_view address);

}  // namespace window
