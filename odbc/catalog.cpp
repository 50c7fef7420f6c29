// The catalog answers liborvoodbc.so gives itself. The catalog calls run a query on
// the statement over the host's catalog functions (orvo_columns,
// orvo_statistics, orvo_special_columns) with the data source's connection
// (orvo_connection()), for the LINC tables of the connection's main database
// ("SALES.CUSTOMER", or CUSTOMER with the schema SALES); for any other table,
// or on a connection the extension did not set up, they pass the call on.
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "odbc/wrapped.h"

namespace {

// ODBC passes text as a pointer and a length: SQL_NTS means it ends with a zero byte, while a
// counted text needs none. Null, a zero length and other negative lengths all give an empty
// string, so callers cannot tell a missing argument from an empty one.
std::string text_of(const SQLCHAR* text, SQLSMALLINT length) {
    if (text == nullptr) return {};
    const char* chars = reinterpret_cast<const char*>(text);
    if (length == SQL_NTS) return chars;
    return length > 0 ? std::string(chars, static_cast<std::size_t>(length)) : std::string();
}

// Doubling each quote keeps the text inside its SQL literal: O'NEIL becomes 'O''NEIL'. The queries
// here are joined together as text, so every text argument has to pass through this function.
std::string literal(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

SQLRETURN execute(SQLHSTMT stmt, const std::string& sql) {
    static const auto exec = odbc::wrapped_function<decltype(&::SQLExecDirect)>("SQLExecDirect");
    if (exec == nullptr) return SQL_ERROR;
    // SQLExecDirect takes a non-const buffer, hence the copy.
    std::string text = sql;
    return exec(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
}

// SQL_CLOSE drops the pending result but keeps the statement usable. Without it, the next query on
// the same handle would meet an open cursor and fail. Closing when no cursor is open does nothing.
void close_cursor(SQLHSTMT stmt) {
    static const auto free_stmt = odbc::wrapped_function<decltype(&::SQLFreeStmt)>("SQLFreeStmt");
    if (free_stmt != nullptr) free_stmt(stmt, SQL_CLOSE);
}

// True when the statement's query gives a row (and the connection knows
// orvo_connection(), which only the extension's data sources have).
bool has_row(SQLHSTMT stmt, const std::string& sql) {
    static const auto fetch = odbc::wrapped_function<decltype(&::SQLFetch)>("SQLFetch");
    // A query that cannot run counts as no row, which is how a connection without
    // orvo_connection() is recognised.
    const bool found =
        SQL_SUCCEEDED(execute(stmt, sql)) && fetch != nullptr && SQL_SUCCEEDED(fetch(stmt));
    // The probe borrows the application's own statement, so its cursor is closed on either outcome
    // before the real query or the passed-on call uses the handle.
    close_cursor(stmt);
    return found;
}

struct LincTable {
    std::string schema;
    std::string name;
    std::string listed;  // as SQLTables lists it: SCHEMA.TABLE
};

// The LINC table the arguments name, when the connection has it.
bool find_table(SQLHSTMT stmt, const std::string& schema, const std::string& table,
                LincTable* out) {
    // With no schema, SALES.CUSTOMER splits at index 5 into SALES and CUSTOMER; only the first dot
    // counts. A schema that is given wins, and the table text is then taken whole. With neither a
    // schema nor a dot, the result is false without any query.
    const std::size_t dot = table.find('.');
    if (!schema.empty()) {
        *out = {schema, table, schema + "." + table};
    } else if (dot != std::string::npos) {
        *out = {table.substr(0, dot), table.substr(dot + 1), table};
    } else {
        return false;
    }
    // out is already filled at this point, so it means something only when the result is true. The
    // LIKE on the table's SQL keeps out ordinary tables that merely have a dot in their name.
    return has_row(stmt,
                   "SELECT orvo_connection() FROM main.sqlite_master WHERE type = 'table' "
                   "AND name = " +
                       literal(out->listed) + " AND sql LIKE '%USING orvo(%'");
}

// The query's result becomes the catalog call's; false when it cannot run.
bool answer(SQLHSTMT stmt, const std::string& sql) {
    // On success the cursor stays open, because the application fetches the catalog rows from this
    // same statement. On failure it is closed, so that the call can still be passed on.
    if (SQL_SUCCEEDED(execute(stmt, sql))) return true;
    close_cursor(stmt);
    return false;
}

// An absent or empty pattern becomes '%' and matches everything. Wildcards in the text are left
// alone, as the result is meant for a LIKE.
std::string pattern_of(const SQLCHAR* text, SQLSMALLINT length) {
    const std::string pattern = text_of(text, length);
    return literal(pattern.empty() ? "%" : pattern);
}

}  // namespace

ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT stmt, SQLCHAR* catalog,
                                              SQLSMALLINT catalog_length, SQLCHAR* schema,
                                              SQLSMALLINT schema_length, SQLCHAR* table,
                                              SQLSMALLINT table_length, SQLCHAR* column,
                                              SQLSMALLINT column_length) {
    const std::string schema_text = text_of(schema, schema_length);
    // LINC tables are stored under their dotted name, so a schema is put in front of the table:
    // SALES and CUST% give 'SALES.CUST%'. Without a schema, the table pattern has to match the
    // whole dotted name.
    const std::string tables = schema_text.empty()
                                   ? pattern_of(table, table_length)
                                   : literal(schema_text + "." + text_of(table, table_length));
    // The probe decides whether the extension set up this connection. In the query, SQLite keeps
    // the order of a CROSS JOIN, so each row of m is read first and supplies the arguments of
    // orvo_columns: for SALES.CUSTOMER, instr gives 6, so the schema is the first 5 characters and
    // the table starts at character 7. The backslash escape lets a caller match an underscore or
    // percent sign literally.
    if (has_row(stmt, "SELECT orvo_connection()") &&
        answer(stmt,
               "SELECT NULL AS TABLE_CAT, NULL AS TABLE_SCHEM, m.name AS TABLE_NAME, "
               "c.COLUMN_NAME, c.DATA_TYPE, c.TYPE_NAME, c.COLUMN_SIZE, c.BUFFER_LENGTH, "
               "c.DECIMAL_DIGITS, c.NUM_PREC_RADIX, c.NULLABLE, c.REMARKS, c.COLUMN_DEF, "
               "c.SQL_DATA_TYPE, c.SQL_DATETIME_SUB, c.CHAR_OCTET_LENGTH, c.ORDINAL_POSITION, "
               "c.IS_NULLABLE FROM main.sqlite_master m CROSS JOIN orvo_columns(orvo_connection(), "
               "substr(m.name, 1, instr(m.name, '.') - 1), substr(m.name, instr(m.name, '.') + 1)) "
               "c WHERE m.type = 'table' AND m.sql LIKE '%USING orvo(%' AND m.name LIKE " +
                   tables + " ESCAPE '\\' AND c.COLUMN_NAME LIKE " +
                   pattern_of(column, column_length) +
                   " ESCAPE '\\' AND c.COLUMN_NAME <> 'ROWID' ORDER BY m.name, "
                   "c.ORDINAL_POSITION")) {
        return SQL_SUCCESS;
    }
    static const auto pass = odbc::wrapped_function<decltype(&::SQLColumns)>("SQLColumns");
    return pass == nullptr ? SQL_ERROR
                           : pass(stmt, catalog, catalog_length, schema, schema_length, table,
                                  table_length, column, column_length);
}

ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT stmt, SQLCHAR* catalog,
                                                 SQLSMALLINT catalog_length, SQLCHAR* schema,
                                                 SQLSMALLINT schema_length, SQLCHAR* table,
                                                 SQLSMALLINT table_length, SQLUSMALLINT unique,
                                                 SQLUSMALLINT reserved) {
    LincTable t;
    // find_table has to come first, since the query text is built from the t it fills. The last
    // argument is 1 for SQL_INDEX_ALL and 0 for any other value of unique; reserved matters only
    // to the passed-on call.
    if (find_table(stmt, text_of(schema, schema_length), text_of(table, table_length), &t) &&
        answer(stmt, "SELECT NULL AS TABLE_CAT, NULL AS TABLE_SCHEM, " + literal(t.listed) +
                         " AS TABLE_NAME, NON_UNIQUE, INDEX_QUALIFIER, INDEX_NAME, TYPE, "
                         "ORDINAL_POSITION, COLUMN_NAME, ASC_OR_DESC, CARDINALITY, PAGES, "
                         "FILTER_CONDITION FROM orvo_statistics(orvo_connection(), " +
                         literal(t.schema) + ", " + literal(t.name) + ", " +
                         std::to_string(unique == SQL_INDEX_ALL ? 1 : 0) + ")")) {
        return SQL_SUCCESS;
    }
    static const auto pass = odbc::wrapped_function<decltype(&::SQLStatistics)>("SQLStatistics");
    return pass == nullptr ? SQL_ERROR
                           : pass(stmt, catalog, catalog_length, schema, schema_length, table,
                                  table_length, unique, reserved);
}

ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT identifier_type,
                                                     SQLCHAR* catalog, SQLSMALLINT catalog_length,
                                                     SQLCHAR* schema, SQLSMALLINT schema_length,
                                                     SQLCHAR* table, SQLSMALLINT table_length,
                                                     SQLUSMALLINT scope, SQLUSMALLINT nullable) {
    LincTable t;
    // Testing the identifier type first sends other requests, such as SQL_ROWVER, straight to the
    // wrapped driver without a query on the statement. scope and nullable do not shape the answer
    // given here.
    if (identifier_type == SQL_BEST_ROWID &&
        find_table(stmt, text_of(schema, schema_length), text_of(table, table_length), &t) &&
        answer(stmt,
               "SELECT SCOPE, COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, "
               "BUFFER_LENGTH, DECIMAL_DIGITS, PSEUDO_COLUMN FROM "
               "orvo_special_columns(orvo_connection(), " +
                   literal(t.schema) + ", " + literal(t.name) + ")")) {
        return SQL_SUCCESS;
    }
    static const auto pass =
        odbc::wrapped_function<decltype(&::SQLSpecialColumns)>("SQLSpecialColumns");
    return pass == nullptr ? SQL_ERROR
                           : pass(stmt, identifier_type, catalog, catalog_length, schema,
                                  schema_length, table, table_length, scope, nullable);
}
