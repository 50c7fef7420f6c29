#!/bin/sh
# orvo_fdw against a real PostgreSQL server started here:
#   pg_test.sh FDW_SOURCE FDW_BUILD BIN_DIR DRIVER
# BIN_DIR holds orvosample, orvoisam and orvosql. The server runs from a
# temporary folder, on a Unix socket only, and is stopped at the end.
FDW_SOURCE=$1 FDW_BUILD=$2 BIN=$3 DRIVER=$4
export FDW_SOURCE FDW_BUILD DRIVER
. "$FDW_SOURCE/server.sh"
WORK=$(mktemp -d) || exit 1
status=0
fail() { echo "FAILED: $*"; status=1; }

"$BIN/orvosample" "$WORK/db" >/dev/null || { echo "orvosample failed"; exit 1; }
# The server's user may not reach the build tree: it gets copies.
mkdir "$WORK/bin" "$WORK/lib"
cp "$BIN/orvosql" "$BIN/orvoisam" "$WORK/bin/" &&
  cp "$DRIVER" "$(dirname "$DRIVER")/libnvsupp.so" "$WORK/lib/" || exit 1
BIN=$WORK/bin DRIVER=$WORK/lib/liborvosqi.so LD_LIBRARY_PATH=$WORK/lib
export DRIVER LD_LIBRARY_PATH
sed 's/"[A-Z][A-Z0-9_-]*"/\L&/g' "$WORK/db/load.sql" >"$WORK/load.sql"
pg_start || exit 1
db=$WORK/db

sql() { psql_as orvotest -At "$@" 2>&1; }
check() {  # NAME EXPECTED GOT
  [ "$3" = "$2" ] || fail "$1: expected
$2
got
$3"
}
# expect NAME EXPECTED SQL...: the output of the statements must be EXPECTED.
expect() {
  name=$1 expected=$2; shift 2
  check "$name" "$expected" "$(sql "$@" | grep -v '^NOTICE:')"
}
# expect_text NAME TEXT SQL...: the output must contain TEXT.
expect_text() {
  name=$1 text=$2; shift 2
  got=$(sql "$@")
  case $got in *"$text"*) ;; *) fail "$name: no '$text' in
