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
server=wineserver
command -v "$server" >/dev/null 2>&1 || server=/usr/lib/wine/wineserver64
# The first program of a Wine session also starts Wine's own background
# processes, which would inherit its output and hold the caller's pipe open
# for as long as the server lives. So a persistent server (ending 30 seconds
# after its last program) and those processes are started first, detached.
"$server" -p30 </dev/null >/dev/null 2>&1
"$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1
exec "$wine" "$@"
