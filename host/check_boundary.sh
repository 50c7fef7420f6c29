#!/bin/sh
# The SQLite host, orvosql and the PostgreSQL wrapper reach the driver only
# through its public header:
# no include of dictionary/, query/, modify/, driver/ or of frame/ beyond sqi.h.
#   check_boundary.sh <source root>
root=$1
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(dictionary|query|modify|driver|frame)/' \
          --include='*.h' --include='*.cpp' --include='*.c' "$root/host" "$root/orvosql" \
          "$root/pgfdw" | grep -v '"frame/sqi.h"')
[ -z "$found" ] && exit 0
echo "the host reaches past frame/sqi.h:"
echo "$found"
exit 1