$got" ;; esac
}
files_sound() {
  for idx in "$db"/*/data/*.idx; do
    as_server "$BIN/orvoisam" check "${idx%.idx}" >/dev/null 2>&1 || fail "$1: ${idx%.idx} checks unsound"
  done
}

# ---- server options: the driver's own messages, checked at CREATE and ALTER
sql -c "CREATE EXTENSION orvo_fdw" >/dev/null
mkdir "$WORK/secret" && cp "$db/lincdb.ini" "$WORK/secret/" && chmod 000 "$WORK/secret"
expect_text "the folder named in the error" "CONTEXT:  connecting to the LINC databases of ini '$WORK/secret'" \
  -c "CREATE SERVER bad FOREIGN DATA WRAPPER orvo_fdw OPTIONS (ini '$WORK/secret')"
while IFS='|' read -r options text; do
  expect_text "CREATE SERVER OPTIONS ($options)" "$text" \
    -c "CREATE SERVER bad FOREIGN DATA WRAPPER orvo_fdw OPTIONS ($options)"
done <<EOF
bogus 'x'|invalid option "bogus"
date '2'|INI missing from connection string
ini '$WORK/nowhere', date '2'|INI file missing or locked
ini '$WORK/secret', date '2'|INI file missing or locked
ini '$db', date '7'|Invalid date format (0-2) using default (2)
EOF
expect "no server left behind by a refused CREATE" "bad" -c "SELECT srvname FROM pg_foreign_server"
sql -c "DROP SERVER bad" >/dev/null
sql -c "CREATE SERVER linc FOREIGN DATA WRAPPER orvo_fdw OPTIONS (ini '$db', date '2', flags '36')" \
  -c "CREATE SCHEMA sales" -c "CREATE SCHEMA stock" \
  -c "IMPORT FOREIGN SCHEMA \"SALES\" FROM SERVER linc INTO sales" \
  -c "IMPORT FOREIGN SCHEMA \"STOCK\" FROM SERVER linc INTO stock" >/dev/null
expect_text "ALTER SERVER to a missing folder" "INI file missing or locked" \
  -c "ALTER SERVER linc OPTIONS (SET ini '$WORK/nowhere')"
expect "a refused ALTER keeps the options" "{ini=$db,date=2,flags=36}" \
  -c "SELECT srvoptions FROM pg_foreign_server WHERE srvname = 'linc'"

# ---- IMPORT FOREIGN SCHEMA: types from the driver's catalog, LIMIT TO and EXCEPT
expect "customer columns" "custno integer
name character varying(24)
city character varying(12)
balance numeric(7,2)
opened date
addr_line1 character varying(30)
maint character varying(1)" \
  -c "SELECT column_name || ' ' || format_type(atttypid, atttypmod) FROM information_schema.columns
      JOIN pg_attribute ON attrelid = 'sales.customer'::regclass AND attname = column_name
      WHERE table_schema = 'sales' AND table_name = 'customer' ORDER BY ordinal_position"
sql -c "CREATE SCHEMA lim" -c "CREATE SCHEMA exc" \
  -c "IMPORT FOREIGN SCHEMA sales LIMIT TO (customer, london) FROM SERVER linc INTO lim" \
  -c "IMPORT FOREIGN SCHEMA \"SALES\" EXCEPT (customer) FROM SERVER linc INTO exc" >/dev/null
expect "LIMIT TO" "customer london" \
  -c "SELECT string_agg(relname, ' ' ORDER BY relname) FROM pg_class WHERE relnamespace = 'lim'::regnamespace"
expect "EXCEPT" "f" -c "SELECT to_regclass('exc.customer') IS NOT NULL"
expect "EXCEPT keeps the others" "t" -c "SELECT to_regclass('exc.orders') IS NOT NULL"
expect_text "unknown database" 'no LINC database "NOPE"' \
  -c "IMPORT FOREIGN SCHEMA \"NOPE\" FROM SERVER linc INTO lim"

# Every connection attribute as a server option: what the driver shows with
# it. OVERRIDE names a folder holding only the customer definitions.
mkdir "$WORK/override" && cp "$db"/SALES/defs/_CUSTOMER* "$WORK/override/"
[ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$WORK/override"
n=0
while IFS='|' read -r options database expected; do
  n=$((n + 1))
  expect "OPTIONS ($options): tables of $database" "$expected" \
    -c "CREATE SERVER opt$n FOREIGN DATA WRAPPER orvo_fdw OPTIONS (ini '$db', date '2', $options)" \
    -c "CREATE SCHEMA opt$n" -c "IMPORT FOREIGN SCHEMA \"$database\" FROM SERVER opt$n INTO opt$n" \
    -c "SELECT string_agg(relname, ' ' ORDER BY relname) FROM pg_class
        WHERE relnamespace = 'opt$n'::regnamespace AND relkind = 'f'"
done <<EOF
profilevis '0'|SALES|customer orders
profilevis '1'|SALES|bycity customer orders
profilevis '3', maxidx '4'|SALES|bycity customer london open orders
flags '16', dbname 'STOCK'|STOCK|event item moves recent
flags '8', override '$WORK/override'|SALES|bycity customer london
EOF
expect_text "an OVERRIDE folder the server cannot read" \
  "cannot read the folder \"$WORK/secret\" named by option override: Permission denied" \
  -c "CREATE SERVER bad FOREIGN DATA WRAPPER orvo_fdw OPTIONS (ini '$db', date '2', flags '8',
      override '$WORK/secret')"
expect_text "DBNAME leaves the other databases out" 'no LINC database "SALES"' \
  -c "IMPORT FOREIGN SCHEMA \"SALES\" FROM SERVER opt4 INTO opt4"

# ---- INSERT through the driver, then scans read it back
sql -f "$WORK/load.sql" >"$WORK/load.out" || { fail "loading the sample"; cat "$WORK/load.out"; }
chmod 000 "$db/STOCK/data"
expect_text "a data folder the server cannot read" \
  "CONTEXT:  LINC table STOCK.ITEM of server \"linc\", whose files operating-system user" \
  -c "SELECT count(*) FROM stock.item"
chmod 755 "$db/STOCK/data"
chmod 000 "$db/STOCK/defs"
expect_text "a definition folder the server cannot read" \
  "HINT:  The definition folders lincdb.ini names must be readable by operating-system user" \
  -c "IMPORT FOREIGN SCHEMA \"STOCK\" FROM SERVER linc INTO lim"
chmod 755 "$db/STOCK/defs"
expect "count and sum" "12|14632.79" -c "SELECT count(*), sum(balance) FROM sales.customer"
expect "signed decimals, minus zero and dates" "-45.20|2001-11-22
0.00|2003-01-09
7820.10|2004-04-30" \
  -c "SELECT balance, opened FROM sales.customer WHERE custno IN (103, 104, 105) ORDER BY custno"
expect "a join" "15|Hartley & Finch Ltd" \
  -c "SELECT count(*) OVER (), c.name FROM sales.orders o JOIN sales.customer c USING (custno)
      ORDER BY o.orderno LIMIT 1"
printf '502,Copied,Leeds\n' |
  sql -c "COPY sales.customer (custno, name, city) FROM STDIN WITH (FORMAT csv)" | grep -v '^NOTICE:'
expect "COPY FROM" "Copied|Leeds" -c "SELECT name, city FROM sales.customer WHERE custno = 502" \
  -c "DELETE FROM sales.customer WHERE custno = 502"
expect "blank reads as NULL" "t" \
  -c "INSERT INTO sales.customer (custno, name) VALUES (500, 'No city')" \
  -c "SELECT city IS NULL AND opened IS NULL FROM sales.customer WHERE custno = 500"

# Conditions sent to the driver never lose a row: the same conditions on a
# native copy of the table give the same rows, with key ranges on.
sql -c "CREATE TABLE native AS SELECT * FROM sales.customer" >/dev/null
while read -r condition; do
  expect "same rows for $condition" "t" -c "SELECT
    (SELECT array_agg(custno ORDER BY custno) FROM sales.customer WHERE $condition) IS NOT DISTINCT FROM
    (SELECT array_agg(custno ORDER BY custno) FROM native WHERE $condition)"
done <<'EOF'
custno = 105
custno > 105
105 <= custno AND custno < 109
custno = 105.5
city = 'LONDON'
city > 'LEEDS' AND city <= 'MANCHESTER'
name < 'M'
name = 'Tanner Brothers   '
opened >= '2005-01-01' AND opened < '2012-01-01'
balance > 100
balance = 0
balance = -45.2
city = 'A VERY LONG CITY NAME INDEED'
custno = (SELECT 105)
opened < current_date - 5000
EOF

# EXPLAIN: the qualifiers sent and the key expected; ANALYZE: rows read.
plan() { sql -c "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) $1" | grep LINC | tr '\n' ';'; }
while IFS='|' read -r query expected; do
  got=$(plan "$query")
  [ "$got" = "$expected" ] || fail "EXPLAIN $query: expected $expected got $got"
done <<'EOF'
SELECT * FROM sales.customer WHERE custno = 105|  LINC qualifiers: CUSTNO = '105';  LINC key: CUSTOMER (CUSTNO);  LINC rows read: 1;
SELECT * FROM sales.customer WHERE city = 'LONDON'|  LINC qualifiers: CITY = 'LONDON';  LINC key: BYCITY (CITY, NAME);  LINC rows read: 4;
SELECT * FROM sales.customer WHERE city > 'X' COLLATE "und-x-icu"|  LINC qualifiers: none;  LINC key: none (the file in record order);  LINC rows read: 13;
SELECT * FROM sales.customer WHERE custno + 0 = 105|  LINC qualifiers: none;  LINC key: none (the file in record order);  LINC rows read: 13;
EOF
# A join reads the inner table by its key, one start per outer row.
nested="SET enable_hashjoin = off; SET enable_mergejoin = off;"
expect_text "a join's parameter goes to the driver" "LINC qualifiers: CUSTNO = o.custno" \
  -c "$nested EXPLAIN (COSTS OFF) SELECT c.name FROM sales.orders o JOIN sales.customer c USING (custno)"
expect "a join by key gives the rows of one without" "15|t" \
  -c "$nested SELECT count(*), array_agg(o.orderno || c.name ORDER BY o.orderno) =
      (SELECT array_agg(o.orderno || c.name ORDER BY o.orderno)
       FROM sales.orders o JOIN sales.customer c ON c.custno + 0 = o.custno)
      FROM sales.orders o JOIN sales.customer c USING (custno)"
check "a generic plan sends its parameter" "  LINC qualifiers: CUSTNO = \$1
  LINC rows read: 1" "$(sql -c "SET plan_cache_mode = force_generic_plan" \
  -c "PREPARE one(int) AS SELECT name FROM sales.customer WHERE custno = \$1" \
  -c "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) EXECUTE one(105)" | grep "LINC [qr]")"
check "estimates use the count of a full scan" "13" "$(sql -c "SELECT count(*) FROM sales.customer" \
  -c "EXPLAIN (FORMAT JSON) SELECT * FROM sales.customer" | sed -n 's/.*"Plan Rows": \([0-9]*\).*/\1/p')"
check "ANALYZE keeps the count for every session" "13
4" "$(sql -c "ANALYZE sales.customer" >/dev/null; sql -c "EXPLAIN (FORMAT JSON) SELECT * FROM sales.customer" \
  -c "EXPLAIN (FORMAT JSON) SELECT * FROM sales.customer WHERE city = 'LONDON'" |
  sed -n 's/.*"Plan Rows": \([0-9]*\).*/\1/p')"

# ---- UPDATE and DELETE by ROWID; the driver's messages with their SQLSTATE
expect "update" "101|1251.00" \
  -c "UPDATE sales.customer SET balance = balance + 1 WHERE custno = 101" \
  -c "SELECT custno, balance FROM sales.customer WHERE custno = 101"
expect "delete" "0" -c "DELETE FROM sales.customer WHERE custno = 500" \
  -c "SELECT count(*) FROM sales.customer WHERE custno = 500"
expect "updates that read text, decimals, dates and blanks" "4" \
  -c "INSERT INTO sales.customer (custno, name) VALUES (503, 'Blank')" \
  -c "WITH n AS (UPDATE sales.customer SET addr_line1 = coalesce(upper(addr_line1), 'NONE')
      WHERE name LIKE 'T%' OR opened < '1999-01-01' OR balance = 0 OR (city IS NULL AND opened IS NULL)
      RETURNING 1) SELECT count(*) FROM n" \
  -c "DELETE FROM sales.customer WHERE city IS NULL"
