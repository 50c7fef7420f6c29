/*
 * Cuts INI text into trimmed lines and files each value under the section header last seen,
 * keeping sections and values in file order; lookups then scan that order from the front. A header
 * that occurs twice makes two sections.
 */
#include "nvsupp/inifile.h"

#include <algorithm>

#include "nvsupp/text.h"

namespace nvsupp {

namespace {

void add_line(std::string_view line, std::vector<IniSection>* sections) {
    if (line.empty() || line.front() == ';' || line.front() == '#') return;
    if (line.front() == '[' && line.back() == ']') {
        sections->push_back({std::string(trim(line.substr(1, line.size() - 2))), {}});
        return;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view name = trim(line.substr(0, equals));
    if (name.empty()) return;
    sections->back().values.push_back(
        {std::string(name), std::string(trim(line.substr(equals + 1)))});
}

}  // namespace

std::vector<IniSection> parse_ini(std::string_view text) {
    // The nameless first section gives add_line a back() to append to before any header is seen.
    std::vector<IniSection> sections(1);
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        add_line(trim(text.substr(0, end)), &sections);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return sections;
}

const std::string* find_ini_value(const std::vector<IniSection>& sections, std::string_view section,
                                  std::string_view name) {
    for (const auto& candidate : sections) {
        // A section that lacks the value does not end the search: a later one of the same name may
        // hold it.
        if (!equal_nocase(candidate.name, section)) continue;
        for (const auto& value : candidate.values) {
            if (equal_nocase(value.name, name)) return &value.value;
        }
    }
    return nullptr;
}

}  // namespace nvsupp
