/*
 * Answers configuration lookups through a handle that holds the parsed sections of one INI file
 * and a current key path. A caller opens the handle, sets the key path, looks up values and closes
 * it. Each lookup asks the platform's store first and then the sections in memory, so later edits
 * to the file are not seen by an open handle.
 */
#include "nvsupp/config.h"

#include <algorithm>
#include <cstdlib>

#include "nvsupp/memory.h"
#include "nvsupp/text.h"
#include "platform/platform.h"

namespace nvsupp {

namespace {

constexpr int kDefaulted = 1;  // beside kOk and kFailed

std::vector<std::string> candidate_files() {
    // A variable that is set but empty counts as not set, here and for HOME below.
    if (const char* chosen = std::getenv("ORVO_CONFIG"); chosen != nullptr && *chosen != '\0') {
        return {chosen};
    }
    std::vector<std::string> files;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        files.push_back(std::string(home) + "/.config/orvo/orvo.ini");
    }
    files.push_back("/etc/orvo/orvo.ini");
    return files;
}

std::vector<IniSection> read_configuration() {
    std::string text;
    for (const auto& path : candidate_files()) {
        // The first readable file ends the search and files are not merged, so an empty one in
        // HOME still hides the one in /etc.
        if (platform::read_text_file(path, &text) == 0) return parse_ini(text);
    }
    return {};
}

}  // namespace

std::string section_name(std::string_view key_path, std::string_view section) {
    std::string name(key_path);
    // Only the key path is rewritten: "A\B" with section "C\D" gives "A/B/C\D".
    std::ranges::replace(name, '\\', '/');
    if (!section.empty()) {
        if (!name.empty()) name += '/';
        name += section;
    }
    return name;
}

std::string registry_key(std::string_view key_path, std::string_view section) {
    std::string key(key_path);
    if (!section.empty()) {
        if (!key.empty()) key += '\\';
        key += section;
    }
    return key;
}

}  // namespace nvsupp

using nvsupp::guarded;

extern "C" {

NvRegistry* open_registry(void) {
    return guarded<NvRegistry*>(nullptr, [] {
        auto reg = std::make_unique<NvRegistry>();
        reg->sections = nvsupp::read_configuration();
        return reg.release();
    });
}

int set_config(NvRegistry* reg, const char* key_path) {
    return guarded(nvsupp::kFailed, [&] {
        if (reg == nullptr || key_path == nullptr) return nvsupp::kFailed;
        // Replaces the earlier path, so one handle can serve several keys in turn. The text is
        // copied; a null argument leaves the old path in place.
        reg->key_path = key_path;
        return nvsupp::kOk;
    });
}

int get_profile_string(NvRegistry* reg, int /*which*/, const char* section, const char* value_name,
                       const char* default_text, char* out, int out_size) {
    const std::string_view fallback = default_text != nullptr ? default_text : "";
    // The default is written first, so out already holds it on the later returns that find no
    // value. A null default leaves an empty text and fails.
    if (!nvsupp::copy_cut(fallback, out, out_size)) return nvsupp::kFailed;
    if (reg == nullptr || section == nullptr || value_name == nullptr || default_text == nullptr) {
        return nvsupp::kFailed;
    }
    return guarded(nvsupp::kFailed, [&] {
        if (std::string stored; platform::stored_setting(
                nvsupp::registry_key(reg->key_path, section), value_name, &stored)) {
            nvsupp::copy_cut(stored, out, out_size);
            return nvsupp::kOk;
        }
        const std::string* value = nvsupp::find_ini_value(
            reg->sections, nvsupp::section_name(reg->key_path, section), value_name);
        if (value == nullptr) return nvsupp::kDefaulted;
        nvsupp::copy_cut(*value, out, out_size);
        return nvsupp::kOk;
    });
}

void close_registry(NvRegistry* reg) {
    delete reg;
}

}  // extern "C"
