# A data source made through the installer, used by ODBC applications:
#   odbc_test.py DSN ORVOSQL CONNECTION
# pyodbc for the catalog, the types, changes and errors; the ODBC API itself
# (libodbc.so.2 through ctypes) where pyodbc hides it: a short bound buffer
# and SQLCancel. ORVOSQL with CONNECTION answers the same statements for
# comparison. Prints each failure and ends with status 1 when there was one.
import ctypes
import decimal
import subprocess
import sys
import threading
import time

import pyodbc

dsn, orvosql, connection = sys.argv[1:4]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def orvosql_rows(sql):
    out = subprocess.run([orvosql, "--csv", connection, sql], capture_output=True, text=True)
    return out.stdout.replace("\r", "").splitlines()[1:]


db = pyodbc.connect("DSN=" + dsn, autocommit=True)  # each statement its own transaction, as in orvosql
cur = db.cursor()

# Every table and view, by the name orvosql uses.
listed = sorted(r.table_name for r in cur.tables())
expected = sorted(
    "SALES." + n for n in ("CUSTOMER", "BYCITY", "LONDON", "ORDERS", "OPEN")
) + sorted("STOCK." + n for n in ("ITEM", "EVENT", "RECENT", "MOVES"))
check(listed == sorted(expected), "SQLTables lists %s" % listed)

# Sized types in the column catalog (none takes NULL) and in result columns.
types = [(r.column_name, r.type_name, r.column_size, r.decimal_digits, r.nullable)
         for r in cur.columns(table="SALES.CUSTOMER")]
check(
    types
    == [("CUSTNO", "INTEGER", 10, 0, 0), ("NAME", "VARCHAR", 24, 0, 0),
        ("CITY", "VARCHAR", 12, 0, 0), ("BALANCE", "NUMERIC", 7, 2, 0),
        ("OPENED", "DATE", 10, 0, 0), ("ADDR_LINE1", "VARCHAR", 30, 0, 0),
        ("MAINT", "VARCHAR", 1, 0, 0)],
    "SQLColumns types %s" % types,
)
check(len(cur.columns(table="STOCK.%").fetchall()) == 25, "SQLColumns with a pattern")
# The driver's keys and ROWID.
keys = [(r.index_name, r.ordinal_position, r.column_name, r.non_unique)
        for r in cur.statistics("SALES.CUSTOMER", unique=False)]
check(keys[:3] == [("ROWID-INDEX", 1, "ROWID", 0), ("CUSTOMER", 1, "CUSTNO", 0),
                   ("BYCITY", 1, "CITY", 1)], "SQLStatistics %s" % keys)
check([r.index_name for r in cur.statistics("SALES.CUSTOMER", unique=True)]
      == ["ROWID-INDEX", "CUSTOMER"], "SQLStatistics of unique keys")
rowid = [(r.column_name, r.data_type, r.pseudo_column) for r in cur.rowIdColumns("STOCK.ITEM")]
check(rowid == [("ROWID", 4, 1)], "SQLSpecialColumns %s" % rowid)
cur.execute("SELECT CUSTNO, NAME, BALANCE, OPENED FROM SALES.CUSTOMER WHERE CUSTNO = 105")
shape = [(d[0], d[1].__name__, d[4], d[5]) for d in cur.description]
check(shape == [("CUSTNO", "int", 10, 0), ("NAME", "str", 24, 0), ("BALANCE", "Decimal", 7, 2),
                ("OPENED", "date", 10, 0)], "result columns %s" % shape)
row = cur.fetchone()
check(str(row.OPENED) == "2004-04-30" and row.BALANCE == decimal.Decimal("7820.10"),
      "row %s" % (row,))

# A join across the two LINC databases.
join = ("SELECT o.ORDERNO, i.CODE, i.ONHAND FROM SALES.ORDERS o JOIN STOCK.ITEM i "
        "ON i.CODE = o.\"ITEM-1\" ORDER BY o.ORDERNO")
