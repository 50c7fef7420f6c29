#!/bin/sh
# orvo_fdw against a native PostgreSQL table holding the same rows, in one
# run on one server: a full scan with aggregates, 1,000 key lookups and 1,000
# single-row inserts. Prints each time and the ratio foreign / native.
#   bench/pgfdw_bench.sh [ROWS]        (after a build in build/)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
rows=${1:-50000}
FDW_SOURCE=$root/pgfdw FDW_BUILD=$root/build/pgfdw DRIVER=$root/build/lib/liborvosqi.so
export FDW_SOURCE FDW_BUILD DRIVER
. "$FDW_SOURCE/server.sh"
WORK=$(mktemp -d)
"$root/build/bin/orvosample" "$WORK/db" >/dev/null
pg_start

psql_as orvotest >/dev/null <<SQL
SET client_min_messages = warning;
CREATE EXTENSION orvo_fdw;
CREATE SERVER linc FOREIGN DATA WRAPPER orvo_fdw OPTIONS (ini '$WORK/db', date '2', flags '32');
CREATE SCHEMA linc;
IMPORT FOREIGN SCHEMA "SALES" LIMIT TO (customer) FROM SERVER linc INTO linc;
CREATE TABLE native (LIKE linc.customer, PRIMARY KEY (custno));
INSERT INTO linc.customer (custno, name, city, balance, opened)
  SELECT g, 'Customer ' || g, (ARRAY['LONDON', 'LEEDS', 'YORK'])[g % 3 + 1], (g % 1000) / 8.0,
         date '2000-01-01' + g % 5000
  FROM generate_series(1, $rows) g;
INSERT INTO native SELECT * FROM linc.customer;
VACUUM ANALYZE native;
SELECT count(*) FROM linc.customer;

-- Seconds the statement takes, best of five.
CREATE FUNCTION timed(statement text) RETURNS float8 LANGUAGE plpgsql AS \$\$
DECLARE best float8; started timestamptz; i int;
BEGIN
  FOR i IN 1..5 LOOP
    started := clock_timestamp();
    EXECUTE statement;
    best := least(best, extract(epoch FROM clock_timestamp() - started));
  END LOOP;
  RETURN best;
END \$\$;
SQL

report() {  # label, then the statement with %s for the table
  foreign=$(psql_as orvotest -At -c "SET client_min_messages = warning" \
    -c "SELECT timed(format(\$q\$$2\$q\$, 'linc.customer'))")
  native=$(psql_as orvotest -At -c "SELECT timed(format(\$q\$$2\$q\$, 'native'))")
  awk -v l="$1" -v f="$foreign" -v n="$native" \
    'BEGIN { printf "%-34s foreign %8.1f ms  native %8.1f ms  ratio %5.2f\n", l, f * 1000, n * 1000, f / n }'
}

echo "rows: $rows"
report "full scan, count/sum/max" \
  "SELECT count(*), sum(balance), max(opened) FROM %s"
report "1,000 key lookups" \
  "DO \$d\$ DECLARE i int; n text; BEGIN FOR i IN 1..1000 LOOP
     SELECT name INTO n FROM %s WHERE custno = mod(i * 7919, $rows) + 1; END LOOP; END \$d\$"
report "1,000 single-row inserts" \
  "DO \$d\$ DECLARE i int; base int := (SELECT max(custno) FROM %1\$s); BEGIN FOR i IN 1..1000 LOOP
     INSERT INTO %1\$s (custno, name, city) VALUES (base + i, 'New ' || i, 'LEEDS'); END LOOP; END \$d\$"
