// The headless back end: dialogs live as plain records, a scripted user acts
// on them, and nothing is drawn.
#include "platform/window_headless.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace window {

struct ControlState {
    Control control;
    std::string text;
    bool on = false;
    bool read_only = false;
    int maximum = 100;
    int step = 10;
    int position = 0;
};

// Lives on run_modal's stack, so a Dialog pointer, and anything reached through it, is good only
// until run_modal returns.
struct Dialog {
    std::vector<ControlState> controls;
    std::string title;
    Procedure procedure = nullptr;
    std::intptr_t data = 0;
    std::uint32_t number = 0;
    Rect area{};
    bool ended = false;
    std::intptr_t result = 0;
    std::vector<headless::Warning> warnings;
};

namespace {

std::deque<headless::User>& users() {
    static std::deque<headless::User> pending;
    return pending;
}

// Shared by the whole process and not rewound by headless::reset, so a test should compare against
// dialog_number rather than expect a fixed number.
std::uint32_t next_number = 1;

// Id 0 matches nothing, so controls that carry it cannot be addressed, and among duplicate ids the
// first wins. The pointer leads into the controls vector, which run_modal fills before the first
// message and which does not grow afterwards.
ControlState* find(Dialog* dialog, int id) {
    auto it = std::ranges::find_if(
        dialog->controls, [id](const ControlState& c) { return id != 0 && c.control.id == id; });
    return it == dialog->controls.end() ? nullptr : &*it;
}

// Casts const away just to share the search above; the result is const again, so callers cannot
// change the control.
const ControlState* find(const Dialog* dialog, int id) {
    return find(const_cast<Dialog*>(dialog), id);
}

}  // namespace

ShowError run_modal(const Template& dialog_template, void* /*parent*/, Procedure procedure,
                    std::intptr_t param, std::intptr_t* result) {
    // Refused before anything happens: no number is used up, no scripted user is taken and *result
    // is left alone.
    if (procedure == nullptr || result == nullptr) return ShowError::kBadTemplate;
    Dialog dialog;
    for (const Control& control : dialog_template.controls) {
        dialog.controls.push_back({control, control.text != nullptr ? control.text : ""});
    }
    dialog.title = dialog_template.title;
    dialog.procedure = procedure;
    dialog.number = next_number++;
    dialog.area = {0, 0, dialog_template.width, dialog_template.height};
    // Runs before a user is taken. If the procedure ends the dialog here, the queued user stays in
    // line for the next dialog.
    procedure(&dialog, kInit, 0, param);
    if (!dialog.ended) {
        headless::User user;
        if (!users().empty()) {
            // Moved out and popped before it runs, so a user that opens a nested dialog leaves the
            // front of the queue to that dialog instead of being run again.
            user = std::move(users().front());
            users().pop_front();
        }
        // With no user queued this is an empty function, and calling one would throw.
        if (user) user(&dialog);
    }
    // A procedure that does not call end_dialog even on cancel makes *result -1.
    if (!dialog.ended) procedure(&dialog, kCommand, kIdCancel, 0);
    *result = dialog.ended ? dialog.result : -1;
    return ShowError::kNone;
}

// Only records the outcome. The scripted user carries on to its own end, and a later call
// overwrites the result.
void end_dialog(Dialog* dialog, std::intptr_t result) {
    dialog->ended = true;
    dialog->result = result;
}

std::intptr_t send_message(Dialog* dialog, unsigned message, std::uintptr_t wparam,
                           std::intptr_t lparam) {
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
    const ControlState* c = find(dialog, id);
    return c != nullptr ? c->text : std::string();
}

void set_item_text(Dialog* dialog, int id, std::string_view text) {
    if (ControlState* c = find(dialog, id)) c->text = text;
}

bool checked(const Dialog* dialog, int id) {
    const ControlState* c = find(dialog, id);
    return c != nullptr && c->on;
}

