/*
 * Carries out an installer's requests to add, configure or remove a data source and answers its
 * driver requests with a short notice. config_dsn checks the request number and then the
 * attributes before anything is parsed. A remove is done directly from the attributes; the other
 * two go to the setup dialog when there is a parent window and otherwise to write_without_dialog.
 */
#include "setup/configdsn.h"

#include <cstring>

#include "dialog/installer.h"
#include "dialog/settings.h"
#include "nvsupp/text.h"
#include "setup/editdlg.h"

namespace orvoset {

namespace {

// A list that runs on past this is not ended as it should be.
constexpr std::size_t kMaxAttributeText = 64 * 1024;

constexpr std::string_view kFarewell = "Farewell from Norvale";

// Returns false so that callers can post the error and fail in one return statement.
bool post_invalid_request() {
    installer::post_error(installer::kInvalidRequestType, "Invalid type of request");
    return false;
}

bool remove_data_source(const char* attributes) {
    // No DSN=DEFAULT here: a remove that names no data source removes none.
    const AttrList list = parse_attributes(joined_attributes(attributes), DefaultDsn::kPairsOnly);
    const std::string* dsn = find_attribute(list, "DSN");
    // "DSN=" without a value counts as naming no data source, just like a missing keyword.
    if (dsn == nullptr || dsn->empty()) {
        installer::post_error(installer::kInvalidName, "Invalid DSN specified to ODBC_REMOVE_DSN");
        return false;
    }
    if (installer::remove_dsn_from_ini(*dsn)) return true;
    installer::repost_errors();
    return false;
}

// Without a window: the attributes alone decide.
bool write_without_dialog(Request request, const std::string& driver, const AttrList& list) {
    const std::string* dsn = find_attribute(list, "DSN");
    // The list was parsed with DSN=DEFAULT added where needed, so DSN is missing only if the list
    // was empty or named a DRIVER or FILEDSN instead.
    if (dsn == nullptr || dsn->empty()) return false;
    if (request == Request::kAdd && !installer::write_dsn_to_ini(*dsn, driver)) {
        installer::repost_errors();
        return false;
    }
    const std::string* ini = find_attribute(list, "INI");
    const std::string* description = find_attribute(list, "Description");
    if (request == Request::kConfigure && ini == nullptr) {
        // Configuring without an ini attribute keeps the stored connection settings.
        if (description == nullptr ||
            installer::write_profile_string(*dsn, "Description", *description, "ODBC.INI")) {
            return true;
        }
        installer::repost_errors();
        return false;
    }
    dialog::Settings defaults;
    // Only the ini setting comes from the request; the others keep the defaults of
    // dialog::Settings.
    if (ini != nullptr) defaults.ini = *ini;
    // An empty target can only mean an add without ini, since configuring without it has returned
    // above.
    const std::string target = ini != nullptr ? dialog::attribute_string(defaults) : std::string();
    return write_data_source(*dsn, description, target);
}

}  // namespace

// Turns the zero-separated list into the form parse_attributes reads: "A=1", "B=2" and the closing
// empty text become "A=1;B=2;". Null gives an empty text.
std::string joined_attributes(const char* attributes) {
    std::string joined;
    if (attributes == nullptr) return joined;
    const char* at = attributes;
    while (*at != '\0' && joined.size() < kMaxAttributeText) {
        const std::size_t length = strnlen(at, kMaxAttributeText);
        joined.append(at, length);
        joined += ';';
        at += length + 1;
    }
    return joined;
}

bool config_dsn(void* parent, unsigned short request, const char* driver, const char* attributes) {
    // The cast keeps unknown numbers as they are, so kind must be compared with the three known
    // requests before it is used.
    const auto kind = static_cast<Request>(request);
    if (kind != Request::kAdd && kind != Request::kConfigure && kind != Request::kRemove) {
        return post_invalid_request();
    }
    // Only an add may come without attributes; the others need them to tell which data source is
    // meant.
    if (kind != Request::kAdd && (attributes == nullptr || *attributes == '\0')) {
        installer::post_error(installer::kInvalidName, "Invalid lpszAttributes");
        return false;
    }
    if (kind == Request::kRemove) return remove_data_source(attributes);
    SetupRequest setup{parse_attributes(joined_attributes(attributes), DefaultDsn::kAdd),
                       driver != nullptr ? driver : "", kind == Request::kAdd};
    if (parent != nullptr) return run_setup_dialog(parent, setup);
    return write_without_dialog(kind, setup.driver, setup.attributes);
}

bool config_driver(unsigned short request, char* message, unsigned short message_max,
                   unsigned short* message_length) {
    // ODBC numbers its driver requests 1 for install and 2 for remove; both get the same notice.
    if (request != 1 && request != 2) return post_invalid_request();
    if (message != nullptr) nvsupp::copy_cut(kFarewell, message, message_max);
    // The full length, 21, is reported even when the buffer was too short for it or null, so a
    // caller can tell that the text was cut.
    if (message_length != nullptr) *message_length = static_cast<unsigned short>(kFarewell.size());
    return true;
}

}  // namespace orvoset
