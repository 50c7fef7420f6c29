// Connection strings: KEY=value pairs separated by ';', for example
// "INI=C:\DATA;DATE=1;SQITarget1={INI=C:\DATA;DATE=1}".
//
//  - Blanks around a keyword and around a plain value are dropped.
//  - A value that starts with '{' runs to the next '}' and keeps everything in
//    between as it is, ';' and '=' included; the braces are dropped. Only
//    blanks may follow the '}' before the next ';' or the end.
//  - Empty segments (";;", a trailing ';', an empty string) hold no pair.
//  - Malformed: a segment without '=', an empty keyword, a '{' without its
//    '}', or text after a closing brace.
#pragma once

#include <string_view>
#include <vector>

namespace nvsupp {

struct TextPair {
    std::string_view keyword;
    std::string_view value;
};

// Appends the pairs of text to pairs, in order, as views into text. False when
// the text is malformed; pairs may then hold a part of them.
bool split_connection_string(std::string_view text, std::vector<TextPair>* pairs);

}  // namespace nvsupp
