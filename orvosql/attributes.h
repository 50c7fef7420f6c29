// The connection string orvosql hands to the driver: the user's attributes
// with INI and OVERRIDE made absolute (so saved table definitions work from
// any folder) and, unless the string sets FLAGS itself or the user asked for
// literal keys, FLAGS=32 added so that conditions on key columns use the index.
#pragma once

#include <string>

namespace orvosql {

struct Prepared {
    std::string connection;  // for the driver
    std::string ini;         // the INI folder, absolute; empty when not given
};

bool prepare_connection(const std::string& text, bool literal_keys, Prepared* out,
                        std::string* error);

}  // namespace orvosql
