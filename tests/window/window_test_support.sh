# What the window tests share, sourced after `exe` and `tool` are set: the check for Xvfb
# and xdotool (status 77 where either is missing), a work folder removed at the end with the
# X server, `fail`, `wait_for`, `start_xvfb` and the keyboard and window helpers.
# FAIL_LOGS: the files below each run folder that `fail` shows.
for command in Xvfb xdotool; do
  if ! command -v "$command" >/dev/null; then
    echo "SKIP: $command is not installed (Debian packages xvfb, xdotool)"
    exit 77
  fi
done

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# The window libraries keep allocations for the life of the process.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
export SDL_RENDER_DRIVER=software  # a screenshot is the picture's own pixels

fail() {
  echo "FAIL: $*"
  for name in ${FAIL_LOGS:-errors.txt}; do
    for f in "$work"/*/"$name"; do
      [[ -f "$f" ]] && { echo "--- $f"; tail -n 20 "$f"; }
    done
  done
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds="$1"
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# A virtual display of its own; DISPLAY names it.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(cat "$work/display")"
  rm -f "$work/display"
}

window_id() { "$tool" find "$1"; }
console_has() { grep -qF "$2" "$1/console.txt"; }
type_line() {
  xdotool type --delay 2 -- "$1"
  xdotool key Return
}
