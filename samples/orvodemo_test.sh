#!/bin/sh
# Runs orvodemo into a temporary folder and checks a few lines of its report,
# and that the definition files it writes are the bundled ones, byte for byte.
demo=$1
samples=$2
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
out="$dir/report.txt"
"$demo" "$dir/db" "$samples" >"$out" 2>&1 || { cat "$out"; echo "orvodemo failed"; exit 1; }

status=0
expect() {
  grep -Eq -- "$1" "$out" || { echo "missing from the report: $1"; status=1; }
}
expect '^== SALES\.LONDON \(view of CUSTOMER, where CITY 0= LONDON\)$'
expect '^    BALANCE +NUMERIC +7, scale 2$'
expect '^    OPENED +TIMESTAMP '
expect '^    ITEM-3 +CHAR +8$'
expect '^  Primary key column the driver names: ROWID$'
expect '^ +1 +000101 +Hartley & Finch Ltd +LONDON +\+01250\.00 +04031998 +12 Cheapside *$'
expect '^  Rows from the ISAM file in key order \(CUSTNO, ORDERNO descending\), 5:$'
for f in SALES/defs/_CUSTOMER.dfn SALES/defs/_CUSTOMER_p.dfn SALES/defs/_ORDERS.dfn \
         SALES/defs/_ORDERS_p.dfn STOCK/defs/_ITEM.dfn STOCK/defs/_ITEM_p.dfn \
         STOCK/defs/_EVENT.dfn STOCK/defs/_EVENT_p.dfn; do
  cmp -s "$samples/$f" "$dir/db/$f" || { echo "written $f differs from the bundled one"; status=1; }
done
[ $status -eq 0 ] || cat "$out"
exit $status
