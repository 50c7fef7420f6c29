#!/bin/sh
# Two processes change and scan one table through the module at once:
#   lost_update_test.sh ORVOSQL ORVOSAMPLE LIBORVOHOST CXX SANITIZED ORVOISAM [ROUNDS]
# Each round increments one shared stock count, inserts a row of the
# process's own, deletes an older one now and then, and scans the table. A
# change either succeeds or fails with SQLITE_BUSY because the other process
# changed (or held) the row first; no increment is ever lost. Afterwards the
# count is its start plus the successes of both, the table holds exactly the
# sample's rows and the inserts not deleted, and the files check sound.
orvosql=$1 orvosample=$2 ext=$3 cxx=$4 sanitized=$5 orvoisam=$6 rounds=${7:-300}
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
runs_alone() { env -u LD_PRELOAD "$@"; }
if [ "$sanitized" = "ON" ]; then
  LD_PRELOAD="$($cxx -print-file-name=libasan.so) $($cxx -print-file-name=libubsan.so)"
  export LD_PRELOAD ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0
fi

runs_alone "$orvosample" "$dir/db" >/dev/null || { echo "orvosample failed"; exit 1; }
conn="INI=$dir/db;DATE=2;FLAGS=36"
runs_alone "$orvosql" "$conn" <"$dir/db/load.sql" 2>/dev/null || { echo "loading the sample failed"; exit 1; }
runs_alone "$orvosql" --save "$dir/saved.db" "$conn" || { echo "--save failed"; exit 1; }

# Each process has its own SQLite database, so SQLite's own file lock does
# not take turns for them.
cp "$dir/saved.db" "$dir/one.db" && cp "$dir/saved.db" "$dir/two.db" || exit 1
churn() {  # name; prints the successful increments, then the codes it left
  /usr/bin/python3 - "$ext" "$dir/$1.db" "$rounds" "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[2], isolation_level=None)
db.enable_load_extension(True)
db.load_extension(sys.argv[1])
rounds, name = int(sys.argv[3]), sys.argv[4]
def change(sql, *args):
    """The rows changed, or None when another program had changed the row."""
    try:
        return db.execute(sql, args).rowcount
    except sqlite3.OperationalError as e:
        if "another program" not in str(e) and "locked" not in str(e):
            sys.exit(f"{sql}: unexpected error: {e}")
        return None
sample = db.execute("SELECT count(*) FROM STOCK_ITEM WHERE CODE LIKE 'BK-%'").fetchone()[0]
done, mine = 0, []
for i in range(rounds):
    changed = change("UPDATE STOCK_ITEM SET ONHAND = ONHAND + 1 WHERE CODE = 'BK-0012'")
    if changed not in (None, 1):
        sys.exit(f"{changed} rows incremented")
    done += changed == 1
    code = f"{name[:2].upper()}-{i:04d}"
    if change("INSERT INTO STOCK_ITEM (CODE, DESCR, PRICE, ONHAND) VALUES (?, ?, 1.5, ?)",
              code, name, i) == 1:
        mine.append(code)
    if i % 3 == 2 and mine and change("DELETE FROM STOCK_ITEM WHERE CODE = ?", mine[0]) == 1:
        mine.pop(0)
    seen = db.execute("SELECT count(*) FROM STOCK_ITEM WHERE CODE LIKE 'BK-%'").fetchone()[0]
    if seen != sample:
        sys.exit(f"a scan saw {seen} of {sample} rows")
print(done)
print("\n".join(mine))
PY
}
start=$(runs_alone "$orvosql" --csv "$conn" "SELECT ONHAND FROM STOCK.ITEM WHERE CODE = 'BK-0012'" | tail -n 1 | tr -d '\r')
runs_alone "$orvosql" --csv "$conn" "SELECT CODE FROM STOCK.ITEM" | tail -n +2 | tr -d '\r' >"$dir/sample"
churn one >"$dir/one" 2>&1 &
first=$!
churn two >"$dir/two" 2>&1
second_status=$?
wait $first
first_status=$?
[ $first_status -eq 0 ] && [ $second_status -eq 0 ] ||
  { echo "FAILED: $(cat "$dir/one") / $(cat "$dir/two")"; exit 1; }
done1=$(head -n 1 "$dir/one") done2=$(head -n 1 "$dir/two")
end=$(runs_alone "$orvosql" --csv "$conn" "SELECT ONHAND FROM STOCK.ITEM WHERE CODE = 'BK-0012'" | tail -n 1 | tr -d '\r')
echo "start $start, end $end; incremented $done1 + $done2 times"
[ "$end" -eq $((start + done1 + done2)) ] || { echo "FAILED: increments were lost"; exit 1; }
{ cat "$dir/sample"; tail -n +2 "$dir/one"; tail -n +2 "$dir/two"; } | sed '/^$/d' | sort >"$dir/expected"
runs_alone "$orvosql" --csv "$conn" "SELECT CODE FROM STOCK.ITEM" | tail -n +2 | tr -d '\r' | sort >"$dir/rows"
cmp -s "$dir/expected" "$dir/rows" ||
  { echo "FAILED: the rows are not those the statements left:"; diff "$dir/expected" "$dir/rows"; exit 1; }
for file in STOCK/data/_ITEM; do
  runs_alone "$orvoisam" check "$dir/db/$file" >/dev/null || { echo "FAILED: orvoisam check $file"; exit 1; }
done