void set_checked(Dialog* dialog, int id, bool on) {
    ControlState* c = find(dialog, id);
    if (c == nullptr) return;
    // Clears the whole group, the chosen button included, before line-up with the new state below.
    // Switching a radio off skips this and can leave its group with none on.
    if (on && c->control.kind == ControlKind::kRadio) {
        for (ControlState& other : dialog->controls) {
            if (other.control.kind == ControlKind::kRadio &&
                other.control.group == c->control.group)
                other.on = false;
        }
    }
    c->on = on;
}

void set_read_only(Dialog* dialog, int id, bool read_only) {
    if (ControlState* c = find(dialog, id)) c->read_only = read_only;
}

void set_title(Dialog* dialog, std::string_view title) {
    dialog->title = title;
}

void set_progress_range(Dialog* dialog, int id, int maximum, int step) {
    if (ControlState* c = find(dialog, id)) {
        c->maximum = maximum;
        c->step = step;
        c->position = 0;
    }
}

void step_progress(Dialog* dialog, int id) {
    // The last step is cut at the maximum: with maximum 50 and step 20 the position goes 20, 40,
    // 50 and stays there.
    if (ControlState* c = find(dialog, id))
        c->position = std::min(c->position + c->step, c->maximum);
}

Rect screen_area(const Dialog* /*dialog*/) {
    return headless::world().screen;
}
std::optional<Rect> parent_area(const Dialog* /*dialog*/) {
    return headless::world().parent;
}
Rect dialog_area(const Dialog* dialog) {
    return dialog->area;
}

void move_dialog(Dialog* dialog, int x, int y) {
    dialog->area.x = x;
    dialog->area.y = y;
}

void warning_box(Dialog* dialog, std::string_view title, std::string_view text) {
    dialog->warnings.push_back({std::string(title), std::string(text)});
}

std::optional<std::string> pick_file(Dialog* /*dialog*/, const FileRequest& request) {
    headless::world().file_requests.push_back(request);
    // Takes the answer away as it is given, so each answer serves one request; the next gets
    // nullopt unless the test sets another.
    return std::exchange(headless::world().file_answer, std::nullopt);
}

void open_help(Dialog* /*dialog*/, std::string_view address) {
    headless::world().help_opened.emplace_back(address);
}

namespace headless {

void push_user(User user) {
    users().push_back(std::move(user));
}

// The control's state changes before the procedure hears of the click, so a handler that reads it
// sees the new state. True means the control exists, whatever the procedure returned.
bool click(Dialog* dialog, int id) {
    ControlState* c = find(dialog, id);
    if (c == nullptr) return false;
    if (c->control.kind == ControlKind::kCheck) c->on = !c->on;
    if (c->control.kind == ControlKind::kRadio) set_checked(dialog, id, true);
    dialog->procedure(dialog, kCommand, static_cast<std::uintptr_t>(id), 0);
    return true;
}

// Stores the text without sending the procedure a message.
bool type(Dialog* dialog, int id, std::string_view text) {
    ControlState* c = find(dialog, id);
    if (c == nullptr || c->read_only) return false;
    c->text = text;
    return true;
}

void press_help(Dialog* dialog, int id) {
    dialog->procedure(dialog, kHelp, static_cast<std::uintptr_t>(id), 0);
}

bool read_only(const Dialog* dialog, int id) {
    const ControlState* c = find(dialog, id);
    return c != nullptr && c->read_only;
}

std::string title(const Dialog* dialog) {
    return dialog->title;
}
bool ended(const Dialog* dialog) {
    return dialog->ended;
}

int progress_position(const Dialog* dialog, int id) {
    const ControlState* c = find(dialog, id);
    return c != nullptr ? c->position : 0;
}

const std::vector<Warning>& warnings(const Dialog* dialog) {
    return dialog->warnings;
}

World& world() {
    static World state;
    return state;
}

void reset() {
    // Restores the default screen and drops the parent, the pending answer and the recorded
    // requests.
    world() = World{};
    users().clear();
}

}  // namespace headless

}  // namespace window