# Another program changes the row between this statement's read and its
# write: the write is refused, the other program's value stays. The
# statement waits, after reading the row, for the change to be made.
sql -c "CREATE TABLE changed (done bool)" -c "CREATE FUNCTION changed() RETURNS bool
  LANGUAGE plpgsql VOLATILE AS \$\$ BEGIN
    FOR i IN 1..200 LOOP EXIT WHEN EXISTS (SELECT FROM changed); PERFORM pg_sleep(0.05); END LOOP;
    RETURN true; END \$\$" >/dev/null
orvosql_change() {
  n=0
  until [ "$(sql -c "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'")" = 1 ] ||
    [ $n -ge 200 ]; do n=$((n + 1)); sleep 0.05; done
  as_server "$BIN/orvosql" "INI=$db;DATE=2" "$1" >/dev/null 2>&1
  sql -c "INSERT INTO changed VALUES (true)" >/dev/null
}
while IFS='|' read -r statement other; do
  orvosql_change "$other" &
  expect_text "refused after another program's change: $statement" \
    "ERROR:  40001: $(echo "$statement" | cut -c1-6 | sed 's/UPDATE/Update/; s/DELETE/Delete/') failed" \
    -c "\\set VERBOSITY verbose" -c "$statement AND changed()"
  wait
  sql -c "DELETE FROM changed" >/dev/null
done <<'EOF'
UPDATE sales.customer SET balance = balance + 1 WHERE custno = 106|UPDATE SALES.CUSTOMER SET BALANCE = 5 WHERE CUSTNO = 106
DELETE FROM sales.customer WHERE name = 'Quayside Chandlers'|UPDATE SALES.CUSTOMER SET NAME = 'Quayside Ltd' WHERE CUSTNO = 103
EOF
expect "the other program's changes stay" "103|Quayside Ltd|-45.20
106|Greyfriars Books|5.00" \
  -c "SELECT custno, name, balance FROM sales.customer WHERE custno IN (103, 106) ORDER BY custno"
expect_text "DELETE cannot return the row" "DELETE ... RETURNING is not supported" \
  -c "DELETE FROM sales.customer WHERE custno = 500 RETURNING *"
expect_text "driver SQLSTATE kept" "ERROR:  22003: Numeric value out of range" \
  -c "\\set VERBOSITY verbose" -c "INSERT INTO sales.customer (custno) VALUES (-5)"
expect_text "ODBC-only SQLSTATE in DETAIL" "The LINC data driver reported SQLSTATE HY000" \
  -c "INSERT INTO sales.customer (custno, name) VALUES (101, 'Twice')"
expect_text "driver warning as NOTICE" "NOTICE:  MAINT set to" \
  -c "ALTER SERVER linc OPTIONS (SET flags '32')" \
  -c "UPDATE sales.customer SET name = 'Moorside Joiners' WHERE custno = 102"
sql -c "ALTER SERVER linc OPTIONS (SET flags '36')" >/dev/null
expect "a join hands the same row to UPDATE more than once (cached)" "15|12" \
  -c "$nested WITH u AS (UPDATE sales.customer c SET addr_line1 = 'HAS ORDERS'
      FROM sales.orders o WHERE o.custno = c.custno RETURNING c.custno)
      SELECT count(*), count(DISTINCT custno) FROM u"
