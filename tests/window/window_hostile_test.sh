#!/usr/bin/env bash
# The desktop window when its display fails it: a display named but not reachable, the X
# server ending while a run writes its files, and the window closed while the appearance is
# drawn. Each ends with a clear line and a non-zero status, and leaves no temporary file.
# Skipped (status 77) where Xvfb or xdotool is missing.
#   window_hostile_test.sh KORVANDELITE X11_TOOL
set -euo pipefail
exe="$(realpath "$1")"
tool="$(realpath "$2")"
source "$(dirname "$0")/window_test_support.sh"

no_leftovers() {
  ! find "$1" -name '*.tmp' | grep -q . || fail "temporary files left: $(find "$1" -name '*.tmp')"
}
# Starts the windowed program in folder $1 with INPUT.DAT; sets run_pid and win.
start_window_run() {
  mkdir -p "$1"
  printf '%s\n' C 5.0 7.0 1.2 45 >"$1/INPUT.DAT"
  (cd "$1" && exec "$exe" --window --no-wait </dev/null >console.txt 2>errors.txt) &
  run_pid=$!
  wait_for 30 window_id Korvandelite >/dev/null || fail "no window appeared"
  win="$(window_id Korvandelite)"
  # A window found the moment it is mapped may refuse the focus once: try again.
  local tries
  for tries in 1 2 3 4 5; do
    xdotool windowfocus --sync "$win" 2>/dev/null && return 0
    sleep 0.3
    win="$(window_id Korvandelite)"
  done
  fail "the window did not take the focus"
}
wait_exit() {
  wait_for 60 eval '! kill -0 "$run_pid" 2>/dev/null' || { kill "$run_pid"; fail "the program did not end: $1"; }
  status=0
  wait "$run_pid" || status=$?
}

echo "== a display named but not reachable"
unreachable="$work/unreachable"
mkdir -p "$unreachable"
status=0
(cd "$unreachable" && DISPLAY=:99 WAYLAND_DISPLAY= "$exe" --window </dev/null >console.txt 2>errors.txt) || status=$?
[[ "$status" == 1 ]] || fail "status $status with an unreachable display"
grep -qF "cannot open the window: the display DISPLAY=:99 cannot be reached" "$unreachable/errors.txt" ||
  fail "no message naming the unreachable display"

start_xvfb
echo "== the window closed while the appearance is drawn"
for delay in 0 0.2 0.5; do
  closed="$work/closed_$delay"
  start_window_run "$closed"
  for answer in F 1 D 1000 1000 1; do type_line "$answer"; done
  wait_for 120 console_has "$closed" "PRESS ENTER TO GET TRACK APPEARANCE" || fail "no appearance pause"
  xdotool key Return
  sleep "$delay"
  "$tool" close "$win"
  wait_exit "after its window was closed while the appearance was drawn"
  [[ "$status" == 1 ]] || fail "status $status after the window was closed while the appearance was drawn ($delay s)"
  grep -qF "the window was closed during the run" "$closed/errors.txt" || fail "no message for the closed window"
  no_leftovers "$closed"
done

echo "== the X server ends while the run writes its files"
for delay in 0.3 0.8 1.5; do
  lost="$work/lost_$delay"
  start_window_run "$lost"
  for answer in F 1 D 1000 1000 1; do type_line "$answer"; done
  sleep "$delay"
  kill "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  wait_exit "after the X server ended"
  [[ "$status" != 0 ]] || fail "status 0 after the X server ended"
  no_leftovers "$lost"
  start_xvfb
done
echo "PASS"
