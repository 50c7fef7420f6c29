// The GTK 3 back end. GTK is initialised on the first dialog; where no display
// can be opened run_modal answers kNoDisplay and nothing else is touched, so
// the libraries load and work without one. Each control's widget is named by
// its ID (tests find widgets that way). Dialogs run a nested main loop on the
// calling thread, which must be the one that uses GTK.
//
// GTK radio groups always keep one button active, so every group has a hidden
// extra button that is active when none of the shown ones is.
#include <gtk/gtk.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/window.h"

namespace window {

// Signal handlers hold a raw pointer to their Item, so each one lives behind a unique_ptr and
// keeps its address while the vector of items grows.
struct Item {
    Dialog* dialog;
    Control control;
    GtkWidget* widget;
    GtkWidget* group_none = nullptr;  // radio buttons: the group's hidden button
    // Only progress bars use these three. The starting range of 100 and step of 10 are also the
    // defaults of a Win32 progress bar.
    int maximum = 100;
    int step = 10;
    int position = 0;
};

// Lives on the stack of run_modal. Items and the window's signals keep its address, so it must not
// be copied or moved once build has run.
struct Dialog {
    GtkWidget* window = nullptr;
    std::vector<std::unique_ptr<Item>> items;
    Procedure procedure = nullptr;
    std::vector<GtkWidget*> group_none;  // referenced until the dialog goes
    std::intptr_t data = 0;
    std::uint32_t number = 0;
    // Null except while the main loop runs, which is how end_dialog tells whether there is a loop
    // to quit.
    GMainLoop* loop = nullptr;
    bool ended = false;
    std::intptr_t result = 0;
    int quiet = 0;  // >0 while code changes controls: no commands then
    // Our own record, not read back from the window manager: the template's size at 0,0 until
    // move_dialog changes the corner.
    Rect area{};
};

namespace {

std::uint32_t next_number = 1;

// The answer is computed once and kept, so a first failure stands for the life of the process even
// if a display appears later. gtk_init_check reports failure, where gtk_init would end the
// program.
bool gtk_ready() {
    static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
    return ready;
}

// ID 0 is shared by labels and frames, so it names no single control and finds nothing. With
// duplicate IDs the first control in template order wins.
Item* find(const Dialog* dialog, int id) {
    if (id == 0) return nullptr;
    auto it = std::ranges::find_if(dialog->items,
                                   [id](const auto& item) { return item->control.id == id; });
    return it == dialog->items.end() ? nullptr : it->get();
}

// GTK emits "toggled" inside the call that changes a button, so code changes look like user clicks
// unless a Quiet is alive. It is a counter rather than a flag so that scopes can nest: 1, 2, back
// to 1, and commands resume only at 0.
struct Quiet {
    explicit Quiet(Dialog* d) : dialog(d) { ++dialog->quiet; }
    ~Quiet() { --dialog->quiet; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
    Dialog* dialog;
};

// The one way from a control's signal to the procedure. Besides code changes it drops signals that
// arrive after end_dialog, when the caller already has its result.
void command(Item* item) {
    Dialog* dialog = item->dialog;
    if (dialog->quiet == 0 && !dialog->ended) {
        dialog->procedure(dialog, kCommand, static_cast<std::uintptr_t>(item->control.id), 0);
    }
}

void on_clicked(GtkButton*, gpointer data) {
    command(static_cast<Item*>(data));
}
void on_toggled(GtkToggleButton*, gpointer data) {
    command(static_cast<Item*>(data));
}

void on_radio_toggled(GtkToggleButton* button, gpointer data) {
    // Moving a group's choice emits "toggled" twice, for the button going off and for the one
    // coming on. Only the second counts, so choosing B while A is checked gives a single kCommand,
    // for B.
    if (gtk_toggle_button_get_active(button) != FALSE) command(static_cast<Item*>(data));
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* dialog = static_cast<Dialog*>(data);
    if (!dialog->ended) dialog->procedure(dialog, kCommand, kIdCancel, 0);
    // TRUE stops GTK from destroying the window itself. The procedure decides whether to call
    // end_dialog; if it does not, the dialog stays open.
    return TRUE;
}

// Escape cancels, as the close box does; F1 asks for help on the focused control.
gboolean on_key(GtkWidget* window, GdkEventKey* event, gpointer data) {
    auto* dialog = static_cast<Dialog*>(data);
    if (event->keyval == GDK_KEY_Escape) {
        if (!dialog->ended) dialog->procedure(dialog, kCommand, kIdCancel, 0);
        return TRUE;
    }
    // FALSE hands other keys on to GTK, so typing, Tab and Enter keep working.
    if (event->keyval != GDK_KEY_F1) return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    auto it = std::ranges::find_if(dialog->items,
                                   [focus](const auto& item) { return item->widget == focus; });
    // With no focus, or focus on a widget that is not one of the items, help is asked for with ID
    // 0.
    const int id = it != dialog->items.end() ? (*it)->control.id : 0;
    dialog->procedure(dialog, kHelp, static_cast<std::uintptr_t>(id), 0);
    return TRUE;
}

// Makes the widget for one control and connects its signal to the item's address, so the item must
// already be at its final place. groups maps group numbers to hidden buttons and is needed only
// while build runs.
GtkWidget* make_widget(Item& item, std::vector<std::pair<int, GtkWidget*>>& groups) {
    Dialog& dialog = *item.dialog;
    const Control& c = item.control;
    const char* text = c.text != nullptr ? c.text : "";
    switch (c.kind) {
        case ControlKind::kLabel:
        case ControlKind::kCentredLabel: {
            GtkWidget* label = gtk_label_new(text);
            // GTK centres label text by default, so a plain label has to be moved to the left edge
            // explicitly.
            gtk_label_set_xalign(GTK_LABEL(label), c.kind == ControlKind::kLabel ? 0.0F : 0.5F);
            return label;
        }
        case ControlKind::kFrame:
            return gtk_frame_new(text);
        case ControlKind::kEdit: {
            GtkWidget* entry = gtk_entry_new();
            // Lets Enter in the field press the window's default button, which build sets.
            gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
            return entry;
        }
        case ControlKind::kButton:
        case ControlKind::kDefaultButton: {
            GtkWidget* button = gtk_button_new_with_label(text);
            g_signal_connect(button, "clicked", G_CALLBACK(on_clicked), &item);
            return button;
        }
        case ControlKind::kCheck: {
            GtkWidget* check = gtk_check_button_new_with_label(text);
            g_signal_connect(check, "toggled", G_CALLBACK(on_toggled), &item);
            return check;
        }
        case ControlKind::kRadio: {
            auto group = std::ranges::find(groups, c.group, &std::pair<int, GtkWidget*>::first);
            // The first radio of a group creates the hidden button: radios in groups 1, 1 and 2
            // make two of them. As the first member it starts active, so the shown radios, which
            // join after it, all start unchecked.
            if (group == groups.end()) {
                groups.emplace_back(c.group, gtk_radio_button_new(nullptr));
                // The hidden button is never put into a container, so nobody would own its
                // floating reference. Sinking it makes it ours, and run_modal gives it back.
                dialog.group_none.push_back(GTK_WIDGET(g_object_ref_sink(groups.back().second)));
                group = std::prev(groups.end());
            }
            item.group_none = group->second;
            GtkWidget* radio =
                gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(group->second), text);
            g_signal_connect(radio, "toggled", G_CALLBACK(on_radio_toggled), &item);
            return radio;
        }
        case ControlKind::kProgress:
            return gtk_progress_bar_new();
    }
    return gtk_label_new(text);
}

// Creates the window and its controls without showing them, so the procedure can still fill them
// in during kInit.
void build(Dialog& dialog, const Template& t) {
    dialog.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(dialog.window);
    gtk_window_set_title(window, t.title);
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_default_size(window, t.width, t.height);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    // A fixed container puts children at given pixels, which is what the template's coordinates
    // need.
    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, t.width, t.height);
    gtk_container_add(GTK_CONTAINER(dialog.window), fixed);
    std::vector<std::pair<int, GtkWidget*>> groups;
    // Ends when build returns, before run_modal sends kInit.
    Quiet quiet(&dialog);
    for (const Control& control : t.controls) {
        auto item = std::make_unique<Item>(Item{&dialog, control, nullptr});
        item->widget = make_widget(*item, groups);
        if (control.id != 0) gtk_widget_set_name(item->widget, std::to_string(control.id).c_str());
        gtk_widget_set_size_request(item->widget, control.width, control.height);
        gtk_fixed_put(GTK_FIXED(fixed), item->widget, control.x, control.y);
        // GTK accepts a widget as the window's default only after it has been marked as able to be
        // one, hence the order of the two calls.
        if (control.kind == ControlKind::kDefaultButton) {
            gtk_widget_set_can_default(item->widget, TRUE);
            gtk_window_set_default(window, item->widget);
        }
        // Moves only the pointer; the Item the signals refer to stays where it is.
        dialog.items.push_back(std::move(item));
    }
    g_signal_connect(dialog.window, "delete-event", G_CALLBACK(on_delete), &dialog);
    g_signal_connect(dialog.window, "key-press-event", G_CALLBACK(on_key), &dialog);
    dialog.area = {0, 0, t.width, t.height};
}

// Position 30 of 120 shows as 0.25; the cast matters, since integer division would give 0. A
// maximum of 0 or less shows an empty bar, and the clamp keeps the value in the range GTK accepts.
void show_progress(Item& item) {
    const double fraction =
        item.maximum > 0 ? static_cast<double>(item.position) / item.maximum : 0.0;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(item.widget), std::clamp(fraction, 0.0, 1.0));
}

