// INI text: "[section]" header lines, "name=value" lines, and comment lines
// that start with ';' or '#'. Names and values are trimmed; lines of any other
// shape are skipped. Sections and names match without regard to case, and the
// first of repeated values wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nvsupp {

struct IniValue {
    std::string name;
    std::string value;
};

struct IniSection {
    std::string name;
    std::vector<IniValue> values;
};

// Lines before the first header belong to a section with an empty name.
std::vector<IniSection> parse_ini(std::string_view text);

// The value, or null when no section of that name holds it.
const std::string* find_ini_value(const std::vector<IniSection>& sections, std::string_view section,
                                  std::string_view name);

}  // namespace nvsupp
