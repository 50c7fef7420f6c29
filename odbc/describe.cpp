/*
 * Makes result columns read straight from LINC decimal fields appear as SQL_NUMERIC with the
 * precision and scale of the catalog. The allocation calls note which connection each statement
 * belongs to. The describing and fetching calls go to the wrapped driver, while linc_decimal
 * traces the column to its table and asks the catalog on a second statement of that connection.
 * What it finds is kept per statement in one locked map until the statement is freed. A statement
 * missing from that map keeps the driver's own description.
 */
#include "odbc/describe.h"

#include <sqlext.h>

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "odbc/wrapped.h"

namespace {

// precision counts all digits and scale those after the point. Values from catalog_decimal have a
// precision above zero and a scale of zero or more.
struct Decimal {
    SQLULEN precision;
    SQLSMALLINT scale;
};

// A LINC column a statement's result read, and what the catalog says of it.
struct Known {
    // These three together are the look-up key, with SCHEMA.TABLE names already split.
    std::string schema, table, column;
    // Empty means that the catalog was asked and gave no usable decimal, which is worth keeping as
    // well: it saves asking again.
    std::optional<Decimal> decimal;
};

// Which connection each statement belongs to, and the columns looked up on it.
struct Statement {
    SQLHDBC dbc = SQL_NULL_HDBC;
    // Entries are found by name and not by column number, so they still fit when the statement
    // later runs another query.
    std::vector<Known> known;
};

// The lock covers the map and the entries in it. It is held only for map work and never during a
// driver call, so a slow query on one statement does not stop the others.
struct Statements {
    std::mutex lock;
    std::unordered_map<SQLHSTMT, Statement> of;
};

Statements& statements() {
    static Statements all;
    return all;
}

void remember(SQLHSTMT stmt, SQLHDBC dbc) {
    const std::lock_guard<std::mutex> hold(statements().lock);
    // Assigning replaces an old entry, so a handle value that the driver uses again does not
    // inherit the columns of its predecessor.
    statements().of[stmt] = Statement{dbc, {}};
}

SQLHDBC connection_of(SQLHSTMT stmt) {
    const std::lock_guard<std::mutex> hold(statements().lock);
    const auto found = statements().of.find(stmt);
    // A null handle means that the statement was not registered here.
    return found != statements().of.end() ? found->second.dbc : SQL_NULL_HDBC;
}

// What an earlier look-up on the statement found for the column.
std::optional<Known> known(SQLHSTMT stmt, const Known& column) {
    const std::lock_guard<std::mutex> hold(statements().lock);
    const auto found = statements().of.find(stmt);
    if (found == statements().of.end()) return std::nullopt;
    // The match is returned as a copy, because a reference into the vector could not be used once
    // the lock is released. An empty result means never looked up, unlike an entry whose decimal
    // is empty.
    for (const Known& k : found->second.known) {
        if (k.schema == column.schema && k.table == column.table && k.column == column.column)
            return k;
    }
    return std::nullopt;
}

void keep(SQLHSTMT stmt, const Known& column) {
    const std::lock_guard<std::mutex> hold(statements().lock);
    const auto found = statements().of.find(stmt);
    // If the statement was freed during the look-up, the finding is dropped rather than creating
    // an entry that nothing would remove.
    if (found != statements().of.end()) found->second.known.push_back(column);
}

// A text attribute of a result column, as the wrapped driver gives it.
std::string column_text(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field) {
    // Going to the wrapped driver directly matters: this library's own SQLColAttribute calls
    // linc_decimal, which calls this function, and would recurse.
    static const auto attribute =
        odbc::wrapped_function<decltype(&::SQLColAttribute)>("SQLColAttribute");
    // The buffer starts as zeros and is offered one byte short, so the text read from it always
    // ends. A failed call gives an empty string, which callers treat as no match.
    std::array<char, 256> text{};
    SQLSMALLINT length = 0;
    if (attribute == nullptr || !SQL_SUCCEEDED(attribute(stmt, column, field, text.data(),
                                                         text.size() - 1, &length, nullptr)))
        return {};
    return text.data();
}

// The precision and scale orvo_columns gives the LINC column, on a statement
// of its own on conn.
std::optional<Decimal> catalog_decimal(SQLHDBC dbc, const std::string& schema,
                                       const std::string& table, const std::string& column) {
    static const auto alloc = odbc::wrapped_function<decltype(&::SQLAllocHandle)>("SQLAllocHandle");
    static const auto bind =
        odbc::wrapped_function<decltype(&::SQLBindParameter)>("SQLBindParameter");
    static const auto exec = odbc::wrapped_function<decltype(&::SQLExecDirect)>("SQLExecDirect");
    static const auto fetch = odbc::wrapped_function<decltype(&::SQLFetch)>("SQLFetch");
    static const auto get = odbc::wrapped_function<decltype(&::SQLGetData)>("SQLGetData");
    static const auto release = odbc::wrapped_function<decltype(&::SQLFreeHandle)>("SQLFreeHandle");
    if (alloc == nullptr || bind == nullptr || exec == nullptr || fetch == nullptr ||
        get == nullptr || release == nullptr)
        return std::nullopt;
    // A separate statement leaves the application's open result and its fetch position alone.
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(alloc(SQL_HANDLE_STMT, dbc, &stmt))) return std::nullopt;
    // SQLBindParameter stores the addresses, and the driver reads them only when the query runs.
    // The strings and lengths must therefore outlive the loop, up to the exec call.
    const std::array<const std::string*, 3> values = {&schema, &table, &column};
    std::array<SQLLEN, 3> lengths{};
    bool ok = true;
    for (SQLUSMALLINT i = 0; i < values.size() && ok; ++i) {
        lengths[i] = static_cast<SQLLEN>(values[i]->size());
        // ODBC counts parameters from 1, so i = 0 binds the schema to the first question mark. The
        // first failure ends the loop and also keeps the query from running.
        ok = SQL_SUCCEEDED(bind(stmt, i + 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                values[i]->size(), 0, const_cast<char*>(values[i]->c_str()),
                                lengths[i], &lengths[i]));
    }
    std::string sql =
        "SELECT COLUMN_SIZE, DECIMAL_DIGITS FROM orvo_columns(orvo_connection(), ?, ?) "
        "WHERE TYPE_NAME = 'NUMERIC' AND COLUMN_NAME = ?";
    SQLINTEGER precision = 0;
    SQLINTEGER scale = 0;
    // Each step needs the one before it, and the first failure skips the rest. A column that is
    // not NUMERIC in the catalog gives no row, so the fetch ends the chain.
    ok = ok && SQL_SUCCEEDED(exec(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS)) &&
         SQL_SUCCEEDED(fetch(stmt)) &&
         SQL_SUCCEEDED(get(stmt, 1, SQL_C_SLONG, &precision, sizeof precision, nullptr)) &&
         SQL_SUCCEEDED(get(stmt, 2, SQL_C_SLONG, &scale, sizeof scale, nullptr));
    // Reached after failures too, so that the extra statement is not left on the connection.
    release(SQL_HANDLE_STMT, stmt);
    if (!ok || precision <= 0 || scale < 0) return std::nullopt;
    return Decimal{static_cast<SQLULEN>(precision), static_cast<SQLSMALLINT>(scale)};
}

