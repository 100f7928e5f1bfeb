#!/usr/bin/env bash
# How soon the interactive hosts show their first picture: starts the window host (under Xvfb)
# and the terminal host (under tmux) RUNS times each, with sound and with --mute, and prints the
# median and the longest time from the start of the process to its first present.
#
#   tools/measure_first_frame.sh [PROGRAM] [RUNS] [SESSION]
#
# PROGRAM defaults to build/release/host/leapwick, RUNS to 20. With SESSION (a session file),
# every start wakes a copy of it, as a player's handheld that slept. The program notes the monotonic
# time of its first present (LEAPWICK_TRACE_FIRST_FRAME=1); a perl launcher notes the same clock
# just before it starts the program. Needs xvfb, tmux and perl.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/release/host/leapwick}")
runs=${2:-20}
session=${3:+$(realpath "$3")}
work=$(mktemp -d)
socket="leapwick-first-frame-$$"
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The hosts' own settings (window size, volume) of these runs stay here, not in the user's.
export XDG_CONFIG_HOME="$work/config"

# The launcher: writes "launch SECONDS" to standard error, then becomes the program.
launcher=(perl -MTime::HiRes=clock_gettime,CLOCK_MONOTONIC -e
  'printf STDERR "launch %.6f\n", clock_gettime(CLOCK_MONOTONIC); exec @ARGV or die "cannot run $ARGV[0]\n"' --)

# wait_for_frame FILE: true once FILE has the first-frame line (10 s at most).
wait_for_frame() {
  for _ in $(seq 500); do
    grep -q 'first frame at' "$1" 2>/dev/null && return 0
    sleep 0.02
  done
  return 1
}

# milliseconds FILE: from the launch to the first frame.
milliseconds() {
  awk '/^launch / { start = $2 } /first frame at monotonic/ { frame = $6 }
       END { if (start == "" || frame == "") exit 1; printf "%.1f\n", (frame - start) * 1000 }' "$1"
}

# run_window N OPTIONS...: one start of the window host; prints its time.
run_window() {
  local err="$work/window-$1.err" data="$work/data-window-$1"
  shift
  mkdir -p "$data"
  [ -n "$session" ] && cp "$session" "$data/session.lws"
  DISPLAY=":$display" LEAPWICK_TRACE_FIRST_FRAME=1 "${launcher[@]}" "$program" --host window \
    --data-dir "$data" "$@" 2> "$err" &
  local pid=$!
  wait_for_frame "$err" || { echo "window: no first frame:" >&2; cat "$err" >&2; }
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || true
  milliseconds "$err"
}

# run_terminal N OPTIONS...: one start of the terminal host in a 100 x 50 tmux pane.
run_terminal() {
  local err="$work/terminal-$1.err" data="$work/data-terminal-$1"
  shift
  mkdir -p "$data"
  [ -n "$session" ] && cp "$session" "$data/session.lws"
  local command="LEAPWICK_TRACE_FIRST_FRAME=1"
  local word
  for word in "${launcher[@]}" "$program" --host terminal --data-dir "$data" "$@"; do
    command+=" $(printf '%q' "$word")"
  done
  tmux -L "$socket" new-session -d -x 100 -y 50 "$command 2> $err"
  wait_for_frame "$err" || { echo "terminal: no first frame:" >&2; cat "$err" >&2; }
  tmux -L "$socket" kill-server 2>/dev/null || true
  for _ in $(seq 100); do
    pgrep -f -- "--data-dir $data" > /dev/null || break
    sleep 0.02
  done
  milliseconds "$err"
}

# report HOST WHAT TIMES...: the median and the longest.
report() {
  local host=$1 what=$2
  shift 2
  printf '%s\n' "$@" | sort -n | awk -v host="$host" -v what="$what" '
    { t[NR] = $1 }
    END { median = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
          printf "%-8s %-10s %2d runs: median %6.1f ms, max %6.1f ms\n", host, what, NR, median, t[NR] }'
}

display=99
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 > /dev/null 2>&1 &
xvfb_pid=$!
sleep 1

echo "$program"
for host in window terminal; do
  for what in sound mute; do
    options=()
    [ "$what" = mute ] && options=(--mute)
    times=()
    for i in $(seq "$runs"); do times+=("$("run_$host" "$what-$i" "${options[@]}")"); done
    report "$host" "$what" "${times[@]}"
  done
done
