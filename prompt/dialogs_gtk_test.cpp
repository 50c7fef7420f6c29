// The real dialogs on a real (usually virtual) X display: each opens through
// the GTK back end, a scripted user fills it by working its widgets, a PNG
// screenshot of it goes to $ORVO_SCREENSHOT_DIR, and OK or Cancel closes it.
// Without a display the program exits 77, which CTest counts as skipped.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dialog/odbc_fixture.h"
#include "dialog/progress.h"
#include "dialog/settings.h"
#include "prompt/prompt.h"
#include "setup/configdsn.h"

namespace {

using namespace dialog;

constexpr int kSkipped = 77;
constexpr guint kPollMilliseconds = 50;
// A poll that finds the window does not count, so only misses use up this limit.
constexpr int kGiveUpPolls = 200;  // 10 seconds

// Only the address of this variable is used: it gives the dialogs a non-null parent that is not a
// GTK widget.
int parent_window = 0;

// Depth-first search by widget name, the widget itself included; the first match wins, and null
// means no widget in the tree has the name.
GtkWidget* find_widget(GtkWidget* widget, const std::string& name) {
    if (name == gtk_widget_get_name(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    // GTK hands over the list but not the widgets in it, so the list alone is freed below.
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* at = children; at != nullptr && found == nullptr; at = at->next) {
        found = find_widget(GTK_WIDGET(at->data), name);
    }
    g_list_free(children);
    return found;
}

// The lookup relies on widgets being named after their control id in decimal, so id 1 is found as
// "1". A missing control records a failure and still returns null, which callers must expect.
GtkWidget* control(GtkWidget* window, int id) {
    GtkWidget* widget = find_widget(window, std::to_string(id));
    EXPECT_NE(widget, nullptr) << "control " << id;
    return widget;
}

// Emits the clicked signal directly, without pointer events. It serves push buttons, check boxes
// and radio buttons alike, since all of them are GtkButtons.
void click(GtkWidget* window, int id) {
    if (GtkWidget* widget = control(window, id)) gtk_button_clicked(GTK_BUTTON(widget));
}

// Types into an edit as a user would: only when it is writable.
void type(GtkWidget* window, int id, const char* text) {
    GtkWidget* widget = control(window, id);
    if (widget == nullptr) return;
    // ASSERT_TRUE returns from this helper only, so after a failure the scripted user goes on with
    // its next step and can still close the dialog.
    ASSERT_TRUE(gtk_editable_get_editable(GTK_EDITABLE(widget)))
        << "edit " << id << " is read-only";
    gtk_entry_set_text(GTK_ENTRY(widget), text);
}

void screenshot(GtkWidget* window, const std::string& name) {
    const char* folder = std::getenv("ORVO_SCREENSHOT_DIR");
    if (folder == nullptr) return;
    while (gtk_events_pending()) gtk_main_iteration();
    // The sizes are read after the pending events have run, because layout happens in the main
    // loop and an earlier read could give stale values.
    const int width = gtk_widget_get_allocated_width(window);
    const int height = gtk_widget_get_allocated_height(window);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // Draws the widget tree into the image instead of copying the screen, so other windows cannot
    // cover it.
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    const std::string path = std::string(folder) + "/" + name;
    // The surface has its own reference count and outlives the drawing context; it must stay alive
    // until the PNG is written.
    EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
    cairo_surface_destroy(surface);
    std::printf("screenshot: %s\n", path.c_str());
}

// Every control as GTK lays it out (at least as wide as its text needs) ends
// inside the window's right margin, and controls side by side do not touch;
// frames, which hold controls, only have to fit.
void check_layout(GtkWidget* window, const std::string& name) {
    constexpr int kMargin = 12;
    constexpr int kGap = 6;
    while (gtk_events_pending()) gtk_main_iteration();
    // A window 400 pixels wide gives 388 as the last permitted right edge.
    const int right = gtk_widget_get_allocated_width(window) - kMargin;
    // The window's single child holds the controls. Only its direct children are measured, not
    // widgets nested deeper.
    GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(window));
    GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
    struct Placed {
        std::string what;
        GtkAllocation at;
        bool frame;
    };
    std::vector<Placed> placed;
    for (GList* at = children; at != nullptr; at = at->next) {
        GtkWidget* widget = GTK_WIDGET(at->data);
        // The widget name is the fallback text for failure messages; a button's label or a label's
        // text replaces it below.
        Placed p{gtk_widget_get_name(widget), {}, GTK_IS_FRAME(widget)};
        if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr)
            p.what = gtk_button_get_label(GTK_BUTTON(widget));
        if (GTK_IS_LABEL(widget)) p.what = gtk_label_get_text(GTK_LABEL(widget));
        gtk_widget_get_allocation(widget, &p.at);
        placed.push_back(p);
    }
    g_list_free(children);
    for (const Placed& a : placed) {
        EXPECT_LE(a.at.x + a.at.width, right) << name << ": '" << a.what << "' sticks out";
        for (const Placed& b : placed) {
            // Each pair is tested from its left-hand control, so the gap is measured in one
            // direction. Two controls with the same x are tested both ways and fail if they share
            // a row.
            if (a.frame || b.frame || &a == &b || a.at.x > b.at.x) continue;
            // Two controls share a row when their vertical ranges overlap. Ranges that only meet
            // do not count: 10 to 30 and 30 to 50 are separate rows.
            const bool same_row = a.at.y < b.at.y + b.at.height && b.at.y < a.at.y + a.at.height;
            // With a gap of 6, a control at x 10 and 80 wide ends at 90, so its neighbour may
            // start at 96 but not at 95.
            EXPECT_FALSE(same_row && a.at.x + a.at.width + kGap > b.at.x)
                << name << ": '" << a.what << "' touches '" << b.what << "'";
        }
    }
}