// Compares the whole name, without wildcards, and folds case for ASCII letters only: "Data.DB"
// matches "data.db".
gboolean name_matches(const GtkFileFilterInfo* info, gpointer data) {
    return info->display_name != nullptr &&
                   g_ascii_strcasecmp(info->display_name, static_cast<const char*>(data)) == 0
               ? TRUE
               : FALSE;
}

}  // namespace

ShowError run_modal(const Template& dialog_template, void* /*parent*/, Procedure procedure,
                    std::intptr_t param, std::intptr_t* result) {
    // Checked before GTK is touched, so a missing procedure or result is reported as kBadTemplate
    // even where there is no display.
    if (procedure == nullptr || result == nullptr) return ShowError::kBadTemplate;
    if (!gtk_ready()) return ShowError::kNoDisplay;
    Dialog dialog;
    dialog.procedure = procedure;
    dialog.number = next_number++;
    build(dialog, dialog_template);
    procedure(&dialog, kInit, 0, param);
    // A procedure may call end_dialog during kInit. The window is then never shown and no loop
    // starts; running one would wait for a quit that had already been asked for.
    if (!dialog.ended) {
        gtk_widget_show_all(dialog.window);
        dialog.loop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(dialog.loop);
        g_main_loop_unref(dialog.loop);
        dialog.loop = nullptr;
    }
    // Only end_dialog gets control this far, so ended is set and command ignores toggles that
    // tearing down the radio groups may emit.
    gtk_widget_destroy(dialog.window);
    // Hidden buttons are not children of the window, so destroying it does not reach them. The
    // unref drops the reference make_widget took.
    for (GtkWidget* none : dialog.group_none) {
        gtk_widget_destroy(none);
        g_object_unref(none);
    }
    *result = dialog.result;
    return ShowError::kNone;
}

