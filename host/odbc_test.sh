#!/bin/sh
# A data source added through the ODBC installer answers ODBC applications:
#   odbc_test.sh ORVOSQL ORVOSAMPLE ORVOISAM ORVODSN DRIVER_ENTRY CXX SANITIZED ODBC_TEST_PY
# The driver entry (share/orvo/odbcinst.ini) is registered with odbcinst and
# the data source added with orvodsn (SQLConfigDataSource), both in private
# unixODBC files; then isql, iusql and pyodbc (odbc_test.py) use it. Skipped
# (77) only where unixODBC itself is missing.
orvosql=$1 orvosample=$2 orvoisam=$3 orvodsn=$4 entry=$5 cxx=$6 sanitized=$7 odbc_test=$8
for tool in isql iusql odbcinst; do
  command -v $tool >/dev/null || { echo "unixODBC is not installed ($tool)"; exit 77; }
done
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
status=0
fail() { echo "FAILED: $*"; status=1; }

# ODBC programs are not sanitized; they load the sanitized libraries after the runtime.
if [ "$sanitized" = "ON" ]; then
  LD_PRELOAD="$($cxx -print-file-name=libasan.so) $($cxx -print-file-name=libubsan.so)"
  export LD_PRELOAD ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0
fi
runs_alone() { env -u LD_PRELOAD "$@"; }

runs_alone "$orvosample" "$dir/db" >/dev/null || { echo "orvosample failed"; exit 1; }
conn="INI=$dir/db;DATE=2"
runs_alone "$orvosql" "$conn" <"$dir/db/load.sql" >/dev/null 2>&1 || { echo "load failed"; exit 1; }
# The data source starts with SALES alone; STOCK joins lincdb.ini later.
cp "$dir/db/lincdb.ini" "$dir/lincdb.full"
sed -n '/^\[STOCK\]/q;p' "$dir/lincdb.full" >"$dir/db/lincdb.ini"

: >"$dir/odbcinst.ini"
: >"$dir/odbc.ini"
export ODBCSYSINI="$dir" ODBCINI="$dir/odbc.ini"
runs_alone odbcinst -i -d -f "$entry" >/dev/null || fail "odbcinst -i -d -f $entry"
runs_alone "$orvodsn" linc "ini=$dir/db" DATE=2 "Description=The sample" ||
  fail "orvodsn linc"
grep -q "^target_string1=INI=$dir/db;DATE=2;PROFILEVIS=3;FLAGS=0;" "$dir/odbc.ini" ||
  fail "stored: $(cat "$dir/odbc.ini")"
# Refused: an INI folder without lincdb.ini, named in the installer's error.
runs_alone "$orvodsn" nowhere "ini=$dir/none" 2>"$dir/err" && fail "a folder without lincdb.ini"
grep -q "INI folder $dir/none holds no lincdb.ini" "$dir/err" || fail "refusal: $(cat "$dir/err")"

sql() {  # program, statement: the rows isql prints, '|' between columns
  echo "$2" | $1 -v -b -d'|' linc 2>&1 | tr -d '\r'
}
[ "$(sql isql 'SELECT count(*) FROM SALES.CUSTOMER')" = 12 ] ||
  fail "isql: $(sql isql 'SELECT count(*) FROM SALES.CUSTOMER')"
sql isql 'SELECT count(*) FROM STOCK.ITEM' | grep -q 'no such table' || fail "STOCK before it is added"
# isql's own catalog commands (SQLTables, SQLColumns), a change and a refusal.
sql isql help | grep -qx '||SALES.CUSTOMER|TABLE|' || fail "isql help: $(sql isql help)"
sql isql 'help SALES.CUSTOMER' | grep -q '^||SALES.CUSTOMER|BALANCE|2|NUMERIC|7|9|2|' ||
  fail "isql help SALES.CUSTOMER: $(sql isql 'help SALES.CUSTOMER')"
sql isql "UPDATE SALES.CUSTOMER SET CITY = 'ISQL' WHERE CUSTNO = 105" >/dev/null
city=$(runs_alone "$orvosql" --csv "$conn" 'SELECT CITY FROM SALES.CUSTOMER WHERE CUSTNO = 105' | tr -d '\r')
[ "$city" = "$(printf 'CITY\nISQL')" ] || fail "isql UPDATE: $city"
# isql speaks ODBC 2, where the driver manager reports 22018 as 22005.
sql isql "UPDATE SALES.CUSTOMER SET BALANCE = 'abc' WHERE CUSTNO = 105" |
  grep -q "^\[22005\].*22018 column BALANCE: 'abc' is not a number" ||
  fail "isql refusal: $(sql isql "UPDATE SALES.CUSTOMER SET BALANCE = 'abc' WHERE CUSTNO = 105")"
