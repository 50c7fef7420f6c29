#!/bin/sh
# The data driver's folders form one-way layers: a folder may include headers
# of its own layer and of the layers below it, never of a layer above.
#   platform < isam, support < frame < dictionary < query < modify < driver
# Usage: check_layers.sh <source root>   (exit 1 and a list of offending lines)
#        check_layers.sh --self-test      (plants an upward include and checks
#                                          that it is caught)
set -u

rank() {
    case $1 in
        platform) echo 0 ;;
        isam | support) echo 1 ;;
        frame) echo 2 ;;
        dictionary) echo 3 ;;
        query) echo 4 ;;
        modify) echo 5 ;;
        driver) echo 6 ;;
        *) echo "" ;;
    esac
}

check() {
    root=$1
    status=0
    for folder in platform isam support frame dictionary query modify driver; do
        [ -d "$root/$folder" ] || continue
        own=$(rank "$folder")
        # Every quoted include of a folder/header path, as file:line:folder.
        found=$(grep -rnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[A-Za-z_]+/' \
                    --include='*.h' --include='*.cpp' --include='*.c' "$root/$folder" |
                sed -E 's/#[[:space:]]*include[[:space:]]*"([A-Za-z_]+)\/$/\1/; s/:[[:space:]]*/:/2')
        for hit in $found; do
            target=${hit##*:}
            other=$(rank "$target")
            [ -n "$other" ] || continue
            if [ "$other" -gt "$own" ]; then
                echo "upward include: ${hit%:*} includes a header of $target/ from $folder/"
                status=1
            fi
        done
    done
    return $status
}

if [ "${1:-}" = "--self-test" ]; then
    tree=$(mktemp -d)
    trap 'rm -rf "$tree"' EXIT
    mkdir -p "$tree/dictionary" "$tree/driver"
    printf '#include "frame/sqi.h"\n#include "dictionary/dfn.h"\n' > "$tree/dictionary/ok.h"
    printf '#include "dictionary/cache.h"\n' > "$tree/driver/ok.cpp"
    check "$tree" || { echo "self-test: a clean tree was refused"; exit 1; }
    printf '  #include "driver/handle.h"\n' > "$tree/dictionary/cache.cpp"
    out=$(check "$tree") && { echo "self-test: an upward include was not caught"; exit 1; }
    case $out in
        *"dictionary/cache.cpp:1 includes a header of driver/"*) echo "self-test passed"; exit 0 ;;
        *) echo "self-test: unexpected report: $out"; exit 1 ;;
    esac
fi

check "$1" && echo "layers are one-way"
