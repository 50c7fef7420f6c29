// .tables and .schema: the LINC tables and views of the session, and the
// layout of each as the driver's catalog describes it (orvo_tables,
// orvo_columns, orvo_statistics): its columns with their SQL types and LINC
// field kinds and lengths, then its profiles, each with its key.
#pragma once

#include <string>

#include "orvosql/session.h"

namespace orvosql {

// pattern: empty for all, else a LIKE pattern matched against SCHEMA.NAME and NAME.
bool show_tables(Session* s, const std::string& pattern);
bool show_schema(Session* s, const std::string& pattern);

}  // namespace orvosql