# Tables added to lincdb.ini appear at the next connect.
cp "$dir/lincdb.full" "$dir/db/lincdb.ini"
join='SELECT o.ORDERNO, i.DESCR FROM SALES.ORDERS o JOIN STOCK.ITEM i ON i.CODE = o."ITEM-1" WHERE o.ORDERNO = 24012'
[ "$(sql isql "$join")" = "24012|Delivery tricycle" ] || fail "isql join: $(sql isql "$join")"
# iusql copies a string onto itself (strncpy), which the sanitizer stops; its
# string checks are left out for iusql alone.
iusql() {
  ASAN_OPTIONS=$ASAN_OPTIONS:replace_str=0:intercept_strlen=0:intercept_strchr=0:intercept_strndup=0 \
    command iusql "$@"
}
[ "$(sql iusql "$join")" = "24012|Delivery tricycle" ] || fail "iusql join: $(sql iusql "$join")"

/usr/bin/python3 "$odbc_test" linc "$orvosql" "$conn" || fail "pyodbc"

# Two ODBC applications writing one table at once: every change lands or is
# refused whole, and the files stay sound.
for app in 1 2; do
  /usr/bin/python3 - "$app" >"$dir/app$app" 2>&1 <<'PY' &
import pyodbc, sys
app = int(sys.argv[1])
db = pyodbc.connect("DSN=linc", autocommit=True)
done = 0
for i in range(40):
    try:
        db.execute("UPDATE SALES.CUSTOMER SET BALANCE = ? WHERE CUSTNO = ?", app * 1000 + i, 101 + i % 4)
        db.execute("INSERT INTO SALES.CUSTOMER (CUSTNO, NAME) VALUES (?, 'Writer')", 5000 + app * 100 + i)
        done += 1
    except pyodbc.Error as e:
        if "locked" not in str(e) and "busy" not in str(e).lower():
            print("unexpected:", e)
print("done", done)
PY
done
wait
for app in 1 2; do
  grep -q '^done' "$dir/app$app" && ! grep -q unexpected "$dir/app$app" || fail "writer $app: $(cat "$dir/app$app")"
done
inserted=$(runs_alone "$orvosql" --csv "$conn" "SELECT count(*) FROM SALES.CUSTOMER WHERE NAME = 'Writer'" | tail -n 1)
done_total=$(($(sed -n 's/^done //p' "$dir/app1") + $(sed -n 's/^done //p' "$dir/app2")))
[ "$inserted" -ge "$done_total" ] || fail "$inserted rows for $done_total writes"
# Each updated balance is whole: one a writer stored for that customer.
whole=$(runs_alone "$orvosql" --csv "$conn" "SELECT count(*) FROM SALES.CUSTOMER WHERE CUSTNO
  BETWEEN 101 AND 104 AND BALANCE >= 1000 AND CAST(BALANCE AS INTEGER) % 1000 % 4 = CUSTNO - 101" |
  tr -d '\r' | tail -n 1)
[ "$whole" = 4 ] || fail "$whole of 4 balances as a writer stored them"
runs_alone "$orvoisam" check "$dir/db/SALES/data/_CUSTOMER" >/dev/null || fail "orvoisam check"

# The INI folder gone: the connect fails and says why.
mv "$dir/db" "$dir/gone"
sql isql 'SELECT count(*) FROM SALES.CUSTOMER' >"$dir/out"
grep -q "08001.*INI file missing or locked" "$dir/out" && grep -q "INI=$dir/db" "$dir/out" &&
  grep -q "Could not SQLConnect" "$dir/out" || fail "INI folder gone: $(cat "$dir/out")"
/usr/bin/python3 -c '
import pyodbc
try:
    pyodbc.connect("DSN=linc")
except pyodbc.Error as e:
    raise SystemExit(0 if e.args[0] == "08001" and "INI file missing" in str(e) else str(e))
raise SystemExit("connected")' || fail "pyodbc connects without the INI folder"
exit $status