expect "a join hands DELETE the same row twice (cached)" "0" \
  -c "INSERT INTO sales.customer (custno, name) VALUES (600, 'Twice'), (601, 'Once')" \
  -c "$nested DELETE FROM sales.customer c USING (VALUES (600), (600), (601)) v (n)
      WHERE c.custno = v.n" -c "SELECT count(*) FROM sales.customer WHERE custno IN (600, 601)"
expect_text "ROLLBACK says what it cannot undo" \
  "WARNING:  ROLLBACK did not undo 1 row change made through server \"linc\"" \
  -c "BEGIN" -c "INSERT INTO sales.customer (custno, name) VALUES (501, 'Kept')" -c "ROLLBACK"
expect "the rolled back row stays" "1" -c "SELECT count(*) FROM sales.customer WHERE custno = 501"

# ALTER SERVER: the session's next statement uses a new connection.
check "ALTER SERVER reconnects" "  LINC key: CUSTOMER (CUSTNO)
  LINC key: none (the file in record order)" "$(sql \
  -c "EXPLAIN (COSTS OFF) SELECT * FROM sales.customer WHERE custno = 1" \
  -c "ALTER SERVER linc OPTIONS (SET flags '4')" \
  -c "EXPLAIN (COSTS OFF) SELECT * FROM sales.customer WHERE custno = 1" | grep "LINC key")"