// Both settings dialogs open centred on the screen (no parent GTK knows),
// moved 21 pixels down and right.
void check_centred(GtkWidget* window, const std::string& name) {
    GdkRectangle screen{};
    // The work area leaves out panels and docks, and its origin need not be zero, hence screen.x
    // and screen.y in the sums below.
    gdk_monitor_get_workarea(gdk_display_get_monitor(gtk_widget_get_display(window), 0), &screen);
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(window), &x, &y);
    // On a work area 1280 wide starting at 0, a dialog 400 wide is expected at (1280 - 400) / 2 +
    // 21 = 461.
    EXPECT_EQ(x, screen.x + (screen.width - gtk_widget_get_allocated_width(window)) / 2 + 21)
        << name;
    EXPECT_EQ(y, screen.y + (screen.height - gtk_widget_get_allocated_height(window)) / 2 + 21)
        << name;
}

// Escape, as a user presses it in the dialog.
void press_escape(GtkWidget* window) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free drops a reference on the event's window, so the event must be given one of
    // its own; without the extra reference the dialog would lose one it still needs.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.keyval = GDK_KEY_Escape;
    event->key.send_event = TRUE;
    // A hand-made event carries no input device, so the seat's keyboard is attached as it would be
    // for a real key press.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    // Delivers the event synchronously, so the handlers have run before the event is freed.
    gtk_widget_event(window, event);
    gdk_event_free(event);
}

// Runs act on the first shown window titled title, from the dialog's own
// main loop; gives up after ten seconds by closing every window.
struct Waiter {
    std::string title;
    std::function<void(GtkWidget*)> act;
    int polls = 0;
};

