#!/bin/sh
# Runs a Windows program under Wine in the prefix WINEPREFIX names (the
# Windows build sets it to its own folder's wineprefix). Quiet, with no Mono or
# Gecko prompts and no display needed.
if [ -z "$WINEPREFIX" ]; then
  echo "wine-run.sh: WINEPREFIX is not set" >&2
  exit 2
fi
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win64
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine64
command -v "$wine" >/dev/null 2>&1 || wine=wine
exec "$wine" "$@"
