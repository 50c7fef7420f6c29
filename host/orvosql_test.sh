#!/bin/sh
# orvosql, the loadable extension and the ODBC path end to end on the sample:
#   orvosql_test.sh ORVOSQL ORVOSAMPLE ORVOISAM LIBORVOHOST CXX SANITIZED LIBORVOSET
# Python (/usr/bin/python3) and the SQLite ODBC driver under isql open a
# database of table definitions and reach the LINC files through the module.
# Until the driver lists and reads tables (SQITables, SQIStartQuery ...) the
# checks that need rows are skipped and said so.
orvosql=$1 orvosample=$2 orvoisam=$3 ext=$4 cxx=$5 sanitized=$6 setup=$7
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
status=0
loaded=waiting
fail() { echo "FAILED: $*"; status=1; }
waiting() { echo "waiting on the driver: $*"; }

# Programs that are not sanitized load the sanitized extension after the runtime.
if [ "$sanitized" = "ON" ]; then
  LD_PRELOAD="$($cxx -print-file-name=libasan.so) $($cxx -print-file-name=libubsan.so)"
  export LD_PRELOAD ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0
fi
runs_alone() { env -u LD_PRELOAD "$@"; }

runs_alone "$orvosample" "$dir/db" >/dev/null || { echo "orvosample failed"; exit 1; }
conn="INI=$dir/db;DATE=2"

# Usage and bad input: a clear message and status 1.
runs_alone "$orvosql" --help | grep -q '^usage: orvosql' || fail "--help"
check_error() {  # expected text, then the arguments
  expected=$1; shift
  runs_alone "$orvosql" "$@" >"$dir/out" 2>"$dir/err"
  rc=$?
  [ $rc -eq 1 ] || fail "orvosql $*: status $rc, not 1"
  grep -q -- "$expected" "$dir/err" || { fail "orvosql $*: no '$expected' in:"; cat "$dir/err"; }
}
check_error "INI file missing or locked" "INI=$dir/nowhere;DATE=2" "SELECT 1"
check_error "malformed connection string" "no pairs here" "SELECT 1"
check_error "unknown option --bogus" --bogus "$conn"
check_error "no CONNECTION given" --csv

# --prompt without a display: a clear message and status 1.
env -u DISPLAY -u WAYLAND_DISPLAY -u LD_PRELOAD "$orvosql" --prompt "$conn" "SELECT 1" >"$dir/out" 2>"$dir/err"
[ $? -eq 1 ] && grep -q "connection dialog cannot be shown (no display" "$dir/err" ||
  fail "--prompt without a display: $(cat "$dir/err")"

# --dsn: target_string1, or the property sheet's keys.
cat >"$dir/odbc.ini" <<INI
[whole]
Driver=orvo
target_string1=$conn
[keys]
Driver=orvo
INI=$dir/db
DATE=2
PhysicalDeletion=Yes
INI
: >"$dir/odbcinst.ini"
export ODBCSYSINI="$dir" ODBCINI="$dir/odbc.ini"
runs_alone "$orvosql" --dsn whole --csv "SELECT 1 AS one" >"$dir/out" 2>"$dir/err"
listing=$?
if grep -q IM001 "$dir/err"; then
  grep -q "INI=$dir/db;DATE=2;FLAGS=32" "$dir/err" || fail "--dsn whole: $(cat "$dir/err")"
  runs_alone "$orvosql" --dsn keys "SELECT 1" 2>"$dir/err"
  grep -q "INI=$dir/db;DATE=2;FLAGS=4" "$dir/err" || fail "--dsn keys: $(cat "$dir/err")"
  waiting "orvosql attaches databases once SQITables lists tables"
  listing=waiting
