#!/usr/bin/env bash
# Every mutable static of the game and the platform is either the handheld's, kept in each
# device's memory (a HandheldStatic: here only its offset and first value), or the process's own
# (the region registry, the fault handler, test hooks), each named in tools/process_statics.txt.
# Anything else would be state that a snapshot misses: this fails on it.
# Usage: tools/check_statics.sh BUILD_DIR
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tools/check_statics.sh BUILD_DIR}
allowed=tools/process_statics.txt
found=$(objdump -t -C "$build/libleapwick_game.a" "$build/libleapwick_platform.a" 2> /dev/null |
  awk '$0 ~ / O \.(data|bss|tdata|tbss)/ && $0 !~ /data\.rel\.ro/ && $0 !~ /DW\.ref\./ {
    section = ""; for (i = 1; i <= NF; ++i) if ($i ~ /^\.(data|bss|tdata|tbss)/) { section = i; break }
    name = ""; for (i = section + 2; i <= NF; ++i) name = name (name == "" ? "" : " ") $i
    print $(section + 1) "\t" name }' | sort -u)
bad=0
while IFS=$'\t' read -r _ name; do
  [ -z "$name" ] && continue
  if ! grep -qxF "handheld $name" "$allowed" && ! grep -qxF "process $name" "$allowed"; then
    echo "statics: $name lies outside the handheld's memory (make it a HandheldStatic, or name it in $allowed)" >&2
    bad=1
  fi
done <<< "$found"
[ "$bad" = 0 ] && echo "statics: every mutable static is the handheld's or named as the process's"
exit "$bad"
