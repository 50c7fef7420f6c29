#include "driver/connect.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dictionary/cache.h"
#include "dictionary/lincdb.h"
#include "driver/handle.h"
#include "frame/messages.h"
#include "frame/trace.h"
#include "platform/platform.h"
#include "support/support.h"

namespace driver {
namespace {

constexpr char kName[] = "[SQIConnect]";
constexpr std::size_t kMaxShortPath = 255;
constexpr int kDefaultDate = 2;
constexpr char kMissingDate[] = "Invalid or missing date format (0-2) using default (2)";
constexpr char kBadDate[] = "Invalid date format (0-2) using default (2)";

// A null list, an absent keyword and an empty value all give an empty view, so callers need one
// test for the default. The view borrows the attribute's characters and does not own them.
std::string_view attribute(const NvAttrList* cs, const char* keyword) {
    const char* value = cs != nullptr ? get_attribute_value(cs, keyword) : nullptr;
    return value != nullptr ? std::string_view(value) : std::string_view();
}

// A decimal conversion that stops at the first non-digit; no number gives 0.
int decimal(std::string_view text) {
    // strtol needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    const long value = std::strtol(copy.c_str(), nullptr, 10);
    // long can be wider than int, so 3000000000 becomes INT_MAX instead of wrapping to a negative
    // number.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int decimal_or(std::string_view text, int fallback) {
    return text.empty() ? fallback : decimal(text);
}

// The connection mutex is held by the connected thread; connecting again from
// that thread must not wait on itself.
void acquire_connection(SQIINFO* dh) {
    // The owner is compared first, so mutex_depth is read here only by the thread that holds the
    // mutex.
    if (dh->mutex_owner.load() == std::this_thread::get_id() && dh->mutex_depth > 0) {
        ++dh->mutex_depth;
        return;
    }
    platform::wait(*dh->connection_mutex);
    dh->mutex_owner.store(std::this_thread::get_id());
    dh->mutex_depth = 1;
}

// Each nested connect needs its own disconnect before the mutex is really released. At depth 0
// there is nothing to release, as after a disconnect without a connect.
void release_connection(SQIINFO* dh) {
    if (dh->mutex_depth == 0) return;
    if (--dh->mutex_depth > 0) return;
    // The owner is cleared while the mutex is still held; done afterwards, it could wipe out the
    // id of the next thread to take it.
    dh->mutex_owner.store(std::thread::id());
    platform::release(*dh->connection_mutex);
}

// lincdb.ini must exist and open for reading; it is closed again at once. A
// directory of that name opens on POSIX, so one byte is read to be sure.
bool ini_file_readable(const std::string& path) {
    if (path.size() > kMaxShortPath) return false;
    platform::File file = platform::kNoFile;
    if (platform::open_file(path, platform::OpenMode::kReadOnly, &file) != 0) return false;
    char byte = 0;
    std::size_t done = 0;
    const bool readable = platform::read_at(file, 0, &byte, 1, &done) == 0;
    platform::close_file(file);
    return readable;
}

// Returns true when a warning was posted; the format falls back to 2 then.
bool read_date(SQIINFO* dh, std::string_view date) {
    bool warned = false;
    if (date.size() != 1) {
        report(dh, frame::kWarning, kMissingDate);
        warned = true;
    }
    if (!date.empty()) {
        const int value = decimal(date);
        if (value < 0 || value > 2) {
            report(dh, frame::kWarning, kBadDate);
            warned = true;
        } else if (!warned) {
            dh->connection->date_format = value;
        }
    }
    if (warned) dh->connection->date_format = kDefaultDate;
    return warned;
}

// A path longer than max leaves the field as it was. connect clears override_directory before
// calling this, so no earlier override survives an overlong one.
void store_short_path(std::string* field, std::string_view value, std::size_t max) {
    const std::string path = platform::short_path(value);
    if (path.size() <= max) *field = path;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A value as a connection string reads it back, so that no value can add
// attributes of its own: in braces when it holds a ';', starts with '{' or
// has blanks at either end. A braced value ends at its first '}', so a value
// that needs braces is cut there.
std::string attribute_text(const std::string& value) {
    const bool blank_edge = !value.empty() && (is_blank(value.front()) || is_blank(value.back()));
    if (value.find(';') == std::string::npos && value.rfind('{', 0) != 0 && !blank_edge)
        return value;
    return "{" + value.substr(0, value.find('}')) + "}";
}

// The text is cut to fit and still terminated: with max_len 10, nine characters and a zero are
// written. A null buffer or a length below 1 is left alone.
void write_completed(const SQIINFO& dh, char* out_str, int max_len) {
    if (out_str == nullptr || max_len <= 0) return;
    const std::string text = completed_string(dh);
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(max_len) - 1);
    std::memcpy(out_str, text.data(), count);
    out_str[count] = '\0';
}

}  // namespace

std::string completed_string(const SQIINFO& dh) {
    const std::string ini = attribute_text(dh.connection->ini_directory);
    const std::string override_directory = attribute_text(dh.connection->override_directory);
    const std::string database = attribute_text(dh.connection->database_name);
    const int needed =
        std::snprintf(nullptr, 0, kCompletedFormat, ini.c_str(), override_directory.c_str(),
                      dh.connection->profile_visibility, dh.connection->flags,
                      dh.connection->date_format, database.c_str(), dh.max_index_columns);
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::snprintf(text.data(), text.size(), kCompletedFormat, ini.c_str(),
                  override_directory.c_str(), dh.connection->profile_visibility,
                  dh.connection->flags, dh.connection->date_format, database.c_str(),
                  dh.max_index_columns);
    text.resize(static_cast<std::size_t>(needed));
    return text;
}

int connect(SQIINFO* dh, const NvAttrList* cs, char* out_str, int max_len) {
    trace::line(report_of(dh), trace::kEntry, "\n%s Entry\n", kName);
    trace::line(report_of(dh), trace::kEntry, "%s dh = %p\n", kName, static_cast<void*>(dh));
    trace::line(report_of(dh), trace::kEntry, "%s max_len = %d\n", kName, max_len);
    acquire_connection(dh);

    const std::string_view ini = attribute(cs, "INI");
    if (ini.empty()) {
        report(dh, frame::kIniMissing);
        release_connection(dh);
        return trace::exit_code(report_of(dh), kName, SQI_ERROR);
    }
    // This same path is checked here and read at the end, so both steps refer to one file.
    const std::string ini_file = platform::short_path(dictionary::lincdb_path(ini));
    if (!ini_file_readable(ini_file)) {
        report(dh, frame::kIniFileMissing);
        release_connection(dh);
        return trace::exit_code(report_of(dh), kName, SQI_ERROR);
    }
    // Nothing in the stored attributes changes before this point, so a failed connect leaves the
    // earlier ones in place.
    store_short_path(&dh->connection->ini_directory, ini, dictionary::kMaxIniDirectory);

    const bool warned = read_date(dh, attribute(cs, "DATE"));
    dh->connection->flags = decimal_or(attribute(cs, "FLAGS"), 0);
    dh->connection->profile_visibility =
        static_cast<signed char>(decimal_or(attribute(cs, "PROFILEVIS"), 3));
    dh->connection->override_directory.clear();
    store_short_path(&dh->connection->override_directory, attribute(cs, "OVERRIDE"),
                     dictionary::kMaxOverrideDirectory);
    assign_bounded(&dh->connection->database_name, attribute(cs, "DBNAME"),
                   dictionary::kMaxDatabaseName);
    dh->max_index_columns = decimal_or(attribute(cs, "MAXIDX"), -1);
    // The string is built from the stored values rather than the input, so it shows the defaults
    // and fallbacks that took effect.
    write_completed(*dh, out_str, max_len);
    trace::line(report_of(dh), trace::kDetail, "%s out_str = %s\n", kName,
                completed_string(*dh).c_str());

    // A connect on a connected handle replaces the list; cached descriptors
    // point into the old one, so they go first.
    dictionary::release_all(dh->connection->cache);
    const dictionary::LincdbSettings settings{
        dh->connection->flags, dh->connection->override_directory, dh->connection->database_name};
    dh->connection->databases = dictionary::read_lincdb(ini_file, settings);
    // An empty database list is not an error; only a date warning changes the result.
    return trace::exit_code(report_of(dh), kName, warned ? SQI_SUCCESS_WITH_INFO : SQI_SUCCESS);
}

// Cached descriptors go before the list they refer to, and the mutex is released last so that both
// steps happen while it is held.
int disconnect(SQIINFO* dh) {
    trace::entry(report_of(dh), "[SQIDisconnect]");
    dictionary::release_all(dh->connection->cache);
    dh->connection->databases = dictionary::DatabaseList();
    release_connection(dh);
    return trace::exit_code(report_of(dh), "[SQIDisconnect]", SQI_SUCCESS);
}

}  // namespace driver