// Only records the result and asks the loop to stop. The widgets live until run_modal resumes, so
// the procedure may go on using the dialog after this call. When called twice, the later result
// stands.
void end_dialog(Dialog* dialog, std::intptr_t result) {
    dialog->ended = true;
    dialog->result = result;
    if (dialog->loop != nullptr) g_main_loop_quit(dialog->loop);
}

std::intptr_t send_message(Dialog* dialog, unsigned message, std::uintptr_t wparam,
                           std::intptr_t lparam) {
    // Goes straight to the procedure, past the quiet and ended checks that hold back commands.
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
    if (GTK_IS_ENTRY(item->widget)) return gtk_entry_get_text(GTK_ENTRY(item->widget));
    if (GTK_IS_LABEL(item->widget)) return gtk_label_get_text(GTK_LABEL(item->widget));
    // Check boxes and radio buttons are GTK buttons too, so this returns their captions as well. A
    // progress bar matches none of the tests and gives "".
    if (GTK_IS_BUTTON(item->widget)) return gtk_button_get_label(GTK_BUTTON(item->widget));
    return {};
}

void set_item_text(Dialog* dialog, int id, std::string_view text) {
    Item* item = find(dialog, id);
    if (item == nullptr) return;
    // GTK wants a terminated string, which a string_view does not promise.
    const std::string value(text);
    if (GTK_IS_ENTRY(item->widget)) gtk_entry_set_text(GTK_ENTRY(item->widget), value.c_str());
    if (GTK_IS_LABEL(item->widget)) gtk_label_set_text(GTK_LABEL(item->widget), value.c_str());
    if (GTK_IS_BUTTON(item->widget)) gtk_button_set_label(GTK_BUTTON(item->widget), value.c_str());
}

bool checked(const Dialog* dialog, int id) {
    const Item* item = find(dialog, id);
    return item != nullptr && GTK_IS_TOGGLE_BUTTON(item->widget) &&
           gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(item->widget)) != FALSE;
}