sql -c "ALTER SERVER linc OPTIONS (SET flags '36')" >/dev/null
check "a scan keeps its connection through ALTER SERVER and an error" "101
102
ERROR:  division by zero
13" "$(sql -v ON_ERROR_STOP=0 -c "BEGIN" \
  -c "DECLARE c CURSOR FOR SELECT custno FROM sales.customer ORDER BY custno" -c "FETCH 1 FROM c" \
  -c "ALTER SERVER linc OPTIONS (SET date '2')" -c "FETCH 1 FROM c" \
  -c "SELECT custno / 0 FROM sales.customer" -c "ROLLBACK" -c "SELECT count(*) FROM sales.customer")"

# ---- rights: PostgreSQL's own permission errors
sql -c "CREATE ROLE clerk LOGIN" -c "GRANT USAGE ON SCHEMA sales TO clerk" \
  -c "GRANT SELECT ON sales.orders TO clerk" >/dev/null
got=$(psql_as clerk -At -c "SELECT count(*) FROM sales.customer" 2>&1)
case $got in *"permission denied for foreign table customer"*) ;; *) fail "no rights: $got" ;; esac
got=$(psql_as clerk -At -c "SELECT count(*) FROM sales.orders" -c "DELETE FROM sales.orders" 2>&1)
case $got in "15"*"permission denied for foreign table orders"*) ;; *) fail "read-only rights: $got" ;; esac

# ---- eight sessions, each on its own key range, an orvosql process on
# another, a ninth session scanning until they are done: the files stay sound
# and the survivors are exactly what was committed. PGFDW_ROWS (rows per
# session, 30 by default, at most 99999) makes a longer run.
rows=${PGFDW_ROWS:-30}
session_sql() {  # session base: insert the rows, update every third, delete every fifth
  i=0
  while [ $i -lt "$rows" ]; do
    echo "INSERT INTO sales.customer (custno, name, city) VALUES ($(($2 + i)), 'S$1 R$i', 'S$1');"
    i=$((i + 1))
  done
  i=0
  while [ $i -lt "$rows" ]; do
    [ $((i % 3)) -eq 0 ] && echo "UPDATE sales.customer SET name = 'S$1 U$i' WHERE custno = $(($2 + i));"
    [ $((i % 5)) -eq 0 ] && echo "DELETE FROM sales.customer WHERE custno = $(($2 + i));"
    i=$((i + 1))
  done
}
expected_rows() {
  i=0
  while [ $i -lt "$rows" ]; do
    if [ $((i % 5)) -ne 0 ]; then
      if [ $((i % 3)) -eq 0 ]; then echo "$(($2 + i))|S$1 U$i"; else echo "$(($2 + i))|S$1 R$i"; fi
    fi
    i=$((i + 1))
  done
}
pids=""
for s in 1 2 3 4 5 6 7 8; do
  session_sql $s $((s * 100000)) >"$WORK/s$s.sql"
  psql_as orvotest -f "$WORK/s$s.sql" >"$WORK/s$s.out" 2>&1 &
  pids="$pids $!"
