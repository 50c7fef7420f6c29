// Connections and diagnostics of liborvoodbc.so. The extension of a data
// source that cannot reach its LINC databases (its INI folder gone, say)
// leaves only orvo_connect_error() in the connection; a connect that finds it
// disconnects again and fails with SQLSTATE 08001 and that reason, kept for
// the connection handle until it connects again or is freed. Other
// diagnostics whose text starts with an SQLSTATE (the data driver's reasons)
// report that SQLSTATE instead of the wrapped driver's general one.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "odbc/describe.h"
#include "odbc/wrapped.h"

namespace {

constexpr const char* kConnectState = "08001";
// Size of the buffer for the reason, closing zero included, so at most 2047 characters of it are
// kept.
constexpr SQLLEN kReasonMax = 2048;

// One lock guards the whole map, since different connections may be used on different threads. An
// entry exists only while a refusal waits to be reported.
struct Refusals {
    std::mutex lock;
    std::map<SQLHANDLE, std::string> reasons;  // by connection handle
};

Refusals& refusals() {
    static Refusals state;
    return state;
}

// Erasing a handle that has no entry does nothing, so callers need not check whether the
// connection was refused.
void forget(SQLHANDLE dbc) {
    const std::lock_guard guard(refusals().lock);
    refusals().reasons.erase(dbc);
}

// The reason is copied while the lock is held, so it stays valid if another call forgets the entry
// right after. *reason is left as it was when the result is false.
bool refusal_of(SQLHANDLE dbc, std::string* reason) {
    const std::lock_guard guard(refusals().lock);
    const auto found = refusals().reasons.find(dbc);
    if (found == refusals().reasons.end()) return false;
    *reason = found->second;
    return true;
}

// The reason the data source's extension could not connect, or empty.
std::string connect_error(SQLHDBC dbc) {
    static const auto alloc = odbc::wrapped_function<decltype(&::SQLAllocHandle)>("SQLAllocHandle");
    static const auto exec = odbc::wrapped_function<decltype(&::SQLExecDirect)>("SQLExecDirect");
    static const auto fetch = odbc::wrapped_function<decltype(&::SQLFetch)>("SQLFetch");
    static const auto get = odbc::wrapped_function<decltype(&::SQLGetData)>("SQLGetData");
    static const auto release = odbc::wrapped_function<decltype(&::SQLFreeHandle)>("SQLFreeHandle");
    // All the functions are required before anything is allocated, so a statement that was made
    // can also be released.
    if (alloc == nullptr || exec == nullptr || fetch == nullptr || get == nullptr ||
        release == nullptr) {
        return {};
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(alloc(SQL_HANDLE_STMT, dbc, &stmt))) return {};
    char sql[] = "SELECT orvo_connect_error()";
    char reason[kReasonMax] = {};
    SQLLEN length = 0;
    // If the extension did not leave orvo_connect_error() behind, the query fails and the reason
    // stays empty, which is the normal case for a good connection.
    const bool found = SQL_SUCCEEDED(exec(stmt, reinterpret_cast<SQLCHAR*>(sql), SQL_NTS)) &&
                       SQL_SUCCEEDED(fetch(stmt)) &&
                       SQL_SUCCEEDED(get(stmt, 1, SQL_C_CHAR, reason, sizeof reason, &length));
    // Released whether or not the query worked, and before checked_connect can disconnect.
    release(SQL_HANDLE_STMT, stmt);
    // A NULL value reports SQL_NULL_DATA, which is negative, and so counts as no reason. The
    // string is read up to its zero byte rather than by length, because length can exceed the
    // buffer when the text was cut.
    return found && length > 0 ? std::string(reason) : std::string();
}

// A connect that succeeded stays so unless the data source could not connect.
SQLRETURN checked_connect(SQLHDBC dbc, SQLRETURN rc) {
    // A failed connect keeps its own result and diagnostics, and a good one keeps its exact code,
    // SQL_SUCCESS_WITH_INFO included.
    if (!SQL_SUCCEEDED(rc)) return rc;
    const std::string reason = connect_error(dbc);
    if (reason.empty()) return rc;
    static const auto disconnect =
        odbc::wrapped_function<decltype(&::SQLDisconnect)>("SQLDisconnect");
    // The reason was read while the connection was still open; from here on the application sees a
    // failed connect, so the link must not stay up. The driver call is made before the lock is
    // taken, which keeps other connections from waiting on it.
    if (disconnect != nullptr) disconnect(dbc);
    const std::lock_guard guard(refusals().lock);
    refusals().reasons[dbc] = reason;
    return SQL_ERROR;
}

void copy_cut(const std::string& text, SQLCHAR* out, SQLSMALLINT out_max, SQLSMALLINT* length) {
    // The full length is reported before any cut, so the caller can see that its buffer was too
    // small: 10 characters with out_max 5 give a length of 10, 4 characters and a zero. A null out
    // still gets the length.
    if (length != nullptr) *length = static_cast<SQLSMALLINT>(text.size());
    if (out == nullptr || out_max <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(out_max - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Record 1 of a refused connection's diagnostics.
SQLRETURN refusal_record(const std::string& reason, SQLCHAR* state, SQLINTEGER* native,
                         SQLCHAR* message, SQLSMALLINT message_max, SQLSMALLINT* message_length) {
    // Six bytes are the five characters of the state and its closing zero, so state must have room
    // for them.
    if (state != nullptr) std::memcpy(state, kConnectState, 6);
    if (native != nullptr) *native = 0;
    copy_cut("[orvo]" + reason, message, message_max, message_length);
    return SQL_SUCCESS;
}

// "[SQLite]22018 column ..." reports 22018: the text after the wrapped
// driver's prefix starts with five capitals or digits, a digit among them
// (as every SQLSTATE has), and a space.
void lift_sqlstate(SQLCHAR* state, const SQLCHAR* message) {
    if (state == nullptr || message == nullptr) return;
    const char* text = reinterpret_cast<const char*>(message);
    // Prefixes in brackets can follow one another, so the search is for the last bracket. In
    // "[SQLite]22018 column" the code then starts at the first 2; a message without a bracket is
    // tested from its start.
    const char* end = std::strrchr(text, ']');
    const char* code = end != nullptr ? end + 1 : text;
    bool digit = false;
    for (int i = 0; i < 5; ++i) {
        const auto c = static_cast<unsigned char>(code[i]);
        // The closing zero is neither a digit nor a capital, so a short message returns here and
        // is never read past its end.
        if (std::isdigit(c) == 0 && std::isupper(c) == 0) return;
        digit = digit || std::isdigit(c) != 0;
    }
    // The digit rule keeps a plain word such as "ERROR " from being taken for a state; the
    // driver's state then stands.
    if (!digit || code[5] != ' ') return;
    std::memcpy(state, code, 5);
    state[5] = '\0';
}

}  // namespace

ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* server,
                                              SQLSMALLINT server_length, SQLCHAR* user,
                                              SQLSMALLINT user_length, SQLCHAR* password,
                                              SQLSMALLINT password_length) {
    static const auto pass = odbc::wrapped_function<decltype(&::SQLConnect)>("SQLConnect");
    if (pass == nullptr) return SQL_ERROR;
    // Clearing the old refusal before the attempt keeps an earlier reason from hiding the
    // diagnostics of this one.
    forget(dbc);
    return checked_connect(
        dbc, pass(dbc, server, server_length, user, user_length, password, password_length));
}

ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in,
                                                    SQLSMALLINT in_length, SQLCHAR* out,
                                                    SQLSMALLINT out_max, SQLSMALLINT* out_length,
                                                    SQLUSMALLINT completion) {
    static const auto pass =
        odbc::wrapped_function<decltype(&::SQLDriverConnect)>("SQLDriverConnect");
    if (pass == nullptr) return SQL_ERROR;
    forget(dbc);
    // The driver fills out and out_length before the check, so they may hold text even when a
    // refusal turns the result into SQL_ERROR.
    return checked_connect(dbc,
                           pass(dbc, window, in, in_length, out, out_max, out_length, completion));
}

ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT handle_type, SQLHANDLE handle) {
    static const auto pass = odbc::wrapped_function<decltype(&::SQLFreeHandle)>("SQLFreeHandle");
    // Records are dropped before the handle is freed. Once it is free, the driver may give the
    // same value to a new handle on another thread, and a later erase would hit that one's record.
    if (handle_type == SQL_HANDLE_DBC) forget(handle);
    if (handle_type == SQL_HANDLE_STMT) odbc::forget_statement(handle);
    return pass != nullptr ? pass(handle_type, handle) : SQL_ERROR;
}

ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC dbc) {
    static const auto pass = odbc::wrapped_function<decltype(&::SQLFreeConnect)>("SQLFreeConnect");
    // The ODBC 2 way to free a connection needs the same clean-up, in the same order, as
    // SQLFreeHandle.
    forget(dbc);
    return pass != nullptr ? pass(dbc) : SQL_ERROR;
}

ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT handle_type, SQLHANDLE handle,
                                                 SQLSMALLINT record, SQLCHAR* state,
                                                 SQLINTEGER* native, SQLCHAR* message,
                                                 SQLSMALLINT message_max,
                                                 SQLSMALLINT* message_length) {
    std::string reason;
    if (handle_type == SQL_HANDLE_DBC && refusal_of(handle, &reason)) {
        // A refusal is the connection's single record, so a loop over records ends at 2. The
        // wrapped driver is not asked while the refusal stands, and reading it leaves it in place.
        if (record != 1) return SQL_NO_DATA;
        return refusal_record(reason, state, native, message, message_max, message_length);
    }
    static const auto pass = odbc::wrapped_function<decltype(&::SQLGetDiagRec)>("SQLGetDiagRec");
    if (pass == nullptr) return SQL_ERROR;
    const SQLRETURN rc =
        pass(handle_type, handle, record, state, native, message, message_max, message_length);
    // The buffers hold a record only after success, so nothing is looked at otherwise. If the
    // application passed no message buffer, the driver's state stays.
    if (SQL_SUCCEEDED(rc)) lift_sqlstate(state, message);
    return rc;
}

ORVO_ODBC_EXPORT SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* state,
                                            SQLINTEGER* native, SQLCHAR* message,
                                            SQLSMALLINT message_max, SQLSMALLINT* message_length) {
    std::string reason;
    // SQLError reports on the most specific handle it is given, so a connection's refusal answers
    // only when no statement is named.
    if (stmt == SQL_NULL_HSTMT && dbc != SQL_NULL_HDBC && refusal_of(dbc, &reason)) {
        forget(dbc);  // SQLError hands each record over once
        return refusal_record(reason, state, native, message, message_max, message_length);
    }
    static const auto pass = odbc::wrapped_function<decltype(&::SQLError)>("SQLError");
    if (pass == nullptr) return SQL_ERROR;
    const SQLRETURN rc = pass(env, dbc, stmt, state, native, message, message_max, message_length);
    if (SQL_SUCCEEDED(rc)) lift_sqlstate(state, message);
    return rc;
}