// Timeout callback that owns its Waiter: it keeps the Waiter while it asks to be called again and
// deletes it on the poll that ends the wait.
gboolean poll_for_window(gpointer data) {
    auto* waiter = static_cast<Waiter*>(data);
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* shown = nullptr;
    for (GList* at = windows; at != nullptr; at = at->next) {
        GtkWidget* window = GTK_WIDGET(at->data);
        const char* title = gtk_window_get_title(GTK_WINDOW(window));
        // A window that exists but is not mapped yet is passed over, so act does not work on a
        // dialog before it is on screen.
        if (gtk_widget_get_mapped(window) && title != nullptr && waiter->title == title)
            shown = window;
    }
    if (shown != nullptr) {
        // Runs inside the dialog's own loop. GLib does not re-enter a source that is being
        // dispatched, so this poll cannot start again while act itself runs main loop iterations.
        waiter->act(shown);
    } else if (++waiter->polls > kGiveUpPolls) {
        // Closing the windows lets a blocked modal call return, so the test ends with a failure
        // instead of hanging.
        ADD_FAILURE() << "no window titled " << waiter->title;
        for (GList* at = windows; at != nullptr; at = at->next)
            gtk_window_close(GTK_WINDOW(at->data));
    }
    // act may already have destroyed the dialog. Freeing the list is still fine, because it does
    // not touch the widgets the list points to.
    g_list_free(windows);
    // The poll that gives up leaves polls at 201, past the limit of 200, so it falls through to
    // the delete just as a successful one does.
    if (shown == nullptr && waiter->polls <= kGiveUpPolls) return G_SOURCE_CONTINUE;
    delete waiter;
    return G_SOURCE_REMOVE;
}

// Call this before the modal call, which blocks. The timeout fires only when a main loop runs, and
// that loop is the dialog's.
void when_shown(const char* title, std::function<void(GtkWidget*)> act) {
    g_timeout_add(kPollMilliseconds, poll_for_window, new Waiter{title, std::move(act)});
}

TEST(DialogsOnScreen, SetupDialogAddsADataSource) {
    fixture::OdbcFiles files("liborvoset.so");
    when_shown("Norvale Data Access for Orvo Developer", [](GtkWidget* window) {
        type(window, kDsn, "Screen");
        type(window, kDescription, "Filled on screen");
        type(window, kDirectory, "/srv/linc/");
        click(window, kUnitedKingdom);
        click(window, kConditional);
        click(window, kVisibleFlags);
        // Ticked before the typing below, since type insists on a writable edit and the prompt
        // test finds kSingleEdit read-only when no DBNAME is set.
        click(window, kSingleBox);
        type(window, kSingleEdit, "SALES");
        screenshot(window, "setup_dialog.png");
        check_layout(window, "setup");
        check_centred(window, "setup");
        click(window, 1);
    });
    // Blocks until the scripted user has pressed the button with id 1, so the stored values can be
    // read straight afterwards.
    ASSERT_TRUE(orvoset::config_dsn(&parent_window, 1, "Orvo", ""));
    // Settings the user left alone are stored too: OVERRIDE is empty and MAXIDX is -1.
    EXPECT_EQ(files.stored("Screen", "target_string1"),
              "INI=/srv/linc/;DATE=2;PROFILEVIS=2;FLAGS=17;OVERRIDE=;DBNAME=SALES;MAXIDX=-1");
    EXPECT_EQ(files.stored("Screen", "Description"), "Filled on screen");
}

TEST(DialogsOnScreen, PromptCompletesTheHostsList) {
    fixture::OdbcFiles files("liborvoset.so");
    NvMemory* memory = nv_mem_alloc_handle(0);
    NvAttrList* list = nullptr;
    // The braces keep the inner semicolons within the SQITarget1 value, so the list gets two
    // attributes; -3 marks the text as zero-terminated.
    ASSERT_EQ(parse_connection_string(&list, memory,
                                      "SQIDriver1=orvo_sqi;SQITarget1={INI=/srv/"
                                      "linc;DATE=1;FLAGS=40;OVERRIDE=/mnt/x;MAXIDX=4}",
                                      -3, 0, 0),
              0);
    when_shown("Norvale Data Access for OrvoIII", [](GtkWidget* window) {
        // DATE=1 in the target must come back as kUnitedStates, with kInternational off.
        EXPECT_TRUE(
            gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(control(window, kUnitedStates))));
        EXPECT_FALSE(
            gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(control(window, kInternational))));
        EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(control(window, kSingleEdit))));
        type(window, kMaxIdxEdit, "6");
        screenshot(window, "prompt_dialog.png");
        check_layout(window, "prompt");
        check_centred(window, "prompt");
        click(window, 1);
    });
    // Uses the handle the list was parsed under, so values written on OK live as long as the list.
    OrvoextContext context{0, memory};
    EXPECT_EQ(orvoext::complete_info(&list, 0, &parent_window, &context), ORVOEXT_COMPLETED);
    // MAXIDX alone was edited, from 4 to 6. PROFILEVIS and DBNAME were absent from the input and
    // appear because the whole target is rebuilt; FLAGS=40 must survive unchanged.
    EXPECT_STREQ(get_attribute_value(list, "SQITarget1"),
                 "INI=/srv/linc;DATE=1;PROFILEVIS=3;FLAGS=40;OVERRIDE=/mnt/x;DBNAME=;MAXIDX=6");
    // Released only after the last read of the list, whose values were made under this handle.
    nv_mem_release_handle(memory);
}

