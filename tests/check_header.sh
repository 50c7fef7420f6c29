#!/bin/sh
# Compiles frame/sqi.h on its own, as C and as C++, for 64-bit and 32-bit
# targets; its static assertions check every record offset and size.
# Usage: check_header.sh <c compiler> <c++ compiler> <source root>
set -e
cc=$1
cxx=$2
root=$3
probe='#include <stdint.h>
int main(void) { return 0; }'
"$cc" -std=c11 -Wall -Wextra -pedantic -Werror -fsyntax-only -I"$root" -include frame/sqi.h -x c - <<EOF2
$probe
EOF2
"$cxx" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$root" -include frame/sqi.h -x c++ - <<EOF2
$probe
EOF2
if ! echo "$probe" | "$cc" -m32 -fsyntax-only -x c - 2>/dev/null; then
    echo "no 32-bit compiler: 32-bit layout not checked"
    exit 77
fi
"$cc" -m32 -std=c11 -Wall -Wextra -pedantic -Werror -fsyntax-only -I"$root" -include frame/sqi.h -x c - <<EOF2
$probe
EOF2
"$cxx" -m32 -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$root" -include frame/sqi.h -x c++ - <<EOF2
$probe
EOF2
echo "frame/sqi.h layouts hold for 64-bit and 32-bit builds"
