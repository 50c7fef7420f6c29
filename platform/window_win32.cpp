// The Win32 back end. A dialog is a modal dialog box (DialogBoxIndirectParamW
// over an empty in-memory template) whose controls are made from the
// toolkit-neutral template at WM_INITDIALOG, at its pixel places and with its
// control IDs and title, so the one template of each dialog serves every back
// end. Radio buttons are plain ones this back end checks itself, so a group
// can be left with none checked. Texts are UTF-8 here and wide at the calls.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32_text.h"
#include "platform/window.h"

namespace window {

// The Control is a copy, but its text still points into the caller's template.
struct Item {
    Control control;
    HWND handle;
};

// Lives on the stack of run_modal, and the window keeps its address in DWLP_USER.
// DialogBoxIndirectParamW returns only after the window is gone, so the pointer holds for every
// message.
struct Dialog {
    HWND window = nullptr;
    HWND parent = nullptr;
    // Borrowed from the caller of run_modal, who keeps the template alive during the call.
    const Template* layout = nullptr;
    std::vector<Item> items;
    Procedure procedure = nullptr;
    std::intptr_t param = 0;
    std::intptr_t data = 0;
    std::uint32_t number = 0;
    int quiet = 0;  // >0 while code changes controls: no commands then
};

namespace {

std::uint32_t next_number = 1;

using platform::win32::narrow;
using platform::win32::wide;

// The pointer leads into the items vector. It stays valid because items are added only in
// make_controls, before the procedure first runs.
const Item* find(const Dialog* dialog, int id) {
    if (dialog == nullptr || id == 0) return nullptr;
    auto it =
        std::ranges::find_if(dialog->items, [id](const Item& i) { return i.control.id == id; });
    return it == dialog->items.end() ? nullptr : &*it;
}

// A counter, so scopes can nest. Windows sends a control's notifications to dialog_procedure
// before the changing call returns, and there a count above 0 turns them away.
struct Quiet {
    explicit Quiet(Dialog* d) : dialog(d) { ++dialog->quiet; }
    ~Quiet() { --dialog->quiet; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
    Dialog* dialog;
};

// The window class and extra style for one kind of control. The table below must keep the order of
// ControlKind, since make_controls indexes it without a check: kRadio is 6 and takes the seventh
// row. A new kind needs its row at the same place.
struct ClassAndStyle {
    const wchar_t* window_class;
    DWORD style;
};

// Indexed by ControlKind.
const ClassAndStyle kControls[] = {
    {L"STATIC", SS_LEFT},
    {L"BUTTON", BS_GROUPBOX},
    {L"EDIT", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    {L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP},
    {L"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP},
    {L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP},
    {L"BUTTON", BS_RADIOBUTTON | WS_TABSTOP},
    {PROGRESS_CLASSW, 0},
    {L"STATIC", SS_CENTER},
};

// Tab moves through the controls in the order they are created, so the template's order is also
// the keyboard order.
void make_controls(Dialog& dialog) {
    // A stock object, so it is not deleted. Without WM_SETFONT the controls would draw in the old
    // system font.
    const HFONT font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    for (const Control& c : dialog.layout->controls) {
        const ClassAndStyle& how = kControls[static_cast<int>(c.kind)];
        const std::wstring text = wide(c.text != nullptr ? c.text : "");
        // For a child window the menu argument carries the control ID, which comes back in the low
        // word of WM_COMMAND.
        HWND handle = ::CreateWindowExW(
            0, how.window_class, text.c_str(), WS_CHILD | WS_VISIBLE | how.style, c.x, c.y, c.width,
            c.height, dialog.window, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(c.id)),
            nullptr, nullptr);
        ::SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        dialog.items.push_back({c, handle});
    }
}

// The dialog's client area takes the template's size, centred on the screen.
void place(Dialog& dialog) {
    // Windows sizes a window by its outside, so the client size is grown by frame and caption.
    // With a 3 pixel frame and a 23 pixel caption, 300 by 200 becomes {-3, -26, 303, 203}: 306
    // wide and 229 high. On a 1024 by 768 screen that goes to 359, 269.
    RECT outer{0, 0, dialog.layout->width, dialog.layout->height};
    const auto style = static_cast<DWORD>(::GetWindowLongW(dialog.window, GWL_STYLE));
    ::AdjustWindowRectEx(&outer, style, FALSE, 0);
    const Rect screen = screen_area(&dialog);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    ::SetWindowPos(dialog.window, nullptr, screen.x + (screen.width - width) / 2,
                   screen.y + (screen.height - height) / 2, width, height, SWP_NOZORDER);
}

// A click on a radio button checks it and clears the rest of its group.
void check_in_group(Dialog& dialog, const Item& chosen) {
    Quiet quiet(&dialog);
    // One pass sets the chosen button and clears the others. Buttons are told apart by address, so
    // chosen must be an element of dialog.items, as what find returns is.
    for (const Item& item : dialog.items) {
        if (item.control.kind != ControlKind::kRadio ||
            item.control.group != chosen.control.group) {
            continue;
        }
        ::SendMessageW(item.handle, BM_SETCHECK, &item == &chosen ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

// Translates window messages into the neutral ones. The return value tells Windows only whether
// the message was handled.
INT_PTR CALLBACK dialog_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        // The address run_modal passed as the creation parameter. It is stored first, so messages
        // sent while the controls are being made already find their dialog.
        auto* dialog = reinterpret_cast<Dialog*>(lparam);
        ::SetWindowLongPtrW(window, DWLP_USER, lparam);
        dialog->window = window;
        ::SetWindowTextW(window, wide(dialog->layout->title).c_str());
        {
            // The scope closes before kInit, so only the making of the controls is quiet.
            Quiet quiet(dialog);
            make_controls(*dialog);
        }
        // Before kInit, so a procedure that reads dialog_area sees the final size and one that
        // calls move_dialog is not overruled.
        place(*dialog);
        dialog->procedure(dialog, kInit, 0, dialog->param);
        return TRUE;
    }
    auto* dialog = reinterpret_cast<Dialog*>(::GetWindowLongPtrW(window, DWLP_USER));
    // Windows sends a few messages before WM_INITDIALOG, when DWLP_USER is still 0.
    if (dialog == nullptr) return FALSE;
    if (message == WM_COMMAND) {
        const int id = LOWORD(wparam);
        const int code = HIWORD(wparam);
        // Edit fields report changes and focus through WM_COMMAND too, with other codes; only
        // clicks pass.
        if (code != BN_CLICKED || dialog->quiet != 0) return FALSE;
        const Item* item = find(dialog, id);
        // The radio style in use does not check itself, so the group is updated first and the
        // procedure already sees the new choice.
        if (item != nullptr && item->control.kind == ControlKind::kRadio) {
            check_in_group(*dialog, *item);
        }
        // Enter and Escape arrive as IDs 1 and 2 even when the dialog has no such button, so these
        // two pass without a matching control.
        if (item != nullptr || id == kIdOk || id == kIdCancel) {
            dialog->procedure(dialog, kCommand, static_cast<std::uintptr_t>(id), 0);
        }
        return TRUE;
    }
    if (message == WM_CLOSE) {
        // The window closes only if the procedure calls end_dialog.
        dialog->procedure(dialog, kCommand, kIdCancel, 0);
        return TRUE;
    }
    if (message == WM_HELP) {
        const auto* help = reinterpret_cast<const HELPINFO*>(lparam);
        dialog->procedure(dialog, kHelp, static_cast<std::uintptr_t>(help->iCtrlId), 0);
        return TRUE;
    }
    // The procedure's answer goes into DWLP_MSGRESULT, because a dialog procedure's own return
    // value would not reach the sender.
    if (message >= kApp) {
        ::SetWindowLongPtrW(window, DWLP_MSGRESULT,
                            dialog->procedure(dialog, message, wparam, lparam));
        return TRUE;
    }
    return FALSE;
}

// An empty dialog template: a caption, a system menu, modal frame, no controls.
struct alignas(DWORD) EmptyTemplate {
    // Windows reads the template as one packed run: the 18 byte head, then three words, 24 bytes
    // in all. A zero word each means no menu, the standard dialog class and an empty title. The
    // order is fixed, and the start must lie on a DWORD boundary.
    DLGTEMPLATE head;
    WORD menu = 0;
    WORD window_class = 0;
    WORD title = 0;
};

}  // namespace

ShowError run_modal(const Template& dialog_template, void* parent, Procedure procedure,
                    std::intptr_t param, std::intptr_t* result) {
    if (procedure == nullptr || result == nullptr) return ShowError::kBadTemplate;
    // Registers the progress bar's window class, once per process, before any dialog creates such
    // a control.
    static const bool controls_ready = [] {
        INITCOMMONCONTROLSEX wanted{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
        return ::InitCommonControlsEx(&wanted) != FALSE;
    }();
    (void)controls_ready;
    Dialog dialog;
    dialog.layout = &dialog_template;
    dialog.procedure = procedure;
    dialog.param = param;
    dialog.number = next_number++;
    HWND owner = static_cast<HWND>(parent);
    // DialogBoxIndirectParamW returns 0 for an invalid owner, which would read as a dialog that
    // ended with result 0. A handle that is not a window is therefore dropped, and the dialog
    // opens without an owner.
    dialog.parent = owner != nullptr && ::IsWindow(owner) ? owner : nullptr;
    // Zeroed, so the head's control count is 0 and Windows creates none of its own.
    EmptyTemplate empty{};
    empty.head.style = DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    // Runs its own message loop and returns the value given to end_dialog, or -1 when the dialog
    // could not be made. Windows reads on past head into the three words behind it.
    const INT_PTR shown =
        ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), &empty.head, dialog.parent,
                                  dialog_procedure, reinterpret_cast<LPARAM>(&dialog));
    if (shown == -1) return ShowError::kNoDisplay;
    *result = shown;
    return ShowError::kNone;
}

// Only marks the dialog as finished. Windows takes it down after dialog_procedure returns, so the
// rest of the procedure can still use it.
void end_dialog(Dialog* dialog, std::intptr_t result) {
    ::EndDialog(dialog->window, result);
}

std::intptr_t send_message(Dialog* dialog, unsigned message, std::uintptr_t wparam,
                           std::intptr_t lparam) {
    // A direct call, not a window message, so quiet does not hold it back.
    return dialog->procedure(dialog, message, wparam, lparam);
}

void set_user_data(Dialog* dialog, std::intptr_t data) {
    dialog->data = data;
}

std::intptr_t user_data(const Dialog* dialog) {
    return dialog->data;
}

std::uint32_t dialog_number(const Dialog* dialog) {
    return dialog->number;
}

std::string item_text(const Dialog* dialog, int id) {
    const Item* item = find(dialog, id);
    if (item == nullptr) return {};
    // The reported length leaves out the terminator, hence the extra unit, and may be larger than
    // the real one. The text is therefore cut to what was copied: "abc" takes a buffer of 4 and
    // ends with 3.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(item->handle)) + 1, L'\0');
    const int length = ::GetWindowTextW(item->handle, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(length, 0)));
    return narrow(text);
}

void set_item_text(Dialog* dialog, int id, std::string_view text) {
    if (const Item* item = find(dialog, id)) {
        Quiet quiet(dialog);
        ::SetWindowTextW(item->handle, wide(text).c_str());
    }
}

bool checked(const Dialog* dialog, int id) {
    const Item* item = find(dialog, id);
    return item != nullptr &&
           (item->control.kind == ControlKind::kCheck ||
            item->control.kind == ControlKind::kRadio) &&
           ::SendMessageW(item->handle, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void set_checked(Dialog* dialog, int id, bool on) {
    const Item* item = find(dialog, id);
    if (item == nullptr) return;
    // Only checking a radio concerns its group. Clearing one goes on below and touches that button
    // alone, which leaves the group with none checked.
    if (on && item->control.kind == ControlKind::kRadio) {
        check_in_group(*dialog, *item);
        return;
    }
    Quiet quiet(dialog);
    ::SendMessageW(item->handle, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void set_read_only(Dialog* dialog, int id, bool read_only) {
    const Item* item = find(dialog, id);
    if (item == nullptr || item->control.kind != ControlKind::kEdit) return;
    ::SendMessageW(item->handle, EM_SETREADONLY, read_only ? TRUE : FALSE, 0);
}

void set_title(Dialog* dialog, std::string_view title) {
    ::SetWindowTextW(dialog->window, wide(title).c_str());
}

void set_progress_range(Dialog* dialog, int id, int maximum, int step) {
    const Item* item = find(dialog, id);
    if (item == nullptr || item->control.kind != ControlKind::kProgress) return;
    ::SendMessageW(item->handle, PBM_SETRANGE32, 0, maximum);
    ::SendMessageW(item->handle, PBM_SETSTEP, static_cast<WPARAM>(step), 0);
    ::SendMessageW(item->handle, PBM_SETPOS, 0, 0);
}

void step_progress(Dialog* dialog, int id) {
    const Item* item = find(dialog, id);
    if (item != nullptr && item->control.kind == ControlKind::kProgress) {
        ::SendMessageW(item->handle, PBM_STEPIT, 0, 0);
    }
}

Rect screen_area(const Dialog* /*dialog*/) {
    RECT area{};
    // The work area is the primary monitor without the taskbar. If it cannot be read, a 1024 by
    // 768 screen is assumed.
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return {0, 0, 1024, 768};
    return {area.left, area.top, area.right - area.left, area.bottom - area.top};
}

std::optional<Rect> parent_area(const Dialog* dialog) {
    RECT area{};
    // The parent was a window when run_modal checked it but may have closed since; the failed call
    // then also gives nullopt.
    if (dialog->parent == nullptr || !::GetWindowRect(dialog->parent, &area)) return std::nullopt;
    return Rect{area.left, area.top, area.right - area.left, area.bottom - area.top};
}

Rect dialog_area(const Dialog* dialog) {
    RECT area{};
    ::GetWindowRect(dialog->window, &area);
    // Right and bottom lie just outside the window, so plain differences give the size: {100, 50,
    // 400, 250} is 300 by 200.
    return {area.left, area.top, area.right - area.left, area.bottom - area.top};
}

void move_dialog(Dialog* dialog, int x, int y) {
    ::SetWindowPos(dialog->window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void warning_box(Dialog* dialog, std::string_view title, std::string_view text) {
    ::MessageBoxW(dialog->window, wide(text).c_str(), wide(title).c_str(), MB_OK | MB_ICONWARNING);
}

std::optional<std::string> pick_file(Dialog* dialog, const FileRequest& request) {
    // The filter: display name, NUL, pattern, NUL, NUL.
    std::wstring filter = wide(request.filter_name);
    filter += L'\0';
    filter += wide(request.filter_match);
    // The second closing NUL is the terminator that c_str supplies.
    filter += L'\0';
    std::wstring file(MAX_PATH, L'\0');
    const std::wstring proposed = wide(request.file_name);
    // At most 259 of the 260 units are filled, so the buffer handed to the dialog always ends in a
    // NUL. A longer proposed name is cut.
    std::copy_n(proposed.begin(), std::min<std::size_t>(proposed.size(), MAX_PATH - 1),
                file.begin());
    const std::wstring folder = wide(request.folder);
    const std::wstring title = wide(request.title);
    OPENFILENAMEW ask{};
    ask.lStructSize = sizeof ask;
    ask.hwndOwner = dialog->window;
    ask.lpstrFilter = filter.c_str();
    ask.lpstrFile = file.data();
    ask.nMaxFile = MAX_PATH;
    // Null lets Windows choose the start folder.
    ask.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ask.lpstrTitle = title.c_str();
    ask.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // False for a cancelled dialog and for a failed one alike; both become nullopt.
    if (!::GetOpenFileNameW(&ask)) return std::nullopt;
    // The buffer still has its full 260 units; without the cut the trailing NULs would become part
    // of the returned path.
    file.resize(std::wcslen(file.c_str()));
    return narrow(file);
}

// WinHelp is gone from Windows: help is the HTML page, in the default browser.
void open_help(Dialog* dialog, std::string_view address) {
    ::ShellExecuteW(dialog->window, L"open", wide(address).c_str(), nullptr, nullptr,
                    SW_SHOWNORMAL);
}

}  // namespace window
