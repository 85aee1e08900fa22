#!/usr/bin/env bash
# Runs nullpix beside the independent tools on the same files and prints one
# table: case, our time, the tool's time, their ratio, the goal (the largest
# ratio we accept) and nullpix's peak memory. The cases are in
# bench/cases.sh; each is one `row` line there.
#
#   bench/compare.sh BUILD_DIR [WORK_DIR]    (a Release build with bench/ built)
#
# Times are medians of RUNS runs (default 11) of each command, the two
# commands alternating so that both see the same machine load. The pictures
# are made once (ImageMagick's plasma fractal with a fixed seed, at 4096 and
# 1024 pixels square) and kept in WORK_DIR (default BUILD_DIR/bench-data).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:?build directory}
WORK=${2:-$BUILD/bench-data/nullpix}
RUNS=${RUNS:-11}
# Only the cases whose name holds this text (all when empty).
ONLY=${ONLY:-}
IM=convert-im6.q16
NULLPIX="$BUILD/nullpix/nullpix"
TIMER="$BUILD/bench/bench_timer"
FILES="$BUILD/bench/nullpix_bench_files"
FLOOR="$BUILD/bench/zero_floor"
mkdir -p "$WORK"

for program in "$NULLPIX" "$TIMER" "$FILES" "$FLOOR"; do
  [ -x "$program" ] || { echo "compare.sh: no program at $program"; exit 1; }
done
command -v "$IM" >/dev/null || { echo "compare.sh: $IM (imagemagick) is not installed"; exit 1; }

# make FILE COMMAND...: runs COMMAND (which writes FILE) unless FILE is there.
# What the command prints is shown only when it fails.
make() {
  local file=$1 log
  shift
  [ -s "$file" ] && return 0
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    echo "compare.sh: cannot make $file:" >&2
    cat "$log" >&2
    rm -f "$file" "$log"
    return 1
  fi
  rm -f "$log"
}

# Our time, the tool's, their ratio and the goal, with nullpix's peak memory.
printf '%-40s %10s %10s %7s %6s %5s %9s\n' case ours tool ratio goal met "peak MiB"
printf '%s\n' "------------------------------------------------------------------------------------------------"

# row CASE GOAL "OURS..." "TOOL..." [TOOL_SCALE]
# Times both commands and prints a table line; the ratio is ours / (tool x
# TOOL_SCALE). A TOOL command whose program is missing skips the row.
row() {
  local name=$1 goal=$2 scale=${5:-1}
  [ -n "$ONLY" ] && [[ "$name" != *"$ONLY"* ]] && return 0
  local -a ours tool
  read -r -a ours <<<"$3"
  read -r -a tool <<<"$4"
  if ! command -v "${tool[0]}" >/dev/null 2>&1; then
    printf '%-40s skipped: %s is not installed\n' "$name" "${tool[0]}"
    return 0
  fi
  local result a b peak
  if ! result=$("$TIMER" "$RUNS" "${ours[@]}" -- "${tool[@]}"); then
    printf '%-40s failed: a command did not run cleanly\n' "$name"
    return 0
  fi
  read -r a b peak <<<"$result"
  awk -v n="$name" -v a="$a" -v b="$b" -v s="$scale" -v g="$goal" -v p="$peak" 'BEGIN {
    r = a / (b * s)
    printf "%-40s %7.1f ms %7.1f ms %7.2f %6.2f %5s %9.1f\n", n, a / 1000, b * s / 1000, r, g, r <= g ? "yes" : "NO", p / 1024
  }'
}

# The linear-cost check: our time per pixel at 4096 square against that at
# 1024 square (the 1024 time is scaled by 16).
scaling_row() { row "$1 per pixel 4096/1024" 1.3 "$2" "$3" 16; }

source "$ROOT/bench/cases.sh"
