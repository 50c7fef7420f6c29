#!/bin/sh
# orvosql's dot-commands, output modes, messages and warnings on the sample:
#   commands_test.sh ORVOSQL ORVOSAMPLE
orvosql=$1 orvosample=$2
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
status=0
fail() { echo "FAILED: $*"; status=1; }
# has FILE TEXT...: each TEXT is a line (grep -F) of FILE
has() {
  file=$1; shift
  for text in "$@"; do grep -qF -- "$text" "$file" || { fail "no '$text' in:"; cat "$file"; }; done
}
lacks() {
  file=$1; shift
  for text in "$@"; do ! grep -qF -- "$text" "$file" || { fail "'$text' in:"; cat "$file"; }; done
}

db=$dir/build/sample
"$orvosample" "$db" >/dev/null || { echo "orvosample failed"; exit 1; }
conn="INI=$db;DATE=2"
sql() { "$orvosql" "$@" >"$dir/out" 2>"$dir/err"; }

# Loading: the driver sets MAINT on every insert; the script says so once.
"$orvosql" "$conn" <"$db/load.sql" >/dev/null 2>"$dir/err" || fail "load: $(cat "$dir/err")"
[ "$(grep -c "MAINT set to 'A'" "$dir/err")" -eq 2 ] &&
  has "$dir/err" "orvosql: warning: 01000 MAINT set to 'A'" "MAINT set to 'A': 19 more times (--warnings"
printf "INSERT INTO SALES.CUSTOMER (CUSTNO, NAME) VALUES (801, 'A');\nINSERT INTO SALES.CUSTOMER (CUSTNO, NAME) VALUES (802, 'B');\n" >"$dir/two.sql"
"$orvosql" --warnings "$conn" <"$dir/two.sql" 2>"$dir/err"
[ "$(grep -c "MAINT set to 'A'$" "$dir/err")" -eq 2 ] || fail "--warnings: $(cat "$dir/err")"
"$orvosql" "INI=$db" "SELECT 1" >/dev/null 2>"$dir/err"
has "$dir/err" "using default (2) (dates as day, month, year"
[ "$(grep -c "date format" "$dir/err")" -eq 1 ] || fail "a missing DATE warns once: $(cat "$dir/err")"

# Decimals keep their declared scale in every mode.
for mode in box table list csv json line; do
  sql "--$mode" "$conn" "SELECT CUSTNO, BALANCE FROM SALES.CUSTOMER WHERE CUSTNO IN (101, 103)"
  has "$dir/out" "1250.00" "-45.20"
done

# Dot-commands, from a script.
cat >"$dir/commands.sql" <<SQL
.help
.tables
.schema SALES.CUSTOMER
.mode csv
.headers off
SELECT 'csv', CUSTNO FROM SALES.CUSTOMER WHERE CUSTNO = 101;
.mode list
.headers on
SELECT 'list' AS KIND, CUSTNO FROM SALES.CUSTOMER WHERE CUSTNO = 101;
.output $dir/written.txt
SELECT 'to the file';
.output
.timer on
SELECT 'timed';
.timer off
.read $dir/two-reads.sql
.quit
SELECT 'after quit';
SQL
echo "SELECT 'read ' || count(*) FROM STOCK.ITEM;" >"$dir/two-reads.sql"
sql "$conn" <"$dir/commands.sql" || fail "commands: $(cat "$dir/err")"
has "$dir/out" ".schema [TABLE]" "Ctrl-C cancels" \
  "SALES.CUSTOMER  SALES.BYCITY" "STOCK.MOVES" \
  "SALES.CUSTOMER (LINC table)" "BALANCE     NUMERIC(7,2)   number, 7 characters, 2 decimals" \
  "NAME        VARCHAR(24)    text (A), 24 characters" \
  "profile CUSTOMER: key (unique) CUSTNO" "profile BYCITY: key (duplicates allowed) CITY, NAME" \
  "csv,101" "KIND|CUSTNO" "list|101" "timed" "Run Time: real" "read 13"
lacks "$dir/out" "'csv'" "to the file" "after quit"
has "$dir/written.txt" "to the file"
sql "$conn" ".tables STOCK.%"
has "$dir/out" "STOCK.ITEM" "STOCK.MOVES"
lacks "$dir/out" "SALES"
sql "$conn" ".schema OPEN"
has "$dir/out" "SALES.OPEN (LINC view)" "profile OPEN: key (unique) CUSTNO, ORDERNO descending"
printf 'SELECT 1;\n.nothing\nSELECT 2;\n' | "$orvosql" "$conn" >"$dir/out" 2>"$dir/err" && fail "unknown command: status 0"
has "$dir/err" "error near line 2: unknown command .nothing (.help lists the commands)"
lacks "$dir/out" "2"

