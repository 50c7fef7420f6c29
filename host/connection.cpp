/*
 * Keeps a registry of open driver connections keyed by connection string, and a list of the
 * driver's warnings. open_connection looks the string up and, on a miss, parses it, opens a
 * handle, connects, reads CODEPAGE and FLAGS, and only then stores the result, so a failed attempt
 * leaves no entry behind. Driver calls post into the connection's own diagnostics; keep_warnings
 * moves the warnings from there to the registry, where take_warnings collects them.
 * describe_columns needs a connection that open_connection returned, because it uses its handle
 * and registry pointer.
 */
#include "host/connection.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "support/support.h"

namespace host {
namespace {

constexpr std::size_t kMaxWarnings = 200;

// Only for a handle whose connect succeeded; the connection is ended before the handle is closed.
void disconnect(DriverConnection* c) {
    c->sqi->disconnect(c->dh);
    c->sqi->close(c->dh);
}

struct AttributeList {
    // Released by the destructor, so every return from open_connection after the parse gives the
    // handle back.
    NvMemory* memory = nv_mem_alloc_handle(0);
    NvAttrList* list = nullptr;
    ~AttributeList() { nv_mem_release_handle(memory); }
};

// Which of "missing or locked" stops lincdb.ini in the INI folder.
std::string ini_problem(const char* ini) {
    // An empty result means nothing to add: the caller appends this text to its own error message.
    if (ini == nullptr || *ini == '\0') return "";
    std::string folder = ini;
    const char last = folder.back();
    const std::string file = folder + (last == '/' || last == '\\' ? "" : "/") + "lincdb.ini";
    if (!platform::file_exists(folder)) return " (there is no folder " + folder + ")";
    if (!platform::file_exists(file)) return " (the folder " + folder + " holds no lincdb.ini)";
    // Existing is not enough, as permissions may still forbid reading, so the file is opened once
    // as a probe and closed again.
    platform::File opened = platform::kNoFile;
    if (const int error = platform::open_file(file, platform::OpenMode::kReadOnly, &opened);
        error != 0) {
        return " (" + file + " is there but cannot be read: " + std::strerror(error) + ")";
    }
    platform::close_file(opened);
    return "";
}

}  // namespace

Registry::~Registry() {
    // DriverConnection has no destructor of its own, so the driver handles must be closed here,
    // before the map frees the objects.
    for (auto& [attributes, connection] : connections) disconnect(connection.get());
}

DriverConnection* open_connection(Registry* registry, const std::string& attributes,
                                  std::string* error) {
    // The key is the exact text: "DATE=0;FLAGS=4" and "FLAGS=4;DATE=0" give two connections.
    auto found = registry->connections.find(attributes);
    if (found != registry->connections.end()) return found->second.get();
    const Sqi* sqi = driver_library(error);
    if (sqi == nullptr) return nullptr;
    AttributeList list;
    if (parse_connection_string(&list.list, list.memory, attributes.c_str(), SQI_NTS, 0, 0) != 0 ||
        list.list == nullptr) {
        *error = "malformed connection string '" + attributes + "' (expected KEYWORD=value;...)";
        return nullptr;
    }
    auto c = std::make_unique<DriverConnection>();
    c->sqi = sqi;
    c->attributes = attributes;
    c->registry = registry;
    // The driver receives the address of c->diagnostics. The object lives on the heap, so moving
    // the unique_ptr into the map later leaves that address unchanged.
    if (sqi->open(&c->diagnostics, &c->dh, host_callback, "") != SQI_SUCCESS) {
        *error = "cannot open a driver handle: " + error_text(c->diagnostics, "out of memory");
        return nullptr;
    }
    char completed[1024] = {};
    const int result = sqi->connect(c->dh, list.list, nullptr, completed, sizeof completed);
    if (result != SQI_SUCCESS && result != SQI_SUCCESS_WITH_INFO) {
        *error = "cannot connect with '" + attributes +
                 "': " + error_text(c->diagnostics, "the driver refused the connection") +
                 ini_problem(get_attribute_value(list.list, "INI"));
        // Not connected yet, so the handle is only closed; the CODEPAGE failure below comes after
        // a successful connect and needs disconnect().
        sqi->close(c->dh);
        return nullptr;
    }
    keep_warnings(registry, &c->diagnostics);
    const char* code_page = get_attribute_value(list.list, "CODEPAGE");
    if (code_page != nullptr && !code_page_named(code_page, &c->code_page)) {
        *error = "unknown CODEPAGE '" + std::string(code_page) + "' (1252 or LATIN1)";
        disconnect(c.get());
        return nullptr;
    }
    const char* flags = get_attribute_value(list.list, "FLAGS");
    // FLAGS is a sum of bits: 36 is 32 + 4 and sets both fields, 4 sets physical_deletion alone,
    // and a missing FLAGS counts as 0.
    const int flag_bits = flags != nullptr ? std::atoi(flags) : 0;
    c->key_ranges = (flag_bits & kKeyRangesFlag) != 0;
    c->physical_deletion = (flag_bits & kPhysicalDeletionFlag) != 0;
    // Taken before the move empties c. The registry owns the object, so the pointer is valid as
    // long as the registry lives.
    DriverConnection* raw = c.get();
    registry->connections.emplace(attributes, std::move(c));
    return raw;
}

void add_warning(Registry* registry, std::string text) {
    // With 200 warnings held, the oldest is dropped to make room for the new one.
    if (registry->warnings.size() >= kMaxWarnings)
        registry->warnings.erase(registry->warnings.begin());
    registry->warnings.push_back(std::move(text));
}

void keep_warnings(Registry* registry, Diagnostics* d) {
    for (const Diagnostic& posted : d->posted) {
        if (is_warning(posted)) add_warning(registry, posted.sqlstate + " " + posted.message);
    }
    d->posted.clear();
}

std::vector<std::string> take_warnings(Registry* registry) {
    std::vector<std::string> taken;
    // The swap leaves the registry's list empty, so a warning is handed out once.
    taken.swap(registry->warnings);
    return taken;
}

bool describe_columns(DriverConnection* connection, const std::string& schema,
                      const std::string& name, SqiTableInfo* dti, std::vector<SqiColumnInfo>* dci,
                      std::string* error) {
    const Sqi& sqi = *connection->sqi;
    Diagnostics* d = &connection->diagnostics;
    const std::string label = schema + "." + name;
    dci->clear();
    int result = sqi.get_table_info(d, connection->dh, nullptr, schema.c_str(), name.c_str(), dti);
    // The array is sized before the driver fills it. A count of zero skips the second call and
    // leaves dci empty, which is reported as an error below.
    if (result == SQI_SUCCESS && dti->column_count > 0) {
        dci->resize(static_cast<std::size_t>(dti->column_count));
        result = sqi.get_column_info(d, connection->dh, nullptr, schema.c_str(), name.c_str(),
                                     dti->column_count, dci->data());
    }
    if (result == SQI_NOT_FOUND) {
        *error = "no table or view " + label + " in the LINC databases of '" +
                 connection->attributes + "'";
        return false;
    }
    if (result != SQI_SUCCESS || dci->empty()) {
        *error = "cannot describe " + label + ": " + error_text(*d, "the driver gave no columns");
        return false;
    }
    if (std::string(dci->back().column) != "ROWID") {
        *error = "cannot describe " + label + ": the driver named no ROWID column last";
        return false;
    }
    keep_warnings(connection->registry, d);
    return true;
}

}  // namespace host
