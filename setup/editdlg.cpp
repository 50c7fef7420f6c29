/*
 * Runs the setup dialog and writes a data source's keys. run_setup_dialog passes the address of
 * its SetupRequest as the dialog's start parameter; on the init message edit_dialog_procedure
 * keeps it as user data, where fill and save find it again. fill loads the boxes from the given
 * attributes or the stored entry, and save checks them and stores them through write_data_source,
 * which the route without a window uses too.
 */
#include "setup/editdlg.h"

#include <atomic>

#include "dialog/installer.h"
#include "dialog/settings.h"
#include "setup/sqlitedsn.h"

namespace orvoset {

namespace {

constexpr const char* kOdbcIni = "ODBC.INI";
constexpr const char* kWarningTitle = "Norvale Data Access for OrvoIII";

std::atomic<int> open_dialogs{0};

// Usable only once the init message has set the user data. The request belongs to
// run_setup_dialog's caller and outlives the modal loop.
SetupRequest& request_of(const window::Dialog* dialog) {
    return *reinterpret_cast<SetupRequest*>(window::user_data(dialog));
}

// The attribute given to the dialog, else the value stored for the data source.
std::string given_or_stored(const SetupRequest& request, const char* keyword,
                            const std::string& dsn, const char* stored_key) {
    // A keyword given with an empty value still counts as given, so it hides the stored value.
    if (const std::string* given = find_attribute(request.attributes, keyword)) return *given;
    return installer::profile_string(dsn, stored_key, "", kOdbcIni);
}

void fill(window::Dialog* dialog, SetupRequest& request) {
    window::set_read_only(dialog, dialog::kDsn, !request.adding);
    const std::string* dsn = find_attribute(request.attributes, "DSN");
    // With no name there is no section to read, so the remaining boxes are not filled from an
    // entry.
    if (dsn == nullptr) {
        window::set_checked(dialog, dialog::kAll, true);
        return;
    }
    window::set_item_text(dialog, dialog::kDsn, *dsn);
    window::set_item_text(dialog, dialog::kDescription,
                          given_or_stored(request, "Description", *dsn, "Description"));
    // An entry with another driver's name, or none, shows just its name and description; its
    // target string is not parsed and kept_flags stays 0.
    if (given_or_stored(request, "SQIDriver1", *dsn, "target_driver1") != dialog::kDriverName)
        return;
    const AttrList target = parse_attributes(
        given_or_stored(request, "SQITarget1", *dsn, "target_string1"), DefaultDsn::kPairsOnly);
    request.kept_flags =
        dialog::fill_settings(dialog, [&](const char* keyword) -> std::optional<std::string> {
            const std::string* value = find_attribute(target, keyword);
            // An empty value is reported like a missing one, so "OVERRIDE=" and no OVERRIDE at all
            // look the same to fill_settings.
            if (value == nullptr || value->empty()) return std::nullopt;
            return *value;
        });
}

enum class Messages { kShown, kQuiet };

// OK's checks and the save; false keeps the dialog open.
bool save(window::Dialog* dialog, Messages messages) {
    const SetupRequest& request = request_of(dialog);
    const std::string dsn = window::item_text(dialog, dialog::kDsn);
    // The name is checked first; first_failure runs only when it passes, so one message at most is
    // shown.
    const char* failure = dsn.empty() || !installer::valid_dsn(dsn) ? "Invalid DSN Supplied"
                                                                    : dialog::first_failure(dialog);
    if (failure != nullptr) {
        if (messages == Messages::kShown) window::warning_box(dialog, kWarningTitle, failure);
        return false;
    }
    if (request.adding && !installer::write_dsn_to_ini(dsn, request.driver)) {
        installer::repost_errors();
        return false;
    }
    // The description is handed over even when its box is empty. The route without a window passes
    // null instead when none was given, which leaves the stored one alone.
    const std::string description = window::item_text(dialog, dialog::kDescription);
    // kept_flags brings back the FLAGS bits that fill set aside; without it, saving would drop
    // them.
    return write_data_source(dsn, &description,
                             dialog::attribute_string(dialog::collect(dialog, request.kept_flags)));
}

}  // namespace

bool write_data_source(const std::string& dsn, const std::string* description,
                       const std::string& target) {
    // The chain stops at the first refused key: later ones are not tried, earlier ones stay
    // written.
    const bool written =
        (description == nullptr ||
         installer::write_profile_string(dsn, "Description", *description, kOdbcIni)) &&
        installer::write_profile_string(dsn, "SQI Count", "1", kOdbcIni) &&
        installer::write_profile_string(dsn, "target_driver1", dialog::kDriverName, kOdbcIni) &&
        installer::write_profile_string(dsn, "target_string1", target, kOdbcIni) &&
        installer::write_profile_string(dsn, "Database", memory_database(dsn), kOdbcIni) &&
        installer::write_profile_string(dsn, "LoadExt", host_extension(), kOdbcIni);
    if (!written) installer::repost_errors();
    return written;
}

bool run_setup_dialog(void* parent, SetupRequest& request) {
    // Raised before the dialog starts so that it counts itself: the first is placed with 1, one
    // opened beside it with 2.
    ++open_dialogs;
    std::intptr_t result = 0;
    const window::ShowError shown = window::run_modal(
        dialog::settings_template(dialog::Form::kSetup), parent, edit_dialog_procedure,
        reinterpret_cast<std::intptr_t>(&request), &result);
    --open_dialogs;
    // Success means the dialog was shown. Cancel therefore returns true as well, and result is not
    // consulted.
    if (shown == window::ShowError::kNone) return true;
    installer::post_error(installer::kGeneralError,
                          shown == window::ShowError::kNoDisplay
                              ? "The setup dialog cannot be shown: no display is available"
                              : "The setup dialog cannot be shown");
    return false;
}

std::intptr_t edit_dialog_procedure(window::Dialog* dialog, unsigned message, std::uintptr_t wparam,
                                    std::intptr_t lparam) {
    if (message == window::kInit) {
        // Must come first, as request_of reads this pointer in the calls below.
        window::set_user_data(dialog, lparam);
        dialog::place(dialog, open_dialogs);
        fill(dialog, request_of(dialog));
        dialog::sync_read_only(dialog);
        // An add is tried at once without a warning box. The dialog stays open whatever comes of
        // it, and a later Cancel does not take back what was stored.
        if (request_of(dialog).adding) save(dialog, Messages::kQuiet);
        return 1;
    }
    if (dialog::common_message(dialog, dialog::Form::kSetup, message, wparam)) return 1;
    if (message != window::kCommand) return 0;
    switch (wparam) {
        case window::kIdOk:
            // A failed save leaves the dialog open for correction.
            if (save(dialog, Messages::kShown)) window::end_dialog(dialog, 1);
            return 1;
        case window::kIdCancel:
            window::end_dialog(dialog, 0);
            return 1;
        default:
            return 0;
    }
}

}  // namespace orvoset
