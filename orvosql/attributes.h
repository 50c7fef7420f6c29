// The connection string orvosql hands to the driver: the user's attributes
// with INI and OVERRIDE made absolute (so saved table definitions work from
// any folder) and, unless the string sets FLAGS itself or the user asked for
// literal keys, FLAGS=32 added so that conditions on key columns use the index.
#pragma once

#include <string>

namespace orvosql {

bool prepare_connection(const std::string& text, bool literal_keys, std::string* out,
                        std::string* error);

}  // namespace orvosql