void set_checked(Dialog* dialog, int id, bool on) {
    Item* item = find(dialog, id);
    if (item == nullptr || !GTK_IS_TOGGLE_BUTTON(item->widget)) return;
    Quiet quiet(dialog);
    // GTK ignores switching off the active radio of a group, so the hidden button is switched on
    // instead. That happens only when this radio is the checked one: with A checked, clearing B
    // must not clear A.
    if (!on && item->group_none != nullptr) {
        if (checked(dialog, id))
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(item->group_none), TRUE);
        return;
    }
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(item->widget), on ? TRUE : FALSE);
}

void set_read_only(Dialog* dialog, int id, bool read_only) {
    Item* item = find(dialog, id);
    if (item == nullptr || !GTK_IS_EDITABLE(item->widget)) return;
    gtk_editable_set_editable(GTK_EDITABLE(item->widget), read_only ? FALSE : TRUE);
    // A read-only field also leaves the Tab order and cannot be focused by a click.
    gtk_widget_set_can_focus(item->widget, read_only ? FALSE : TRUE);
}

void set_title(Dialog* dialog, std::string_view title) {
    gtk_window_set_title(GTK_WINDOW(dialog->window), std::string(title).c_str());
}

void set_progress_range(Dialog* dialog, int id, int maximum, int step) {
    Item* item = find(dialog, id);
    if (item == nullptr || !GTK_IS_PROGRESS_BAR(item->widget)) return;
    item->maximum = maximum;
    item->step = step;
    item->position = 0;
    show_progress(*item);
}

void step_progress(Dialog* dialog, int id) {
    Item* item = find(dialog, id);
    if (item == nullptr || !GTK_IS_PROGRESS_BAR(item->widget)) return;
    // Stops at the maximum: with a range of 100 and a step of 30 the positions are 30, 60, 90, 100
    // and then stay at 100.
    item->position = std::min(item->position + item->step, item->maximum);
    show_progress(*item);
}

Rect screen_area(const Dialog* /*dialog*/) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    // Some displays, such as those under Wayland, name no primary monitor; the first one stands
    // in. Without any monitor a 1024 by 768 screen is assumed, so callers can always compute a
    // position.
    if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return {0, 0, 1024, 768};
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return {area.x, area.y, area.width, area.height};
}

// The parent handed in is the installer's own (for unixODBC a pointer to its
// window record), not a GTK window, so its area is unknown.
std::optional<Rect> parent_area(const Dialog* /*dialog*/) {
    return std::nullopt;
}

Rect dialog_area(const Dialog* dialog) {
    return dialog->area;
}

void move_dialog(Dialog* dialog, int x, int y) {
    dialog->area.x = x;
    dialog->area.y = y;
    // A request that the window manager may decline; area keeps the asked-for corner either way.
    gtk_window_move(GTK_WINDOW(dialog->window), x, y);
}

void warning_box(Dialog* dialog, std::string_view title, std::string_view text) {
    const std::string message(text);
    GtkWidget* box =
        gtk_message_dialog_new(GTK_WINDOW(dialog->window), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                               GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), std::string(title).c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

std::optional<std::string> pick_file(Dialog* dialog, const FileRequest& request) {
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        request.title.c_str(), GTK_WINDOW(dialog->window), GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter_name.c_str());
    // The filter outlives this statement, so it gets its own copy of the name and g_free to
    // release it with.
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, name_matches,
                               g_strdup(request.filter_match.c_str()), g_free);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    if (!request.folder.empty()) {
        const std::string folder = platform::native_path(request.folder);
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
        // A proposed name is used only together with a folder, because GTK takes a full path here.
        if (!request.file_name.empty()) {
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser),
                                          (folder + "/" + request.file_name).c_str());
        }
    }
    std::optional<std::string> chosen;
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        // Null when the choice has no local path; the result is then nullopt, as it is for a
        // cancelled dialog.
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            chosen = name;
            g_free(name);
        }
    }
    gtk_widget_destroy(chooser);
    return chosen;
}

void open_help(Dialog* /*dialog*/, std::string_view address) {
    std::string program = "xdg-open";
    std::string target(address);
    // No shell is involved, so spaces or quotes in the address need no escaping. argv takes
    // writable characters, hence the two string copies.
    gchar* argv[] = {program.data(), target.data(), nullptr};
    GError* error = nullptr;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL);
    // Does not wait for the viewer. A failed start, for instance without xdg-open installed, is
    // dropped: the user simply sees no help page.
    if (g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, &error) == FALSE) {
        g_error_free(error);
    }
}

}  // namespace window