// The precision and scale of a result column read straight from a LINC
// decimal field; nullopt for any other column (an expression, say).
std::optional<Decimal> linc_decimal(SQLHSTMT stmt, SQLUSMALLINT column) {
    // The type name is the cheapest test and comes first: columns of other types cost one
    // attribute call and no catalog query.
    if (column_text(stmt, column, SQL_DESC_TYPE_NAME) != "NUMERIC") return std::nullopt;
    const SQLHDBC dbc = connection_of(stmt);
    if (dbc == SQL_NULL_HDBC) return std::nullopt;
    // The driver's catalog name is the SQLite database: the LINC database's
    // schema, or main, where the table is named SCHEMA.TABLE.
    Known field{column_text(stmt, column, SQL_DESC_CATALOG_NAME),
                column_text(stmt, column, SQL_DESC_BASE_TABLE_NAME),
                column_text(stmt, column, SQL_DESC_BASE_COLUMN_NAME), std::nullopt};
    if (field.schema == "main") {
        // SALES.CUSTOMER has its dot at 5, giving the schema SALES; erasing 6 characters leaves
        // the table CUSTOMER. A table in main without a dot is not a LINC table.
        const std::size_t dot = field.table.find('.');
        if (dot == std::string::npos) return std::nullopt;
        field.schema = field.table.substr(0, dot);
        field.table.erase(0, dot + 1);
    }
    // The stored answer is returned even when its decimal is empty. Applications often ask for
    // several attributes of one column, and this keeps that to a single catalog query.
    if (const auto seen = known(stmt, field)) return seen->decimal;
    field.decimal = catalog_decimal(dbc, field.schema, field.table, field.column);
    keep(stmt, field);
    return field.decimal;
}

