// The setup library's own attribute lists: keyword and value pairs parsed from
// a connection string. Keywords are kept in upper case and found without
// regard to case; setting a keyword again replaces its value. A list owns all
// its texts, which go together when the list goes; lists share nothing, so
// threads may make and drop them freely.
//
// Parsing: "" and ";" give an empty list. Otherwise each pair's keyword runs to
// the next '=' (no '=' ends parsing); the value runs to the next ';' or the
// end, except that for DRIVER and for keywords starting SQITARGET or
// REMOTESTRING a value starting with '{' runs to the next '}' and keeps what
// lies between (';' included). The ';' after a pair is skipped. A non-empty
// string without DSN, DRIVER or FILEDSN gets DSN=DEFAULT, unless the caller
// asks for the pairs alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvoset {

struct Attribute {
    std::string keyword;  // upper case
    std::string value;
};

struct AttrList {
    std::vector<Attribute> pairs;
};

enum class DefaultDsn { kAdd, kPairsOnly };

AttrList parse_attributes(std::string_view text, DefaultDsn rule);

// The value (empty when the pair had none), or nullptr when absent.
const std::string* find_attribute(const AttrList& list, std::string_view keyword);
void set_attribute(AttrList& list, std::string_view keyword, std::string_view value);

}  // namespace orvoset