got = [",".join(str(v) for v in r) for r in cur.execute(join).fetchall()]
check(got and got == orvosql_rows(join), "join gives %s" % got)

# INSERT with bound parameters, UPDATE, both read back through orvosql too.
cur.execute("INSERT INTO SALES.CUSTOMER (CUSTNO, NAME, CITY, BALANCE, OPENED) "
            "VALUES (?, ?, ?, ?, ?)", 901, "Bound Params Ltd", "DERBY",
            decimal.Decimal("12.50"), "2020-02-29")
cur.execute("UPDATE SALES.CUSTOMER SET CITY = ? WHERE CUSTNO = ?", "BUXTON", 901)
check(cur.rowcount == 1, "UPDATE counts %d rows" % cur.rowcount)
back = "SELECT CUSTNO, NAME, CITY, BALANCE, OPENED FROM SALES.CUSTOMER WHERE CUSTNO = 901"
check(orvosql_rows(back) == ["901,Bound Params Ltd,BUXTON,12.50,2020-02-29"],
      "orvosql reads %s" % orvosql_rows(back))

# A rolled-back transaction puts the rows back, as ROLLBACK does in orvosql;
# a committed one keeps them.
db.autocommit = False
cur.execute("UPDATE SALES.CUSTOMER SET CITY = 'ROLLED' WHERE CUSTNO = 901")
cur.execute("INSERT INTO SALES.CUSTOMER (CUSTNO, NAME) VALUES (902, 'Rolled Back')")
check(orvosql_rows("SELECT CITY FROM SALES.CUSTOMER WHERE CUSTNO = 901") == ["ROLLED"],
      "others see the change at once")
db.rollback()
check(orvosql_rows("SELECT CITY FROM SALES.CUSTOMER WHERE CUSTNO = 901") == ["BUXTON"],
      "rollback puts back %s" % orvosql_rows("SELECT CITY FROM SALES.CUSTOMER WHERE CUSTNO = 901"))
check(orvosql_rows("SELECT count(*) FROM SALES.CUSTOMER WHERE CUSTNO = 902 AND MAINT <> 'D'")
      == ["0"], "rollback removes the insert")
cur.execute("UPDATE SALES.CUSTOMER SET CITY = 'KEPT' WHERE CUSTNO = 901")
db.commit()
db.autocommit = True
check(orvosql_rows("SELECT CITY FROM SALES.CUSTOMER WHERE CUSTNO = 901") == ["KEPT"], "commit")

# A refused value: the driver's SQLSTATE and reason reach the diagnostics.
try:
    cur.execute("UPDATE SALES.CUSTOMER SET BALANCE = ? WHERE CUSTNO = 901", "abc")
    check(False, "a text balance is refused")
except pyodbc.Error as e:
    check(e.args[0] == "22018" and "is not a number" in str(e), "refusal says %s" % e)
try:
    cur.execute("UPDATE SALES.CUSTOMER SET CITY = NULL WHERE CUSTNO = 901")
    check(False, "NULL is refused on update")
except pyodbc.Error as e:
    check("has no NULL value" in str(e), "NULL refusal says %s" % e)
db.close()

# The ODBC API directly.
odbc = ctypes.CDLL("libodbc.so.2")
SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT = 1, 2, 3
SQL_C_CHAR, SQL_NTS = 1, -3


def handles():
    env, dbc, stmt = ctypes.c_void_p(), ctypes.c_void_p(), ctypes.c_void_p()
    odbc.SQLAllocHandle(SQL_HANDLE_ENV, None, ctypes.byref(env))
    odbc.SQLSetEnvAttr(env, 200, ctypes.c_void_p(3), 0)  # ODBC 3
    odbc.SQLAllocHandle(SQL_HANDLE_DBC, env, ctypes.byref(dbc))
    rc = odbc.SQLConnect(dbc, dsn.encode(), SQL_NTS, None, 0, None, 0)
    check(rc in (0, 1), "SQLConnect returns %d" % rc)
    odbc.SQLAllocHandle(SQL_HANDLE_STMT, dbc, ctypes.byref(stmt))
    return env, dbc, stmt