// What a numeric attribute of a LINC decimal column is, when this library
// answers it.
std::optional<SQLLEN> decimal_attribute(const Decimal& d, SQLUSMALLINT field) {
    // ODBC 2 and ODBC 3 have separate numbers for some of these attributes, so both names are
    // listed for precision, scale and length.
    switch (field) {
        case SQL_DESC_TYPE:
        case SQL_DESC_CONCISE_TYPE:
            return SQL_NUMERIC;
        case SQL_DESC_PRECISION:
        case SQL_COLUMN_PRECISION:
        case SQL_DESC_LENGTH:
            return static_cast<SQLLEN>(d.precision);
        case SQL_DESC_SCALE:
        case SQL_COLUMN_SCALE:
            return d.scale;
        case SQL_DESC_DISPLAY_SIZE:
        case SQL_COLUMN_LENGTH:
        case SQL_DESC_OCTET_LENGTH:
            // With precision 9 and scale 2, the longest text is -1234567.89: 9 digits, a sign and
            // a point, so 11.
            return static_cast<SQLLEN>(d.precision) + 2;  // as text: sign and point
        default:
            // Other attributes keep the number that the driver gave.
            return std::nullopt;
    }
}

// SQL_C_DEFAULT of a LINC decimal column is text; other types stay.
SQLSMALLINT target_type(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type) {
    // A type the application names itself is used as it is and costs no look-up. Text is also what
    // ODBC defines as the default C type for SQL_NUMERIC, so the fetched data agrees with the type
    // reported here.
    return type == SQL_C_DEFAULT && linc_decimal(stmt, column) ? SQL_C_CHAR : type;
}

// A column attribute call passed on, with this library's answer for a LINC
// decimal column's numeric attributes.
template <typename Pass>
SQLRETURN described(Pass pass, SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                    SQLPOINTER text, SQLSMALLINT text_max, SQLSMALLINT* text_length,
                    SQLLEN* number) {
    if (pass == nullptr) return SQL_ERROR;
    // The driver answers first, so text attributes, errors and its return code remain its own;
    // only the number is replaced afterwards.
    const SQLRETURN rc = pass(stmt, column, field, text, text_max, text_length, number);
    // Without a place for a number there is nothing to correct, and the look-up is spared.
    if (!SQL_SUCCEEDED(rc) || number == nullptr) return rc;
    if (const auto decimal = linc_decimal(stmt, column)) {
        if (const auto value = decimal_attribute(*decimal, field)) *number = *value;
    }
    return rc;
}

}  // namespace