else
  [ $listing -eq 0 ] && [ "$(tr -d '\r' <"$dir/out")" = "one
1" ] || fail "--dsn whole: $(cat "$dir/out" "$dir/err")"
fi

# A database of table definitions: by --save, or by hand while attaching waits.
python=/usr/bin/python3
if [ "$listing" = waiting ]; then
  "$python" - "$ext" "$dir/saved.db" "$conn" <<'PY' || fail "definitions by hand"
import sqlite3, sys
db = sqlite3.connect(sys.argv[2])
db.enable_load_extension(True)
db.load_extension(sys.argv[1])
for schema, table in (("SALES", "CUSTOMER"), ("STOCK", "ITEM")):
    db.execute(f"CREATE VIRTUAL TABLE {schema}_{table} USING orvo('{sys.argv[3]}', '{schema}', '{table}')")
db.commit()
PY
else
  loaded=yes
  if ! runs_alone "$orvosql" "$conn" <"$dir/db/load.sql" 2>"$dir/err"; then
    if grep -q IM001 "$dir/err"; then
      waiting "the sample loads once SQIInsert writes rows"
      loaded=waiting
    else
      fail "load: $(cat "$dir/err")"
    fi
  fi
  if [ "$loaded" = yes ]; then
    for base in SALES/data/_CUSTOMER SALES/data/_ORDERS STOCK/data/_ITEM STOCK/data/_EVENT; do
      runs_alone "$orvoisam" check "$dir/db/$base" >/dev/null || fail "orvoisam check $base"
    done
    runs_alone "$orvosql" --csv "$conn" \
      "SELECT c.NAME, o.ORDERNO FROM SALES.ORDERS o JOIN SALES.CUSTOMER c USING (CUSTNO) WHERE o.ORDERNO = 24002" \
      "SELECT count(*), sum(ONHAND) FROM STOCK.ITEM" \
      "SELECT count(*) FROM STOCK.MOVES" >"$dir/out" 2>"$dir/err" || fail "queries: $(cat "$dir/err")"
    tr -d '\r' <"$dir/out" >"$dir/rows"
    grep -q '^Tanner Brothers,24002$' "$dir/rows" || fail "join: $(cat "$dir/rows")"
    runs_alone "$orvosql" --json "$conn" "SELECT CUSTNO, BALANCE FROM SALES.CUSTOMER WHERE CUSTNO = 103" \
      >"$dir/out" || fail "json"
    grep -q '"CUSTNO":103,"BALANCE":-45.20' "$dir/out" || fail "json: $(cat "$dir/out")"
    # Two processes update a row each and scan the table at the same time:
    # every update that succeeded shows, the scans see every row, and the
    # files check sound.
    onhand() { runs_alone "$orvosql" --list "$conn" "SELECT ONHAND FROM STOCK.ITEM WHERE CODE = '$1'"; }
    churn() {  # code, then the file counting its successes
      : >"$2"
      for i in $(seq 30); do
        runs_alone "$orvosql" "$conn" "UPDATE STOCK.ITEM SET ONHAND = ONHAND + 1 WHERE CODE = '$1'" \
          2>/dev/null && echo ok >>"$2"
        runs_alone "$orvosql" --list "$conn" "SELECT count(*) FROM STOCK.ITEM" >>"$2.scans" 2>&1
      done
    }
    first=$(onhand BK-0012) second=$(onhand BK-0044)
    churn BK-0012 "$dir/one" & churn BK-0044 "$dir/two" & wait
    [ "$(onhand BK-0012)" -eq $((first + $(wc -l <"$dir/one"))) ] &&
      [ "$(onhand BK-0044)" -eq $((second + $(wc -l <"$dir/two"))) ] ||
      fail "two processes: $(onhand BK-0012) $(onhand BK-0044) after $(wc -l <"$dir/one") and $(wc -l <"$dir/two") updates"
    [ "$(sort -u "$dir/one.scans" "$dir/two.scans")" = 13 ] ||
      fail "two processes' scans: $(sort -u "$dir/one.scans" "$dir/two.scans")"
    runs_alone "$orvoisam" check "$dir/db/STOCK/data/_ITEM" >/dev/null || fail "orvoisam check after two processes"
  fi
  # A data source added through the installer and liborvoset.so, then used.
  printf '[Orvo]\nDriver=%s\nSetup=%s\n' "$orvosql" "$setup" >"$dir/odbcinst.ini"
  "$python" - "$dir/db" <<'PY' || fail "SQLConfigDataSource"
import ctypes, sys
odbcinst = ctypes.CDLL("libodbcinst.so.2")
attributes = b"DSN=added\0ini=" + sys.argv[1].encode() + b"\0\0"
sys.exit(0 if odbcinst.SQLConfigDataSource(None, 1, b"Orvo", attributes) == 1 else 1)
PY
  query="SELECT count(*) FROM SALES.CUSTOMER"
  runs_alone "$orvosql" --dsn added "$query" >"$dir/out" 2>"$dir/err" || fail "--dsn added: $(cat "$dir/err")"
  [ "$(cat "$dir/out")" = "$(runs_alone "$orvosql" "$conn" "$query")" ] && [ -s "$dir/out" ] ||
    fail "--dsn added answers $(cat "$dir/out")"
  runs_alone "$orvosql" --save "$dir/saved.db" "$conn" || fail "--save"
  check_error "exists" --save "$dir/saved.db" "$conn"
fi

# Python reopens the saved definitions.
"$python" - "$ext" "$dir/saved.db" >"$dir/out" 2>"$dir/err" <<'PY' || fail "python: $(cat "$dir/err")"
import sqlite3, sys
db = sqlite3.connect(sys.argv[2])
db.enable_load_extension(True)
db.load_extension(sys.argv[1])
print([r[1] for r in db.execute("PRAGMA table_info(SALES_CUSTOMER)")])
try:
    print(db.execute("SELECT NAME FROM SALES_CUSTOMER WHERE CUSTNO = 105").fetchall())
except sqlite3.Error as e:
    print("error:", e)
PY
grep -q "\['CUSTNO', 'NAME', 'CITY', 'BALANCE', 'OPENED', 'ADDR_LINE1', 'MAINT'\]" "$dir/out" ||
  fail "python columns: $(cat "$dir/out")"
if grep -q IM001 "$dir/out"; then waiting "python reads rows once SQIStartQuery works";
elif [ "$loaded" = yes ]; then
  grep -q "Tanner Brothers" "$dir/out" || fail "python rows: $(cat "$dir/out")"
fi

# unixODBC -> SQLite ODBC driver (LoadExt) -> the module.
odbc_driver=$(ls /usr/lib/*/odbc/libsqlite3odbc.so 2>/dev/null | head -n 1)
if [ -z "$odbc_driver" ] || ! command -v isql >/dev/null; then
  fail "unixODBC isql or the SQLite ODBC driver is not installed"
else
  printf '[SQLite3]\nDriver=%s\n' "$odbc_driver" >"$dir/odbcinst.ini"
  printf '[linc]\nDriver=SQLite3\nDatabase=%s\nLoadExt=%s\n' "$dir/saved.db" "$ext" >>"$dir/odbc.ini"
  echo "SELECT group_concat(name) FROM pragma_table_info('STOCK_ITEM');" |
    isql -b -d'|' linc >"$dir/out" 2>&1
  grep -q "CODE,DESCR,PRICE,ONHAND" "$dir/out" || fail "isql columns: $(cat "$dir/out")"
  echo "SELECT DESCR FROM STOCK_ITEM WHERE CODE = 'CY-0900';" | isql -b -d'|' linc >"$dir/out" 2>&1
  if grep -q IM001 "$dir/out"; then waiting "isql reads rows once SQIStartQuery works";
  elif [ "$loaded" = yes ]; then
    grep -q "Delivery tricycle" "$dir/out" || fail "isql rows: $(cat "$dir/out")"
  fi
fi
exit $status
