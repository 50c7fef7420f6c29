/*
 * Parses the user's connection string into an attribute list held in a temporary memory handle,
 * adds a default FLAGS where allowed, and writes the list back as text with folder paths made
 * absolute, so that the caller keeps only plain strings.
 */
#include "orvosql/attributes.h"

#include <cctype>
#include <filesystem>

#include "support/support.h"

namespace orvosql {
namespace {

constexpr const char* kKeyRanges = "32";

bool is_folder_key(const std::string& keyword) {
    std::string upper;
    for (char c : keyword) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "INI" || upper == "OVERRIDE";
}

}  // namespace

bool prepare_connection(const std::string& text, bool literal_keys, Prepared* out,
                        std::string* error) {
    NvMemory* memory = nv_mem_alloc_handle(0);
    NvAttrList* list = nullptr;
    const bool parsed = parse_connection_string(&list, memory, text.c_str(), -3, 0, 0) == 0 && list;
    if (!parsed) {
        nv_mem_release_handle(memory);
        *error = "malformed connection string '" + text + "' (expected KEYWORD=value;...)";
        return false;
    }
    if (!literal_keys && get_attribute_value(list, "FLAGS") == nullptr) {
        append_pair(&list, "FLAGS", kKeyRanges, memory);
    }
    std::string& connection = out->connection;
    connection.clear();
    for (int i = 0; i < attribute_count(list); ++i) {
        const char* keyword = nullptr;
        const char* value = nullptr;
        attribute_at(list, i, &keyword, &value);
        std::string v = value != nullptr ? value : "";
        // Run in /srv, INI=conf/../linc becomes INI=/srv/linc; an empty value stays empty.
        if (is_folder_key(keyword) && !v.empty()) {
            std::error_code ignored;
            v = std::filesystem::absolute(v, ignored).lexically_normal().string();
        }
        // Both folder keys can reach this test, and the first letter tells INI from OVERRIDE. A
        // later INI in the list replaces an earlier one.
        if (is_folder_key(keyword) && std::toupper(static_cast<unsigned char>(keyword[0])) == 'I')
            out->ini = v;
        connection += (connection.empty() ? "" : ";") + std::string(keyword) + "=" + v;
    }
    // The loop reads keyword and value from a list built with this handle, so the release has to
    // wait until they are copied.
    nv_mem_release_handle(memory);
    return true;
}

}  // namespace orvosql
