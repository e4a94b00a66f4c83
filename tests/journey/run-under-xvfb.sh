#!/usr/bin/env bash
# Runs the window journey on the X11 platform plugin under a virtual X server, so the real
# windowing path is exercised as well as the offscreen one. Exits 77 (skipped) when no X
# server can be started here.
set -u
program="$1"
shift
screen=(-s "-screen 0 1440x900x24")
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "journey under Xvfb skipped: xvfb-run is not installed (scripts/bootstrap installs it)"
  exit 77
fi
if ! xvfb-run -a "${screen[@]}" true >/dev/null 2>&1; then
  echo "journey under Xvfb skipped: no X server could be started"
  exit 77
fi
exec xvfb-run -a "${screen[@]}" env -u QT_QPA_PLATFORM PARVEL_TEST_QPA_PLATFORM=xcb "$program" "$@"
