#!/usr/bin/env bash
# Runs the tray test on a virtual X display with a window manager that has a
# notification area (icewm). Skips where either is missing.
# usage: tray_desktop.sh test_tray_desktop [gtest arguments]
set -u
test="$1"
shift

skip() { echo "SKIP: $*"; exit 77; }
command -v Xvfb >/dev/null || skip "Xvfb is missing (package xvfb)"
command -v icewm >/dev/null || skip "icewm is missing (package icewm): no window manager with a tray"

work="$(mktemp -d)"
cleanup() {
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display and writes its number.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || skip "Xvfb did not start: $(tail -1 "$work/xvfb.log")"
export DISPLAY=":$(head -1 "$work/display")"

# The window manager's own settings stay in the scratch folder.
HOME="$work" icewm >"$work/icewm.log" 2>&1 &
wm=$!

QT_QPA_PLATFORM=xcb "$test" "$@"