namespace odbc {

// Called on both ways of freeing a statement, by SQLFreeHandle and by SQLFreeStmt with SQL_DROP. A
// handle that is not in the map is ignored.
void forget_statement(SQLHSTMT stmt) {
    const std::lock_guard<std::mutex> hold(statements().lock);
    statements().of.erase(stmt);
}

}  // namespace odbc

ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT handle_type, SQLHANDLE input,
                                                  SQLHANDLE* output) {
    static const auto pass = odbc::wrapped_function<decltype(&::SQLAllocHandle)>("SQLAllocHandle");
    if (pass == nullptr) return SQL_ERROR;
    const SQLRETURN rc = pass(handle_type, input, output);
    // *output holds a handle only after success. For a statement, input is the connection it is
    // made on, which later look-ups need.
    if (handle_type == SQL_HANDLE_STMT && SQL_SUCCEEDED(rc)) remember(*output, input);
    return rc;
}

ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC dbc, SQLHSTMT* stmt) {
    static const auto pass = odbc::wrapped_function<decltype(&::SQLAllocStmt)>("SQLAllocStmt");
    if (pass == nullptr) return SQL_ERROR;
    const SQLRETURN rc = pass(dbc, stmt);
    // Statements made the ODBC 2 way have to be registered as well, or their decimal columns would
    // keep the driver's description.
    if (SQL_SUCCEEDED(rc)) remember(*stmt, dbc);
    return rc;
}

ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
    static const auto pass = odbc::wrapped_function<decltype(&::SQLFreeStmt)>("SQLFreeStmt");
    // Only SQL_DROP frees the handle; closing the cursor or unbinding keeps the statement and what
    // was looked up on it. The entry goes first, since the driver may reuse the handle value once
    // it is free.
    if (option == SQL_DROP) odbc::forget_statement(stmt);
    return pass != nullptr ? pass(stmt, option) : SQL_ERROR;
}

ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name,
                                                  SQLSMALLINT name_max, SQLSMALLINT* name_length,
                                                  SQLSMALLINT* type, SQLULEN* size,
                                                  SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    static const auto pass = odbc::wrapped_function<decltype(&::SQLDescribeCol)>("SQLDescribeCol");
    if (pass == nullptr) return SQL_ERROR;
    const SQLRETURN rc =
        pass(stmt, column, name, name_max, name_length, type, size, digits, nullable);
    if (!SQL_SUCCEEDED(rc)) return rc;
    // Name and nullability stay as the driver gave them. The application may pass null for any
    // output it does not want, so each is tested on its own.
    if (const auto decimal = linc_decimal(stmt, column)) {
        if (type != nullptr) *type = SQL_NUMERIC;
        if (size != nullptr) *size = decimal->precision;
        if (digits != nullptr) *digits = decimal->scale;
    }
    return rc;
}

ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column,
                                                   SQLUSMALLINT field, SQLPOINTER text,
                                                   SQLSMALLINT text_max, SQLSMALLINT* text_length,
                                                   SQLLEN* number) {
    static const auto pass =
        odbc::wrapped_function<decltype(&::SQLColAttribute)>("SQLColAttribute");
    return described(pass, stmt, column, field, text, text_max, text_length, number);
}

// The ODBC 2 call: its field numbers that this library answers are the same.
ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLColAttributes(SQLHSTMT stmt, SQLUSMALLINT column,
                                                    SQLUSMALLINT field, SQLPOINTER text,
                                                    SQLSMALLINT text_max, SQLSMALLINT* text_length,
                                                    SQLLEN* number) {
    static const auto pass =
        odbc::wrapped_function<decltype(&::SQLColAttributes)>("SQLColAttributes");
    return described(pass, stmt, column, field, text, text_max, text_length, number);
}

ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type,
                                              SQLPOINTER value, SQLLEN value_max,
                                              SQLLEN* indicator) {
    static const auto pass = odbc::wrapped_function<decltype(&::SQLBindCol)>("SQLBindCol");
    if (pass == nullptr) return SQL_ERROR;
    // The type is settled at binding time. For a LINC decimal bound with SQL_C_DEFAULT, value then
    // receives characters, and value_max has to leave room for the closing zero.
    return pass(stmt, column, target_type(stmt, column, type), value, value_max, indicator);
}

ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type,
                                              SQLPOINTER value, SQLLEN value_max,
                                              SQLLEN* indicator) {
    static const auto pass = odbc::wrapped_function<decltype(&::SQLGetData)>("SQLGetData");
    if (pass == nullptr) return SQL_ERROR;
    // The same choice of type as in SQLBindCol, so a column reads alike whether it is bound or
    // fetched piece by piece.
    return pass(stmt, column, target_type(stmt, column, type), value, value_max, indicator);
}
