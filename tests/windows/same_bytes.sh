#!/bin/sh
# The Linux build and the Windows build (under Wine) write the same bytes for
# the same operations: the sample LINC database from orvosample, and an ISAM
# file set through orvoisam with inserts, rewrites, deletes and a variable-
# length file. Usage: same_bytes.sh LINUX_BIN WINDOWS_BIN WINE_RUN WORK_DIR
# (exit 77, skipped, without the Linux build).
set -eu
linux=$1 windows=$2 wine=$3 work=$4
[ -x "$linux/orvoisam" ] && [ -x "$linux/orvosample" ] || { echo "no Linux build at $linux"; exit 77; }
rm -rf "$work"
mkdir -p "$work/linux" "$work/windows"

# The commands: 400 records with two keys, a third rewritten, a fifth deleted.
commands() {
  awk 'BEGIN {
    for (i = 0; i < 400; i++) printf "write %08x%08x4e414d45%06d\n", i * 7919 % 100003, i, i;
    for (i = 0; i < 400; i += 3) {
      printf "start 1 8 equal %08x%08x\n", i * 7919 % 100003, i;
      printf "read current lock\n";
      printf "rewrite %08x%08x52455752%06d\n", i * 7919 % 100003, i, i;
    }
    for (i = 0; i < 400; i += 5) {
      printf "start 1 8 equal %08x%08x\n", i * 7919 % 100003, i;
      printf "read current lock\n";
      print "delete";
    }
  }'
}

run() {
  side=$1; shift
  program=$1; shift
  if [ "$side" = windows ]; then
    "$wine" "$windows/$program.exe" "$@" | tr -d '\r'
  else
    "$linux/$program" "$@"
  fi
}

for side in linux windows; do
  dir=$work/$side
  run $side orvosample "$dir/sample" --rows 40 > "$dir/sample.out"
  run $side orvoisam create "$dir/t" --record-length 24 --key /0.8.char --key dups/8.4.int32 > /dev/null
  commands | run $side orvoisam exec "$dir/t" > "$dir/exec.out"
  run $side orvoisam create "$dir/v" --record-length 16 --max-length 200 --file-flags compress \
    --key /0.4.char > /dev/null
  awk 'BEGIN { for (i = 0; i < 120; i++) { printf "write %04d", i; for (j = 0; j < i % 90; j++) printf "41"; print "" } }' |
    run $side orvoisam exec "$dir/v" --mode 0x8002 > "$dir/v.out"
  run $side orvoisam check "$dir/t" > "$dir/check.out"
done

# The engine's and the definition files must match byte for byte (lincdb.ini
# and load.sql are text that names the folders, in the system's own form).
files() {
  (cd "$1" && find . -type f \( -name '*.idx' -o -name '*.dat' -o -name '*.lck' -o -name '*.dfn' \) | sort)
}
status=0
for file in $(files "$work/linux"); do
  if ! cmp "$work/linux/$file" "$work/windows/$file"; then status=1; fi
done
[ "$(files "$work/linux")" = "$(files "$work/windows")" ] ||
  { echo "the two builds wrote different sets of files"; status=1; }
cmp "$work/linux/exec.out" "$work/windows/exec.out" || status=1
cmp "$work/linux/v.out" "$work/windows/v.out" || status=1
count=$(files "$work/linux" | wc -l)
echo "$count files compared"
[ "$count" -ge 22 ] || status=1
exit $status
