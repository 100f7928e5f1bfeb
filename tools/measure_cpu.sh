#!/usr/bin/env bash
# How much CPU the interactive hosts use: plays level 1-1 for a while in the window host (under
# Xvfb) and in the terminal host (under tmux), walking and then paused, and prints the CPU
# seconds the program used and the frames it presented.
#
#   tools/measure_cpu.sh [PROGRAM] [SECONDS]
#
# PROGRAM defaults to build/release/host/leapwick, SECONDS (of walking) to 60; the paused run
# takes half as long. Needs xvfb, xdotool is not needed (the input is a --replay script), tmux.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/release/host/leapwick}")
seconds=${2:-60}
paused_seconds=$((seconds / 2))
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  tmux -L "leapwick-cpu-$$" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ticks=$((seconds * 100))
# Open the menu, start a game, then walk right, one roll a game step, with a leap every 2 s.
cat > "$work/walk.txt" <<SCRIPT
100 click
150 click
300 down repeat $(((ticks - 300) / 10)) every 10
320 click repeat $(((ticks - 320) / 200)) every 200
SCRIPT
# The same start, then pause the game at once.
cat > "$work/pause.txt" <<SCRIPT
100 click
150 click
300 key p
SCRIPT

clock_ticks=$(getconf CLK_TCK)
# CPU seconds of process $1, all its threads, user and system.
cpu_seconds() {
  awk -v hz="$clock_ticks" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$1/stat"
}

# run_window SCRIPT SECONDS: prints "CPU FRAMES".
run_window() {
  local data="$work/data-window-$1"
  mkdir -p "$data"
  DISPLAY=":$display" LEAPWICK_STATS=1 "$program" --host window --mute --no-focus-freeze \
    --data-dir "$data" --replay "$work/$1.txt" 2> "$work/window-$1.err" &
  local pid=$!
  sleep "$2"
  local cpu
  cpu=$(cpu_seconds "$pid")
  kill -TERM "$pid"
  wait "$pid" || true
  echo "$cpu $(sed -n 's/.*: \([0-9]*\) frames presented.*/\1/p' "$work/window-$1.err")"
}

# run_terminal SCRIPT SECONDS: prints "CPU FRAMES".
run_terminal() {
  local data="$work/data-terminal-$1"
  mkdir -p "$data"
  tmux -L "leapwick-cpu-$$" new-session -d -x 100 -y 50 \
    "sh -c 'echo \$\$ > $work/pid; LEAPWICK_STATS=1 exec $program --host terminal --mute \
      --data-dir $data --replay $work/$1.txt 2> $work/terminal-$1.err'; sleep 60"
  local pid=
  for _ in $(seq 100); do
    [ -s "$work/pid" ] && pid=$(cat "$work/pid") && break
    sleep 0.05
  done
  rm -f "$work/pid"
  sleep "$2"
  local cpu
  cpu=$(cpu_seconds "$pid")
  kill -TERM "$pid"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  tmux -L "leapwick-cpu-$$" kill-server 2>/dev/null || true
  echo "$cpu $(sed -n 's/.*: \([0-9]*\) frames presented.*/\1/p' "$work/terminal-$1.err")"
}

report() {  # HOST WHAT SECONDS "CPU FRAMES"
  set -- "$1" "$2" "$3" $4
  awk -v host="$1" -v what="$2" -v s="$3" -v cpu="$4" -v frames="$5" 'BEGIN {
    printf "%-8s %-7s %3d s: %6.2f CPU s (%5.2f %% of one core), %5d frames (%5.1f a second)\n",
      host, what, s, cpu, 100 * cpu / s, frames, frames / s }'
}

display=99
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 > /dev/null 2>&1 &
xvfb_pid=$!
sleep 1

echo "$program"
report window walking "$seconds" "$(run_window walk "$seconds")"
report window paused "$paused_seconds" "$(run_window pause "$paused_seconds")"
report terminal walking "$seconds" "$(run_terminal walk "$seconds")"
report terminal paused "$paused_seconds" "$(run_terminal pause "$paused_seconds")"
