#!/bin/sh
# Two processes increment one stock count through the module at once:
#   lost_update_test.sh ORVOSQL ORVOSAMPLE LIBORVOHOST CXX SANITIZED [ROUNDS]
# Each statement either changes the row or fails with SQLITE_BUSY because the
# other process changed (or held) it first; no increment is ever lost, so the
# count ends at its start plus the successes of both.
orvosql=$1 orvosample=$2 ext=$3 cxx=$4 sanitized=$5 rounds=${6:-300}
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
runs_alone() { env -u LD_PRELOAD "$@"; }
if [ "$sanitized" = "ON" ]; then
  LD_PRELOAD="$($cxx -print-file-name=libasan.so) $($cxx -print-file-name=libubsan.so)"
  export LD_PRELOAD ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0
fi

runs_alone "$orvosample" "$dir/db" >/dev/null || { echo "orvosample failed"; exit 1; }
conn="INI=$dir/db;DATE=2"
runs_alone "$orvosql" "$conn" <"$dir/db/load.sql" 2>/dev/null || { echo "loading the sample failed"; exit 1; }
runs_alone "$orvosql" --save "$dir/saved.db" "$conn" || { echo "--save failed"; exit 1; }

# Each process has its own SQLite database, so SQLite's own file lock does
# not take turns for them.
cp "$dir/saved.db" "$dir/one.db" && cp "$dir/saved.db" "$dir/two.db" || exit 1
increments() {
  /usr/bin/python3 - "$ext" "$dir/$1.db" "$rounds" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[2], isolation_level=None)
db.enable_load_extension(True)
db.load_extension(sys.argv[1])
done = refused = 0
for _ in range(int(sys.argv[3])):
    try:
        cursor = db.execute("UPDATE STOCK_ITEM SET ONHAND = ONHAND + 1 WHERE CODE = 'BK-0012'")
        if cursor.rowcount != 1:
            sys.exit(f"{cursor.rowcount} rows changed")
        done += 1
    except sqlite3.OperationalError as e:
        if "another program" not in str(e):
            sys.exit(f"unexpected error: {e}")
        refused += 1
print(done, refused)
PY
}
start=$(runs_alone "$orvosql" --csv "$conn" "SELECT ONHAND FROM STOCK.ITEM WHERE CODE = 'BK-0012'" | tail -n 1)
increments one >"$dir/one" 2>&1 &
first=$!
increments two >"$dir/two" 2>&1
second_status=$?
wait $first
first_status=$?
[ $first_status -eq 0 ] && [ $second_status -eq 0 ] ||
  { echo "FAILED: $(cat "$dir/one") / $(cat "$dir/two")"; exit 1; }
read -r done1 refused1 <"$dir/one"
read -r done2 refused2 <"$dir/two"
end=$(runs_alone "$orvosql" --csv "$conn" "SELECT ONHAND FROM STOCK.ITEM WHERE CODE = 'BK-0012'" | tail -n 1)
echo "start $start, end $end; changed $done1 + $done2, refused $refused1 + $refused2"
[ "$end" -eq $((start + done1 + done2)) ] || { echo "FAILED: increments were lost"; exit 1; }
