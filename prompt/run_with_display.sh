#!/bin/sh
# Runs a test program under a virtual X display when xvfb-run is installed and
# can start one; otherwise runs it as it is, and it skips (exit 77) when it
# finds no display.
if command -v xvfb-run >/dev/null 2>&1 && xvfb-run -a true >/dev/null 2>&1; then
  exec xvfb-run -a "$@"
fi
exec "$@"
