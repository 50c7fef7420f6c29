// liborvoodbc.so: the ODBC driver of this system's data sources. It is the
// SQLite ODBC driver, loaded from ORVO_SQLITE_ODBC_PATH (or $ORVO_SQLITE_ODBC),
// with answers of its own: SQLColumns, SQLStatistics and SQLSpecialColumns
// come from the data driver's catalog (catalog.cpp); a connect whose data
// source cannot reach its LINC databases fails, and the diagnostics carry the
// data driver's SQLSTATE (connect.cpp); result columns of decimal fields are
// described with their precision and scale (describe.cpp). Everything else
// below is passed on.
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "odbc/wrapped.h"
#include "platform/platform.h"

namespace odbc {

// Works in two stages with different lifetimes: the library handle is found once and kept, while
// the symbol lookup at the end runs on each call. The FORWARD bodies avoid repeating that lookup,
// since each keeps its result in a static of its own: the first SQLFetch of the process asks for
// "SQLFetch" by name, later ones go straight through the stored pointer. A nullptr is stored in
// the same way. The result carries no type, so whoever calls wrapped_function must supply the
// matching one; FORWARD takes it from the ODBC header's declaration with decltype.
void* wrapped(const char* name) {
    // The lambda runs when the first caller gets here, not during static initialization. C++
    // guards the initialization of a local static: if two threads make their first ODBC calls
    // together, one runs the lambda and the other waits for its result. Whatever that first
    // attempt returned stays for the life of the process, so a driver file installed after a
    // failed load is not noticed until the application is started again. The handle is not closed
    // here, and it must stay open, because the function pointers kept by the FORWARD bodies point
    // into the loaded library.
    static void* const library = [] {
        // The variable is read inside the initializer, so it counts only if it is set before the
        // first call that needs the wrapped driver; a change made later in the same process has no
        // effect. An empty value means no choice was made: setting ORVO_SQLITE_ODBC to nothing
        // selects the path from the macro rather than an attempt to load a library with an empty
        // name.
        const std::string chosen = platform::environment("ORVO_SQLITE_ODBC");
        // The variable wins over the macro: with ORVO_SQLITE_ODBC=/opt/test/driver.so that file is
        // asked for and ORVO_SQLITE_ODBC_PATH is not consulted. There is no second attempt, so a
        // chosen file that cannot be loaded is not replaced by the default one. Both arms of the
        // conditional must end up as one type, so the macro has to expand to something that
        // converts to std::string, such as a string literal. The outcome is not examined at this
        // point; a failed load shows only later, when the functions looked up in it are missing.
        return platform::load_library(chosen.empty() ? ORVO_SQLITE_ODBC_PATH : chosen);
    }();
    // The lookup goes through the handle of the wrapped library because this library exports
    // functions of the same names: a search by name across the whole process could find the
    // SQLFetch defined below, and the forwarder would then call itself without end. The handle is
    // passed on without a test for null, so the promise in wrapped.h, nullptr when the driver
    // cannot be found, rests on find_symbol accepting what load_library returns on failure. Keep
    // the two platform functions in step when changing either.
    return platform::find_symbol(library, name);
}

}  // namespace odbc

