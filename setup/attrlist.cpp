/*
 * Turns a connection string into an ordered list of pairs in one pass from left to right.
 * parse_attributes hands each pair to set_attribute, so the last of several equal keywords gives
 * the value while the first gives the place. The search for a data source name runs on the
 * finished list.
 */
#include "setup/attrlist.h"

#include <algorithm>
#include <array>

#include "nvsupp/text.h"

namespace orvoset {

namespace {

// Changes a to z alone, whatever the locale; other bytes stay as they are.
std::string upper(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; });
    return out;
}

// Compares exactly, so the keyword must already be in upper case.
bool braces_allowed(std::string_view keyword) {
    return keyword == "DRIVER" || keyword.starts_with("SQITARGET") ||
           keyword.starts_with("REMOTESTRING");
}

}  // namespace

AttrList parse_attributes(std::string_view text, DefaultDsn rule) {
    AttrList list;
    if (text.empty() || text == ";") return list;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t equals = text.find('=', at);
        if (equals == std::string_view::npos) break;
        const std::string keyword = upper(text.substr(at, equals - at));
        std::size_t start = equals + 1;
        std::size_t end;
        if (braces_allowed(keyword) && start < text.size() && text[start] == '{') {
            ++start;
            // Without a closing brace find gives npos, which min turns into the text's length: the
            // value then takes all that is left.
            end = std::min(text.find('}', start), text.size());
            at = std::min(end + 1, text.size());
        } else {
            end = std::min(text.find(';', start), text.size());
            // Stays on the ';', which the shared step below skips for both kinds of value.
            at = end;
        }
        set_attribute(list, keyword, text.substr(start, end - start));
        if (at < text.size() && text[at] == ';') ++at;
    }
    constexpr std::array kNames = {"DSN", "DRIVER", "FILEDSN"};
    const bool named = std::ranges::any_of(
        kNames, [&](const char* name) { return find_attribute(list, name) != nullptr; });
    if (rule == DefaultDsn::kAdd && !named) set_attribute(list, "DSN", "DEFAULT");
    return list;
}

// The pointer leads into the list, so a later set_attribute may change its text or leave it
// dangling.
const std::string* find_attribute(const AttrList& list, std::string_view keyword) {
    auto it = std::ranges::find_if(
        list.pairs, [&](const Attribute& a) { return nvsupp::equal_nocase(a.keyword, keyword); });
    return it == list.pairs.end() ? nullptr : &it->value;
}

void set_attribute(AttrList& list, std::string_view keyword, std::string_view value) {
    auto it = std::ranges::find_if(
        list.pairs, [&](const Attribute& a) { return nvsupp::equal_nocase(a.keyword, keyword); });
    if (it != list.pairs.end()) {
        it->value = value;
    } else {
        list.pairs.push_back({upper(keyword), std::string(value)});
    }
}

}  // namespace orvoset