TEST(DialogsOnScreen, EscapeCancels) {
    fixture::OdbcFiles files("liborvoset.so");
    NvMemory* memory = nv_mem_alloc_handle(0);
    NvAttrList* list = nullptr;
    when_shown("Norvale Data Access for OrvoIII", [](GtkWidget* window) { press_escape(window); });
    OrvoextContext context{0, memory};
    EXPECT_EQ(orvoext::complete_info(&list, 0, &parent_window, &context), ORVOEXT_CANCELLED);
    // Cancelling must not create a list where the host had none.
    EXPECT_EQ(list, nullptr);
    nv_mem_release_handle(memory);
}

// Lets act, which is given only the GtkWidget, send messages to the dialog. The pointer is of use
// only while the dialog is open.
window::Dialog* progress_dialog = nullptr;

// Notes the dialog on each message, then leaves all the work to the real procedure.
std::intptr_t progress_for_test(window::Dialog* dialog, unsigned message, std::uintptr_t wparam,
                                std::intptr_t lparam) {
    progress_dialog = dialog;
    return progress_procedure(dialog, message, wparam, lparam, ProgressLook::kFull);
}

TEST(DialogsOnScreen, ProgressDialogShowsItsRecord) {
    // The dialog works on this array through the pointer passed to run_modal, so it must outlive
    // that call.
    std::int32_t record[kProgressFields] = {};
    record[static_cast<int>(ProgressField::kDone)] = 30;
    record[static_cast<int>(ProgressField::kTotal)] = 80;
    when_shown("Dialog", [](GtkWidget* window) {
        window::send_message(progress_dialog, kProgressMessage, kRefresh, 0);
        window::send_message(progress_dialog, kProgressMessage, kCaption,
                             reinterpret_cast<std::intptr_t>("Copying SALES/CUSTOMER"));
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(control(window, kProgressCaption))),
                     "Copying SALES/CUSTOMER");
        // 30 of 80 is 37.5 percent; the text is expected to drop the fraction.
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(control(window, kProgressText))),
                     "30 of 80 bytes (37%)");
        // The bar moves in fiftieths, rounded down: 30 * 50 / 80 = 18.75 becomes 18, a fraction of
        // 0.36.
        EXPECT_DOUBLE_EQ(
            gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(control(window, kProgressBar))),
            18.0 / 50);
        screenshot(window, "progress_dialog.png");
        check_layout(window, "progress");
        click(window, 2);
    });
    std::intptr_t result = 0;
    ASSERT_EQ(window::run_modal(progress_template(), nullptr, progress_for_test,
                                reinterpret_cast<std::intptr_t>(record), &result),
              window::ShowError::kNone);
    // The result is 1 even though the user cancelled; the cancellation is told by the record's
    // kCancelled field.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(record[static_cast<int>(ProgressField::kCancelled)], 1);
}

}  // namespace

int main(int argc, char** argv) {
    // gtk_init would end the program when no display opens; the check variant returns FALSE, which
    // leaves the exit code to this function.
    if (gtk_init_check(&argc, &argv) == FALSE) {
        std::printf("no display can be opened: the on-screen dialog tests are skipped\n");
        return kSkipped;
    }
    // Check marks drawn mid-animation would show the state before a click.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