// Passes the call on; without the wrapped driver every call fails.
#define FORWARD(name, params, args)                                                  \
    ORVO_ODBC_EXPORT SQLRETURN SQL_API name params {                                 \
        static const auto target = odbc::wrapped_function<decltype(&::name)>(#name); \
        return target != nullptr ? target args : SQL_ERROR;                          \
    }

// Each entry defines one exported C function whose name is also the string looked up in the
// wrapped driver. The parameters must match the declaration in the ODBC headers, or the definition
// conflicts with it and does not compile. The argument list repeats the names in the same order;
// two swapped arguments of one type would still compile and pass wrong values. Functions answered
// elsewhere in the library, such as SQLColumns, must stay out of this list, or they would be
// defined twice. When the target is missing, SQL_ERROR comes back with the output parameters
// untouched: SQLAllocConnect leaves *ConnectionHandle as it was.
FORWARD(SQLAllocConnect, (SQLHENV EnvironmentHandle, SQLHDBC* ConnectionHandle),
        (EnvironmentHandle, ConnectionHandle))
FORWARD(SQLAllocEnv, (SQLHENV * EnvironmentHandle), (EnvironmentHandle))
FORWARD(SQLBindParam,
        (SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber, SQLSMALLINT ValueType,
         SQLSMALLINT ParameterType, SQLULEN LengthPrecision, SQLSMALLINT ParameterScale,
         SQLPOINTER ParameterValue, SQLLEN* StrLen_or_Ind),
        (StatementHandle, ParameterNumber, ValueType, ParameterType, LengthPrecision,
         ParameterScale, ParameterValue, StrLen_or_Ind))
FORWARD(SQLBindParameter,
        (SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType, SQLSMALLINT fCType,
         SQLSMALLINT fSqlType, SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue,
         SQLLEN cbValueMax, SQLLEN* pcbValue),
        (hstmt, ipar, fParamType, fCType, fSqlType, cbColDef, ibScale, rgbValue, cbValueMax,
         pcbValue))
FORWARD(SQLBrowseConnect,
        (SQLHDBC hdbc, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut,
         SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut),
        (hdbc, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax, pcbConnStrOut))
FORWARD(SQLBulkOperations, (SQLHSTMT StatementHandle, SQLSMALLINT Operation),
        (StatementHandle, Operation))
FORWARD(SQLCancel, (SQLHSTMT StatementHandle), (StatementHandle))
FORWARD(SQLCloseCursor, (SQLHSTMT StatementHandle), (StatementHandle))
FORWARD(SQLColumnPrivileges,
        (SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName,
         SQLSMALLINT cbSchemaName, SQLCHAR* szTableName, SQLSMALLINT cbTableName,
         SQLCHAR* szColumnName, SQLSMALLINT cbColumnName),
        (hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName,
         szColumnName, cbColumnName))
FORWARD(SQLCopyDesc, (SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle),
        (SourceDescHandle, TargetDescHandle))
FORWARD(SQLDataSources,
        (SQLHENV EnvironmentHandle, SQLUSMALLINT Direction, SQLCHAR* ServerName,
         SQLSMALLINT BufferLength1, SQLSMALLINT* NameLength1, SQLCHAR* Description,
         SQLSMALLINT BufferLength2, SQLSMALLINT* NameLength2),
        (EnvironmentHandle, Direction, ServerName, BufferLength1, NameLength1, Description,
         BufferLength2, NameLength2))
FORWARD(SQLDescribeParam,
        (SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT* pfSqlType, SQLULEN* pcbParamDef,
         SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable),
        (hstmt, ipar, pfSqlType, pcbParamDef, pibScale, pfNullable))
FORWARD(SQLDisconnect, (SQLHDBC ConnectionHandle), (ConnectionHandle))
FORWARD(SQLDrivers,
        (SQLHENV henv, SQLUSMALLINT fDirection, SQLCHAR* szDriverDesc, SQLSMALLINT cbDriverDescMax,
         SQLSMALLINT* pcbDriverDesc, SQLCHAR* szDriverAttributes, SQLSMALLINT cbDrvrAttrMax,
         SQLSMALLINT* pcbDrvrAttr),
        (henv, fDirection, szDriverDesc, cbDriverDescMax, pcbDriverDesc, szDriverAttributes,
         cbDrvrAttrMax, pcbDrvrAttr))
FORWARD(SQLEndTran, (SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType),
        (HandleType, Handle, CompletionType))
FORWARD(SQLExecDirect, (SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength),
        (StatementHandle, StatementText, TextLength))
FORWARD(SQLExecute, (SQLHSTMT StatementHandle), (StatementHandle))
FORWARD(SQLExtendedFetch,
        (SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
         SQLUSMALLINT* rgfRowStatus),
        (hstmt, fFetchType, irow, pcrow, rgfRowStatus))
FORWARD(SQLFetch, (SQLHSTMT StatementHandle), (StatementHandle))
FORWARD(SQLFetchScroll,
        (SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation, SQLLEN FetchOffset),
        (StatementHandle, FetchOrientation, FetchOffset))
FORWARD(SQLForeignKeys,
        (SQLHSTMT hstmt, SQLCHAR* szPkCatalogName, SQLSMALLINT cbPkCatalogName,
         SQLCHAR* szPkSchemaName, SQLSMALLINT cbPkSchemaName, SQLCHAR* szPkTableName,
         SQLSMALLINT cbPkTableName, SQLCHAR* szFkCatalogName, SQLSMALLINT cbFkCatalogName,
         SQLCHAR* szFkSchemaName, SQLSMALLINT cbFkSchemaName, SQLCHAR* szFkTableName,
         SQLSMALLINT cbFkTableName),
        (hstmt, szPkCatalogName, cbPkCatalogName, szPkSchemaName, cbPkSchemaName, szPkTableName,
         cbPkTableName, szFkCatalogName, cbFkCatalogName, szFkSchemaName, cbFkSchemaName,
         szFkTableName, cbFkTableName))
FORWARD(SQLFreeEnv, (SQLHENV EnvironmentHandle), (EnvironmentHandle))
FORWARD(SQLGetConnectAttr,
        (SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength,
         SQLINTEGER* StringLength),
        (ConnectionHandle, Attribute, Value, BufferLength, StringLength))
FORWARD(SQLGetConnectOption, (SQLHDBC ConnectionHandle, SQLUSMALLINT Option, SQLPOINTER Value),
        (ConnectionHandle, Option, Value))
FORWARD(SQLGetCursorName,
        (SQLHSTMT StatementHandle, SQLCHAR* CursorName, SQLSMALLINT BufferLength,
         SQLSMALLINT* NameLength),
        (StatementHandle, CursorName, BufferLength, NameLength))
FORWARD(SQLGetDescRec,
        (SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLCHAR* Name, SQLSMALLINT BufferLength,
         SQLSMALLINT* StringLength, SQLSMALLINT* Type, SQLSMALLINT* SubType, SQLLEN* Length,
         SQLSMALLINT* Precision, SQLSMALLINT* Scale, SQLSMALLINT* Nullable),
        (DescriptorHandle, RecNumber, Name, BufferLength, StringLength, Type, SubType, Length,
         Precision, Scale, Nullable))
FORWARD(SQLGetEnvAttr,
        (SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength,
         SQLINTEGER* StringLength),
        (EnvironmentHandle, Attribute, Value, BufferLength, StringLength))
FORWARD(SQLGetFunctions,
        (SQLHDBC ConnectionHandle, SQLUSMALLINT FunctionId, SQLUSMALLINT* Supported),
        (ConnectionHandle, FunctionId, Supported))
FORWARD(SQLGetInfo,
        (SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue,
         SQLSMALLINT BufferLength, SQLSMALLINT* StringLength),
        (ConnectionHandle, InfoType, InfoValue, BufferLength, StringLength))
FORWARD(SQLGetStmtAttr,
        (SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength,
         SQLINTEGER* StringLength),
        (StatementHandle, Attribute, Value, BufferLength, StringLength))
FORWARD(SQLGetStmtOption, (SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLPOINTER Value),
        (StatementHandle, Option, Value))
FORWARD(SQLGetTypeInfo, (SQLHSTMT StatementHandle, SQLSMALLINT DataType),
        (StatementHandle, DataType))
FORWARD(SQLMoreResults, (SQLHSTMT hstmt), (hstmt))
FORWARD(SQLNativeSql,
        (SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLCHAR* szSqlStr,
         SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr),
        (hdbc, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr))
FORWARD(SQLNumParams, (SQLHSTMT hstmt, SQLSMALLINT* pcpar), (hstmt, pcpar))
FORWARD(SQLNumResultCols, (SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount),
        (StatementHandle, ColumnCount))
FORWARD(SQLParamData, (SQLHSTMT StatementHandle, SQLPOINTER* Value), (StatementHandle, Value))
FORWARD(SQLParamOptions, (SQLHSTMT hstmt, SQLULEN crow, SQLULEN* pirow), (hstmt, crow, pirow))
FORWARD(SQLPrepare, (SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength),
        (StatementHandle, StatementText, TextLength))
FORWARD(SQLPrimaryKeys,
        (SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName,
         SQLSMALLINT cbSchemaName, SQLCHAR* szTableName, SQLSMALLINT cbTableName),
        (hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName))
FORWARD(SQLProcedureColumns,
        (SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName,
         SQLSMALLINT cbSchemaName, SQLCHAR* szProcName, SQLSMALLINT cbProcName,
         SQLCHAR* szColumnName, SQLSMALLINT cbColumnName),
        (hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szProcName, cbProcName,
         szColumnName, cbColumnName))
FORWARD(SQLProcedures,
        (SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName,
         SQLSMALLINT cbSchemaName, SQLCHAR* szProcName, SQLSMALLINT cbProcName),
        (hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szProcName, cbProcName))
FORWARD(SQLPutData, (SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind),
        (StatementHandle, Data, StrLen_or_Ind))
FORWARD(SQLRowCount, (SQLHSTMT StatementHandle, SQLLEN* RowCount), (StatementHandle, RowCount))
FORWARD(SQLSetConnectAttr,
        (SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER StringLength),
        (ConnectionHandle, Attribute, Value, StringLength))
FORWARD(SQLSetConnectOption, (SQLHDBC ConnectionHandle, SQLUSMALLINT Option, SQLULEN Value),
        (ConnectionHandle, Option, Value))
FORWARD(SQLSetCursorName, (SQLHSTMT StatementHandle, SQLCHAR* CursorName, SQLSMALLINT NameLength),
        (StatementHandle, CursorName, NameLength))
FORWARD(SQLSetDescField,
        (SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier,
         SQLPOINTER Value, SQLINTEGER BufferLength),
        (DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength))
FORWARD(SQLSetDescRec,
        (SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type, SQLSMALLINT SubType,
         SQLLEN Length, SQLSMALLINT Precision, SQLSMALLINT Scale, SQLPOINTER Data,
         SQLLEN* StringLength, SQLLEN* Indicator),
        (DescriptorHandle, RecNumber, Type, SubType, Length, Precision, Scale, Data, StringLength,
         Indicator))
FORWARD(SQLSetEnvAttr,
        (SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
         SQLINTEGER StringLength),
        (EnvironmentHandle, Attribute, Value, StringLength))
FORWARD(SQLSetParam,
        (SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber, SQLSMALLINT ValueType,
         SQLSMALLINT ParameterType, SQLULEN LengthPrecision, SQLSMALLINT ParameterScale,
         SQLPOINTER ParameterValue, SQLLEN* StrLen_or_Ind),
        (StatementHandle, ParameterNumber, ValueType, ParameterType, LengthPrecision,
         ParameterScale, ParameterValue, StrLen_or_Ind))
FORWARD(SQLSetPos, (SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock),
        (hstmt, irow, fOption, fLock))
FORWARD(SQLSetScrollOptions,
        (SQLHSTMT hstmt, SQLUSMALLINT fConcurrency, SQLLEN crowKeyset, SQLUSMALLINT crowRowset),
        (hstmt, fConcurrency, crowKeyset, crowRowset))
FORWARD(SQLSetStmtAttr,
        (SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER StringLength),
        (StatementHandle, Attribute, Value, StringLength))
FORWARD(SQLSetStmtOption, (SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLULEN Value),
        (StatementHandle, Option, Value))
FORWARD(SQLTablePrivileges,
        (SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName,
         SQLSMALLINT cbSchemaName, SQLCHAR* szTableName, SQLSMALLINT cbTableName),
        (hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName))
FORWARD(SQLTables,
        (SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
         SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3,
         SQLCHAR* TableType, SQLSMALLINT NameLength4),
        (StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3,
         TableType, NameLength4))
FORWARD(SQLTransact,
        (SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle, SQLUSMALLINT CompletionType),
        (EnvironmentHandle, ConnectionHandle, CompletionType))
FORWARD(SQLGetDescField,
        (SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier,
         SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER* StringLength),
        (DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength, StringLength))