done
session_sql 9 900000 | sed 's/sales.customer/SALES.CUSTOMER/' >"$WORK/orvosql.sql"
as_server "$BIN/orvosql" "INI=$db;DATE=2;FLAGS=36" <"$WORK/orvosql.sql" >"$WORK/orvosql.out" 2>&1 &
pids="$pids $!"
(scans=0
while [ ! -f "$WORK/writers.done" ] || [ $scans -lt 3 ]; do
  psql_as orvotest -At -c "SELECT count(*) FROM sales.customer WHERE custno >= 0" || exit 1
  scans=$((scans + 1))
done) >"$WORK/scan.out" 2>&1 &
scanner=$!
for pid in $pids; do wait "$pid" || fail "a concurrent session failed (status $?)"; done
touch "$WORK/writers.done"
wait $scanner || fail "the scanning session failed"
grep -h "ERROR" "$WORK"/s*.out "$WORK/orvosql.out" "$WORK/scan.out" | head -5
files_sound "after the concurrent writers"
{ for s in 1 2 3 4 5 6 7 8; do expected_rows $s $((s * 100000)); done
  expected_rows 9 900000; } >"$WORK/expected"
sql -c "SELECT custno, name FROM sales.customer WHERE custno >= 100000 ORDER BY custno" >"$WORK/survivors"
cmp -s "$WORK/expected" "$WORK/survivors" || { fail "survivors differ from what was committed"; diff "$WORK/expected" "$WORK/survivors" | head; }

# ---- a backend ended in the middle of a write: its locks go with it, and a
# session writing beside it carries on.
killed="custno BETWEEN 30000 AND 49999"
psql_as orvotest -c "SET application_name = 'writer'" -c "DO \$\$ BEGIN FOR g IN 30000..49999 LOOP
  INSERT INTO sales.customer (custno, name) VALUES (g, 'K' || g); PERFORM pg_sleep(0.002); END LOOP; END \$\$" \
  >"$WORK/writer.out" 2>&1 &
writer=$!
psql_as orvotest -c "DO \$\$ BEGIN FOR g IN 50000..50199 LOOP
  INSERT INTO sales.customer (custno, name) VALUES (g, 'B' || g); PERFORM pg_sleep(0.002); END LOOP; END \$\$" \
  >"$WORK/bystander.out" 2>&1 &
bystander=$!
n=0
until [ "$(sql -c "SELECT count(*) > 0 FROM sales.customer WHERE $killed")" = t ] || [ $n -ge 100 ]; do
  n=$((n + 1)); sleep 0.1
done
expect "terminated" "t" -c "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'writer'"
wait $writer && fail "the terminated writer finished"
grep -q "terminating connection" "$WORK/writer.out" || fail "writer: $(cat "$WORK/writer.out")"
wait $bystander || fail "the session beside the terminated one: $(cat "$WORK/bystander.out")"
files_sound "after pg_terminate_backend"
written=$(sql -c "SELECT count(*) FROM sales.customer WHERE $killed")
[ "$written" -gt 0 ] && [ "$written" -lt 20000 ] || fail "the killed writer wrote $written rows"
expect "the killed writer's rows can all be changed" "$written" \
  -c "WITH changed AS (UPDATE sales.customer SET city = 'AFTER' WHERE $killed RETURNING 1)
      SELECT count(*) FROM changed"
expect "the session beside it wrote every row" "200" \
  -c "SELECT count(*) FROM sales.customer WHERE custno BETWEEN 50000 AND 50199"

[ $status -eq 0 ] && echo "orvo_fdw: every check passed against $("$PGBIN/postgres" --version)"
exit $status
