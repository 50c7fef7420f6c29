#!/bin/sh
# Processes sharing one ISAM file set with random writes, rewrites, deletes and
# scans: two Windows processes under one Wine server, then two of them beside
# a Linux process (when the Linux build is there). Every step's answer is the
# expected one, the files check sound and the survivors are exactly those the
# workers left. Usage: shared_files.sh WINDOWS_BIN WINE_RUN WORK_DIR [LINUX_BIN]
set -eu
windows=$1 wine=$2 work=$3 linux=${4:-}
operations=400
rm -rf "$work"
mkdir -p "$work"

# script W: commands to in.W, the answer each must give to expect.W ("ok",
# "ok HEX", or "scan" for any answer but an error other than end of file),
# and the records W leaves to alive.W.
script() {
  awk -v w="$1" -v n=$operations -v dir="$work" 'BEGIN {
    srand(4321 + w)
    for (c = 32; c < 127; c++) code[sprintf("%c", c)] = sprintf("%02x", c)
    next_id = 0; count = 0
    for (i = 0; i < n; i++) {
      choice = int(rand() * 10)
      if (count < 5 || choice < 4) {
        r = sprintf("w%d%06d%c%03d%012d", w, next_id++, 97 + w, int(rand() * 7), int(rand() * 1e9))
        key = substr(r, 1, 8); alive[key] = r; keys[count++] = key
        step("write " hex(r), "ok")
      } else if (choice == 9) {
        step("read first", "scan"); step("read next", "scan"); step("read next", "scan")
      } else {
        k = int(rand() * count); key = keys[k]
        step("read equal lock " hex(key), "ok " hex(alive[key]))
        if (choice < 8) {
          r = sprintf("%s%c%03d%012d", key, 97 + w, int(rand() * 7), int(rand() * 1e9))
          alive[key] = r
          step("rewrite " hex(r), "ok"); step("release", "ok")
        } else {
          step("delete", "ok")
          delete alive[key]; keys[k] = keys[--count]
        }
      }
    }
    for (key in alive) print hex(alive[key]) > (dir "/alive." w)
  }
  function hex(text,   out, j) {
    out = ""
    for (j = 1; j <= length(text); j++) out = out code[substr(text, j, 1)]
    return out
  }
  function step(command, expect) {
    print command > (dir "/in." w); print expect > (dir "/expect." w)
  }'
}

# A worker's answers against its expectations.
verify() {
  paste -d '|' "$work/expect.$1" "$work/out.$1" | awk -F '|' -v w="$1" '
    {
      split($2, got, " ")
      if ($1 == "scan") { if (got[1] != "ok" && got[2] != "110" && got[2] != "111") bad = 1 }
      else if ($1 == "ok") { if (got[1] != "ok") bad = 1 }
      else if ("ok " substr(got[3], 1, 48) != $1) bad = 1
      if (bad) { print "worker " w " step " NR ": expected " $1 ", got " $2; exit 1 }
    }
    END { if (NR == 0) { print "worker " w " answered nothing"; exit 1 } }'
}

round() {
  name=$1; shift
  base=$work/$name
  "$wine" "$windows/orvoisam.exe" create "$base" --record-length 24 --key /0.8.char \
    --key dups/8.4.char > /dev/null
  pids=
  for worker in "$@"; do
    w=${worker#*:}
    script "$w"
    if [ "${worker%%:*}" = linux ]; then
      "$linux/orvoisam" exec "$base" --mode 0x8002 < "$work/in.$w" > "$work/out.$w" &
    else
      "$wine" "$windows/orvoisam.exe" exec "$base" --mode 0x8002 < "$work/in.$w" |
        tr -d '\r' > "$work/out.$w" &
    fi
    pids="$pids $!"
  done
  for pid in $pids; do wait "$pid"; done
  status=0
  for worker in "$@"; do verify "${worker#*:}" || status=1; done
  "$wine" "$windows/orvoisam.exe" check "$base" || { echo "$name: check failed"; status=1; }
  "$wine" "$windows/orvoisam.exe" dump "$base" | tr -d '\r' | cut -f2 | cut -c1-48 | sort > "$work/survivors"
  for worker in "$@"; do cat "$work/alive.${worker#*:}"; done | sort > "$work/expected"
  cmp -s "$work/survivors" "$work/expected" ||
    { echo "$name: survivors differ from what the workers left"; status=1; }
  echo "$name: $(wc -l < "$work/survivors") survivors of $# workers"
  return $status
}

round wine windows:0 windows:1
if [ -n "$linux" ] && [ -x "$linux/orvoisam" ]; then
  round mixed windows:2 windows:3 linux:4
fi
