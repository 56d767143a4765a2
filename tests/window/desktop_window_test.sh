#!/usr/bin/env bash
# The desktop window on a virtual X display: a complete oblique run typed into the window
# (with a typing slip mended by Backspace), screenshots of the window compared with the
# pictures the run saves, the end-of-run question answered No and the window then closed,
# the same answers on standard input giving the same files, a run whose question is
# answered Yes, and a window closed during the run. Skipped (status 77) where Xvfb or xdotool is missing. With SCREENSHOT_DIR set,
# the last screenshot at each picture is kept there (the README's picture of the window).
#   desktop_window_test.sh KORVANDELITE X11_TOOL
set -euo pipefail
exe="$(realpath "$1")"
tool="$(realpath "$2")"
FAIL_LOGS="console.txt errors.txt"
source "$(dirname "$0")/window_test_support.sh"

# A picture on the screen may differ from the saved one in its console lines only (the
# saved profile is taken before the last lines are written): at most 2 % of the pixels.
max_differing=0.02
answers=(K 5.0 7.0 1.2 60 1 D 10 20 2)
data_files=(TRACK_COORDINATES.DAT Contour.dat 3_D.DAT BE.DAT)

start_xvfb
# Starts the windowed program in folder $1; sets run_pid and win.
start_window_run() {
  mkdir -p "$1"
  (cd "$1" && exec "$exe" --window </dev/null >console.txt 2>errors.txt) &
  run_pid=$!
  wait_for 20 window_id Korvandelite >/dev/null || fail "no window appeared"
  win="$(window_id Korvandelite)"
  xdotool windowfocus --sync "$win"
}
# Three screenshots a second apart, as shot_<name>_1.png ..; the window shows a change
# within a few tenths of a second.
take_shots() {
  for i in 1 2 3; do
    sleep 1
    "$tool" shot "$win" "$run/shot_$1_$i.png"
  done
}
# Passes when one of the screenshots is alike the saved picture.
# Waits up to 20 s for the program to end and sets status to its exit status.
wait_exit() {
  wait_for 20 eval '! kill -0 "$run_pid" 2>/dev/null' || { kill "$run_pid"; fail "the program did not end: $1"; }
  status=0
  wait "$run_pid" || status=$?
}
expect_alike() {
  local name="$1" saved="$2" fraction best=1
  for i in 1 2 3; do
    fraction="$("$tool" compare "$run/shot_${name}_$i.png" "$saved")"
    best="$(awk -v a="$fraction" -v b="$best" 'BEGIN { print (a < b ? a : b) }')"
  done
  echo "the window against $(basename "$saved"): $best of the pixels differ"
  if [[ -n "${SCREENSHOT_DIR:-}" ]]; then cp "$run/shot_${name}_3.png" "$SCREENSHOT_DIR/desktop_window_$name.png"; fi
  awk -v f="$best" -v m="$max_differing" 'BEGIN { exit !(f <= m) }' || fail "the window differs from $saved"
}

echo "== a complete run typed into the window"
run="$work/window"
start_window_run "$run"
wait_for 20 console_has "$run" "TYPE K" || fail "no mode question"
xdotool type --delay 2 "X"
xdotool key BackSpace
type_line "${answers[0]}"
xdotool type --delay 2 "5.9"
xdotool key BackSpace
type_line "0"
for answer in "${answers[@]:2}"; do type_line "$answer"; done
wait_for 60 console_has "$run" "PRESS ENTER TO GET TRACK APPEARANCE" || fail "no appearance pause"
take_shots profile
expect_alike profile "$run/TRACK_PROFILE.png"
xdotool key Return
wait_for 60 console_has "$run" "MAJOR AND MINOR AXES ARE" || fail "no axes report"
take_shots appearance  # within the five seconds the axes stay before the picture is saved
wait_for 30 test -f "$run/TRACK_APPEARANCE.png" || fail "no TRACK_APPEARANCE.png"
expect_alike appearance "$run/TRACK_APPEARANCE.png"

echo "== the end-of-run question: Enter takes the preselected No, the window stays"
wait_for 30 window_id "Korvandelite: end of run" >/dev/null || fail "no end-of-run question"
question="$(window_id "Korvandelite: end of run")"
xdotool windowfocus --sync "$question"
xdotool key Return
sleep 1
kill -0 "$run_pid" 2>/dev/null || fail "the program ended after No"
window_id Korvandelite >/dev/null || fail "the window closed after No"
"$tool" close "$win"
wait_exit "after its window was closed"
[[ "$status" == 0 ]] || fail "exit status $status after a complete run"

echo "== the same answers on standard input"
terminal="$work/terminal"
mkdir -p "$terminal"
(cd "$terminal" && printf '%s\n' "${answers[@]}" "" | "$exe" --no-window --no-wait >console.txt 2>errors.txt) ||
  fail "the terminal run failed"
for f in "${data_files[@]}"; do
  cmp "$run/$f" "$terminal/$f" || fail "$f differs between the window and the terminal"
done
cmp "$run/console.txt" "$terminal/console.txt" || fail "the console text differs"

echo "== the end-of-run question answered Yes closes the window"
yes="$work/yes"
mkdir -p "$yes"
cp "$terminal/TRACK_COORDINATES.DAT" "$yes/"  # any file: it is replaced
printf '%s\n' C 5.0 7.0 1.2 60 >"$yes/INPUT.DAT"
run="$yes"
(cd "$yes" && exec "$exe" --window --no-wait </dev/null >console.txt 2>errors.txt) &
run_pid=$!
wait_for 20 window_id Korvandelite >/dev/null || fail "no window appeared"
xdotool windowfocus --sync "$(window_id Korvandelite)"
for answer in F 1 D 10 20 2 ""; do type_line "$answer"; done
wait_for 30 window_id "Korvandelite: end of run" >/dev/null || fail "no end-of-run question"
read -r left top width height <<<"$("$tool" where "$(window_id "Korvandelite: end of run")")"
# Yes is the left of the two buttons along the bottom of the box.
xdotool mousemove $((left + width / 3)) $((top + height - 25)) click 1
wait_exit "after Yes"
[[ "$status" == 0 ]] || fail "exit status $status after Yes"
! window_id Korvandelite >/dev/null || fail "the window stayed after Yes"
cmp "$yes/BE.DAT" "$terminal/BE.DAT" || fail "BE.DAT differs"

echo "== the window closed during the run"
closed="$work/closed"
start_window_run "$closed"
wait_for 20 console_has "$closed" "TYPE K" || fail "no mode question"
"$tool" close "$win"
wait_exit "after its window was closed during the run"
[[ "$status" != 0 ]] || fail "a run whose window was closed ended with status 0"
grep -q "the window was closed during the run" "$closed/errors.txt" || fail "no message for the closed window"

echo "== the window closed at the appearance pause: the files written are complete"
closed="$work/closed_late"
start_window_run "$closed"
for answer in "${answers[@]}"; do type_line "$answer"; done
wait_for 60 console_has "$closed" "PRESS ENTER TO GET TRACK APPEARANCE" || fail "no appearance pause"
"$tool" close "$win"
wait_exit "after its window was closed at the pause"
[[ "$status" != 0 ]] || fail "a run whose window was closed ended with status 0"
for f in "${data_files[@]}"; do
  cmp "$closed/$f" "$terminal/$f" || fail "$f is not complete"
done
[[ ! -e "$closed/TRACK_APPEARANCE.png" ]] || fail "a picture of a run that did not end"
! ls "$closed"/*.part >/dev/null 2>&1 || fail "a half-written file was left"
echo "PASS"
