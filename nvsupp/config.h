// Configuration values: the system's own store first (the registry on
// Windows: key path, '\', section, current user before machine-wide; see
// platform::stored_setting), then one INI file read when a handle is opened.
//
// The file: $ORVO_CONFIG when that is set (and then no other), else
// $HOME/.config/orvo/orvo.ini when it can be read, else /etc/orvo/orvo.ini.
// No readable file means every value takes its default.
//
// Callers name values the registry way: a key path given to set_config, then a
// section and a value name. Key path and section map to one INI section: every
// '\' of the key path becomes '/', then "/" and the section follow when the
// section is not empty. So key path "SOFTWARE\Norvale Orvo III\Configuration"
// with section "Orvo SQI" reads [SOFTWARE/Norvale Orvo III/Configuration/Orvo SQI],
// and with an empty section [SOFTWARE/Norvale Orvo III/Configuration]. Without
// a key path the section alone names it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nvsupp/inifile.h"
#include "support/support.h"

struct NvRegistry {
    std::vector<nvsupp::IniSection> sections;
    std::string key_path;
};

namespace nvsupp {

std::string section_name(std::string_view key_path, std::string_view section);
// The registry key of a section: "KEY PATH\SECTION", or either alone.
std::string registry_key(std::string_view key_path, std::string_view section);

}  // namespace nvsupp
