// The headless dialog back end's controls for tests: a scripted user acts on
// each dialog while it is open, and everything the dialog showed (warnings,
// help, file requests) is kept for the test to read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace window::headless {

// The user of the next dialog run_modal shows, first in first out. It runs
// after kInit; when it leaves the dialog open, the dialog is closed as by the
// window's close box (kCommand kIdCancel).
using User = std::function<void(Dialog*)>;
void push_user(User user);

// User actions, as a person would do them: false when the control is missing,
// or (typing) read-only.
bool click(Dialog* dialog, int id);
bool type(Dialog* dialog, int id, std::string_view text);
void press_help(Dialog* dialog, int id);

bool read_only(const Dialog* dialog, int id);
std::string title(const Dialog* dialog);
bool ended(const Dialog* dialog);
int progress_position(const Dialog* dialog, int id);

struct Warning {
    std::string title;
    std::string text;
};
const std::vector<Warning>& warnings(const Dialog* dialog);

// Process-wide: the screen and parent area new dialogs see, the answer the
// next file request gets, and what was asked and opened.
struct World {
    Rect screen{0, 0, 1024, 768};
    std::optional<Rect> parent;
    std::optional<std::string> file_answer;
    std::vector<FileRequest> file_requests;
    std::vector<std::string> help_opened;
};
World& world();
// Back to a fresh world with no pending users.
void reset();

}  // namespace window::headless