# Errors name what they are about.
printf 'SELECT 1;\n\n-- a note\nSELECT *\n  FROM NOWHERE;\n' | "$orvosql" "$conn" >/dev/null 2>"$dir/err" &&
  fail "script error: status 0"
has "$dir/err" "orvosql: error near line 4: no such table: NOWHERE"
printf 'SELECT 1;\nSELEKT 2;\n' >"$dir/bad.sql"
echo ".read $dir/bad.sql" | "$orvosql" "$conn" >/dev/null 2>"$dir/err"
has "$dir/err" "error near line 2 of $dir/bad.sql: near \"SELEKT\": syntax error"
mkdir "$dir/empty"
(cd "$dir" && "$orvosql" "INI=nowhere;DATE=2" "SELECT 1") >/dev/null 2>"$dir/err"
has "$dir/err" "cannot connect with 'INI=nowhere;DATE=2': HY000 INI file missing or locked (there is no folder $dir/nowhere)"
sql "INI=$dir/empty;DATE=2" "SELECT 1"
has "$dir/err" "INI file missing or locked (the folder $dir/empty holds no lincdb.ini)"
printf '[SALES]\nDBPATH=%s\nCUSTOMER=%s\n' "$dir/empty" "$dir/empty" >"$dir/empty/lincdb.ini"
sql "INI=$dir/empty;DATE=2" "SELECT 1"
has "$dir/err" "no LINC database attached: $dir/empty/lincdb.ini"
printf '[SALES]\nDBPATH=%s\nCUSTOMER=%s\n' "$db/SALES/defs" "$dir/empty" >"$dir/empty/lincdb.ini"
sql "INI=$dir/empty;DATE=2" "SELECT * FROM SALES.CUSTOMER"
has "$dir/err" "Cannot open file $dir/empty/_CUSTOMER (.idx, .dat)"
sql "$conn" "INSERT INTO SALES.CUSTOMER (CUSTNO, NAME) VALUES (901, 'A name much longer than its twenty-four characters')"
has "$dir/err" "22001 String data, right truncated: column NAME, value 'A name much longer than its twenty-four ...'"
sql "$conn" "INSERT INTO SALES.CUSTOMER (CUSTNO, NAME) VALUES (99999999999, 'x')"
has "$dir/err" "22003 Numeric value out of range: column CUSTNO, value 99999999999"

# Directories in lincdb.ini relative to its folder, from any working folder;
# and the example of --help from the folder that holds build/.
mkdir "$dir/relative"
sed "s|$db/||" "$db/lincdb.ini" >"$db/relative.ini"
cp "$db/relative.ini" "$db/lincdb.ini"
grep -q "^DBPATH=SALES/defs" "$db/lincdb.ini" || fail "relative lincdb.ini: $(cat "$db/lincdb.ini")"
(cd "$dir/relative" && "$orvosql" "INI=$db;DATE=2" "SELECT count(*) FROM SALES.CUSTOMER") >"$dir/out" 2>"$dir/err"
[ "$(cat "$dir/out")" = 14 ] || fail "relative directories: $(cat "$dir/out" "$dir/err")"
example=$("$orvosql" --help | grep -o "'INI=[^']*'" | head -n 1 | tr -d "'")
(cd "$dir" && "$orvosql" "$example" "SELECT count(*) FROM SALES.CUSTOMER") >"$dir/out" 2>"$dir/err"
[ "$(cat "$dir/out")" = 14 ] || fail "--help example $example: $(cat "$dir/out" "$dir/err")"

# The plan says which key the driver reads and what it is given.
plan() { "$orvosql" "$conn" "EXPLAIN QUERY PLAN $1" | tr '\n' ' '; }
for case in "SELECT * FROM SALES.CUSTOMER WHERE CITY >= 'L'|key BYCITY: CITY >= 'L'" \
            "SELECT * FROM SALES.CUSTOMER WHERE rowid = 3|rowid = 3" \
            "SELECT * FROM SALES.CUSTOMER|full scan" \
            "SELECT * FROM SALES.CUSTOMER WHERE BALANCE > 0|full scan; also passes BALANCE > 0" \
            "SELECT * FROM SALES.ORDERS o JOIN SALES.CUSTOMER c USING (CUSTNO) WHERE o.ORDERNO = 24002|key CUSTOMER: CUSTNO = ?"; do
  query=${case%%|*} words=${case#*|}
  plan "$query" | grep -qF -- "$words" || fail "plan of $query: $(plan "$query")"
done
exit $status
