// Result columns of LINC decimal fields, as liborvoodbc.so describes them. The
// SQLite ODBC driver takes the declared NUMERIC(p,s) for SQL_DOUBLE of size p
// and drops the scale; this library reports SQL_NUMERIC with the field's
// precision and scale from the data driver's catalog (orvo_columns, run on the
// statement's connection), and hands such a column over as text where the
// application asks for the default C type (SQL_C_CHAR is ODBC's default for
// SQL_NUMERIC). It keeps which connection each statement belongs to for that.
#pragma once

#include <sql.h>

namespace odbc {

// The statement is freed: its connection is forgotten.
void forget_statement(SQLHSTMT stmt);

}  // namespace odbc
