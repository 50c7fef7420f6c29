/*
 * Turns the installer's request number and attribute list into changes to a data source's section,
 * or hands them to the setup dialog. config_dsn rejects unknown requests first, then an empty list
 * for anything but an add, and only then parses. A remove ends there; otherwise a non-null parent
 * leads to run_setup_dialog and a null one to write_without_dialog. Both of those store through
 * write_data_source.
 */
#include "setup/configdsn.h"

#include <cstring>

#include "dialog/installer.h"
#include "dialog/settings.h"
#include "nvsupp/text.h"
#include "platform/platform.h"
#include "setup/editdlg.h"

namespace orvoset {

namespace {

// A list that runs on past this is not ended as it should be.
constexpr std::size_t kMaxAttributeText = 64 * 1024;

constexpr std::string_view kFarewell = "Farewell from Norvale";

bool post_invalid_request() {
    installer::post_error(installer::kInvalidRequestType, "Invalid type of request");
    return false;
}

bool remove_data_source(const char* attributes) {
    // No DSN=DEFAULT here: a remove that names no data source removes none.
    const AttrList list = parse_attributes(joined_attributes(attributes), DefaultDsn::kPairsOnly);
    const std::string* dsn = find_attribute(list, "DSN");
    if (dsn == nullptr || dsn->empty()) {
        installer::post_error(installer::kInvalidName, "Invalid DSN specified to ODBC_REMOVE_DSN");
        return false;
    }
    if (installer::remove_dsn_from_ini(*dsn)) return true;
    installer::repost_errors();
    return false;
}

// The connection keys a data source's attribute list may set, each into its
// field of the settings; a key not given keeps the field as it is.
struct ConnectionKey {
    const char* keyword;
    void (*apply)(const std::string& value, dialog::Settings* settings);
};

// Lambdas without captures convert to plain function pointers, which lets the table be constexpr.
// A keyword missing here is ignored by apply_connection_keys, so a new setting needs a row as well
// as its field.
constexpr ConnectionKey kConnectionKeys[] = {
    {"INI", [](const std::string& v, dialog::Settings* s) { s->ini = v; }},
    {"DATE", [](const std::string& v, dialog::Settings* s) { s->date = dialog::decimal_value(v); }},
    {"PROFILEVIS",
     [](const std::string& v, dialog::Settings* s) { s->profilevis = dialog::decimal_value(v); }},
    {"FLAGS",
     [](const std::string& v, dialog::Settings* s) { s->flags = dialog::decimal_value(v); }},
    {"OVERRIDE", [](const std::string& v, dialog::Settings* s) { s->override_dir = v; }},
    {"DBNAME", [](const std::string& v, dialog::Settings* s) { s->dbname = v; }},
    {"MAXIDX",
     [](const std::string& v, dialog::Settings* s) { s->maxidx = dialog::decimal_value(v); }},
};

// True when list sets at least one connection key.
bool apply_connection_keys(const AttrList& list, dialog::Settings* settings) {
    bool any = false;
    for (const ConnectionKey& key : kConnectionKeys) {
        if (const std::string* value = find_attribute(list, key.keyword)) {
            key.apply(*value, settings);
            any = true;
        }
    }
    return any;
}

// A refusal names what is wrong; nothing is written then.
bool refuse(const std::string& message) {
    installer::post_error(installer::kInvalidKeywordValue, message.c_str());
    return false;
}

// The slash is added only when lacking, so a folder ending in /data and one ending in /data/ both
// give /data/lincdb.ini.
std::string lincdb_file(const std::string& ini) {
    std::string path = platform::native_path(ini);
    if (!path.ends_with('/')) path += '/';
    return path + "lincdb.ini";
}

// INI is judged in the merged settings, so a stored folder counts when configuring. DATE is judged
// as the text given, before its conversion to a number: "2" passes, "02", "5" and an empty value
// are refused. A stored DATE is not looked at.
bool acceptable(const AttrList& list, const dialog::Settings& settings) {
    if (settings.ini.empty()) {
        return refuse("INI missing: the folder holding lincdb.ini must be given");
    }
    if (!platform::file_exists(lincdb_file(settings.ini))) {
        return refuse("INI folder " + settings.ini + " holds no lincdb.ini");
    }
    const std::string* date = find_attribute(list, "DATE");
    if (date != nullptr && (date->size() != 1 || (*date)[0] < '0' || (*date)[0] > '2')) {
        return refuse("Invalid DATE " + *date +
                      ": 0 International, 1 United States or 2 United Kingdom");
    }
    return true;
}

// Without a window: the attributes alone decide. Adding starts from the
// defaults, configuring from the stored connection string; the connection
// keys given (any case) replace their values.
bool write_without_dialog(Request request, const std::string& driver, const AttrList& list) {
    const std::string* dsn = find_attribute(list, "DSN");
    // A DSN given as empty text fails here without posting an installer error.
    if (dsn == nullptr || dsn->empty()) return false;
    const std::string* description = find_attribute(list, "Description");
    dialog::Settings settings;
    // The stored string has to go in before the given keys, as the later call overwrites: with
    // DATE=0 stored and DATE=2 given, 2 remains.
    if (request == Request::kConfigure) {
        apply_connection_keys(
            parse_attributes(installer::profile_string(*dsn, "target_string1", "", "ODBC.INI"),
                             DefaultDsn::kPairsOnly),
            &settings);
    }
    // The call stands left of && because its effect on settings is needed for an add too. When
    // configuring with no connection key, the branch returns before acceptable, so a description
    // can change without the INI folder being checked.
    if (!apply_connection_keys(list, &settings) && request == Request::kConfigure) {
        // Configuring with no connection key keeps the stored connection settings.
        if (description == nullptr ||
            installer::write_profile_string(*dsn, "Description", *description, "ODBC.INI")) {
            return true;
        }
        installer::repost_errors();
        return false;
    }
    // Checked ahead of the first write, so a refused add leaves no section behind.
    if (!acceptable(list, settings)) return false;
    if (request == Request::kAdd && !installer::write_dsn_to_ini(*dsn, driver)) {
        installer::repost_errors();
        return false;
    }
    return write_data_source(*dsn, description, dialog::attribute_string(settings));
}

}  // namespace

std::string joined_attributes(const char* attributes) {
    std::string joined;
    if (attributes == nullptr) return joined;
    const char* at = attributes;
    // Two texts, DSN=X and DATE=2, become "DSN=X;DATE=2;". The empty text that closes the list
    // stops the loop. The size limit is tested before each text, so the result can pass it by one
    // text.
    while (*at != '\0' && joined.size() < kMaxAttributeText) {
        const std::size_t length = strnlen(at, kMaxAttributeText);
        joined.append(at, length);
        joined += ';';
        at += length + 1;
    }
    return joined;
}

bool config_dsn(void* parent, unsigned short request, const char* driver, const char* attributes) {
    const auto kind = static_cast<Request>(request);
    // Request has a fixed underlying type, so the cast may hold a number that is no enumerator,
    // such as 4; this test turns those away.
    if (kind != Request::kAdd && kind != Request::kConfigure && kind != Request::kRemove) {
        return post_invalid_request();
    }
    if (kind != Request::kAdd && (attributes == nullptr || *attributes == '\0')) {
        installer::post_error(installer::kInvalidName, "Invalid lpszAttributes");
        return false;
    }
    if (kind == Request::kRemove) return remove_data_source(attributes);
    // A null driver becomes empty text, since a std::string must not be built from a null pointer.
    SetupRequest setup{parse_attributes(joined_attributes(attributes), DefaultDsn::kAdd),
                       driver != nullptr ? driver : "", kind == Request::kAdd};
    if (parent != nullptr) return run_setup_dialog(parent, setup);
    return write_without_dialog(kind, setup.driver, setup.attributes);
}

bool config_driver(unsigned short request, char* message, unsigned short message_max,
                   unsigned short* message_length) {
    if (request != 1 && request != 2) return post_invalid_request();
    // The text is cut to fit the buffer, but the length reported is that of the whole text: a
    // buffer of 10 gets "Farewell " while message_length becomes 21.
    if (message != nullptr) nvsupp::copy_cut(kFarewell, message, message_max);
    if (message_length != nullptr) *message_length = static_cast<unsigned short>(kFarewell.size());
    return true;
}

}  // namespace orvoset