def sqlstate(stmt):
    state, native = ctypes.create_string_buffer(6), ctypes.c_int()
    text, length = ctypes.create_string_buffer(512), ctypes.c_short()
    odbc.SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, ctypes.byref(native), text, 512,
                       ctypes.byref(length))
    return state.value.decode(), text.value.decode()


env, dbc, stmt = handles()
# A bound buffer shorter than the value: 01004, cut and terminated, nothing overrun.
odbc.SQLExecDirect(stmt, b"SELECT NAME FROM SALES.CUSTOMER WHERE CUSTNO = 105", SQL_NTS)
buffer = ctypes.create_string_buffer(b"\xaa" * 16)
indicator = ctypes.c_long()
odbc.SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, 6, ctypes.byref(indicator))
rc = odbc.SQLFetch(stmt)
check(rc == 1 and sqlstate(stmt)[0] == "01004", "short buffer: %d %s" % (rc, sqlstate(stmt)))
check(buffer.raw[:6] == b"Tanne\0" and buffer.raw[6:16] == b"\xaa" * 10,
      "short buffer holds %r" % buffer.raw)
check(indicator.value == len("Tanner Brothers"), "indicator %d" % indicator.value)
odbc.SQLFreeStmt(stmt, 0)  # SQL_CLOSE
odbc.SQLFreeStmt(stmt, 2)  # SQL_UNBIND
# A decimal column bound with the default C type comes as text (the default
# for SQL_NUMERIC), not as an 8-byte double.
odbc.SQLExecDirect(stmt, b"SELECT BALANCE FROM SALES.CUSTOMER WHERE CUSTNO = 105", SQL_NTS)
buffer = ctypes.create_string_buffer(b"\xaa" * 16)
odbc.SQLBindCol(stmt, 1, 99, buffer, 16, ctypes.byref(indicator))  # SQL_C_DEFAULT
rc = odbc.SQLFetch(stmt)
check(rc == 0 and buffer.value == b"7820.1", "SQL_C_DEFAULT decimal: %d %r" % (rc, buffer.raw))
odbc.SQLFreeStmt(stmt, 0)
odbc.SQLFreeStmt(stmt, 2)

# SQLCancel during a long scan: the statement ends with an error, the connection lives on.
long_scan = (b"SELECT count(*) FROM SALES.CUSTOMER a, SALES.CUSTOMER b, SALES.CUSTOMER c, "
             b"SALES.CUSTOMER d, STOCK.ITEM e, STOCK.ITEM f")
result = {}


def run():
    result["rc"] = odbc.SQLExecDirect(stmt, long_scan, SQL_NTS)


worker = threading.Thread(target=run, daemon=True)
worker.start()
# Cancel until the scan ends: a cancel that comes before the scan starts
# (on a loaded machine) finds nothing to stop.
deadline = time.monotonic() + 60
while worker.is_alive() and time.monotonic() < deadline:
    time.sleep(0.3)
    odbc.SQLCancel(stmt)
    worker.join(0.2)
check(not worker.is_alive(), "SQLCancel ends the scan")
check(result.get("rc") == -1, "cancelled scan returns %s %s" % (result.get("rc"), sqlstate(stmt)))
odbc.SQLFreeStmt(stmt, 0)
rc = odbc.SQLExecDirect(stmt, b"SELECT count(*) FROM SALES.CUSTOMER", SQL_NTS)
check(rc == 0 and odbc.SQLFetch(stmt) == 0, "the connection works after a cancel")
odbc.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
odbc.SQLDisconnect(dbc)
odbc.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
odbc.SQLFreeHandle(SQL_HANDLE_ENV, env)

sys.exit(1 if failures else 0)
