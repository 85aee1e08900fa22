#!/usr/bin/env bash
# Times vector beside potrace on the same Canny edges of a fixed-seed
# fractal, at 1024 x 1024 and 4096 x 4096: vector reads them as a 1-bit BMP,
# potrace as a 1-bit PBM (inverted, so that it traces the edges). Prints the
# best of three runs of each, their ratio, and vector's time per pixel at
# 4096 against 1024.
#
#   bench/vector_bench.sh [VECTOR_PROGRAM] [WORK_DIR]
#
# The edge images are made once with ImageMagick and kept in WORK_DIR.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VECTOR=${1:-$ROOT/build/release/vector/vector}
WORK=${2:-$ROOT/build/bench-data}
RUNS=3
# Targets: vector within 0.5 x potrace's time, and within 1.3 x its own
# time per pixel from 1024 to 4096.
MAX_RATIO=0.5
MAX_SCALING=1.3

for tool in convert-im6.q16 potrace; do
  command -v "$tool" > /dev/null || { echo "vector_bench: $tool is not installed"; exit 1; }
done
[ -x "$VECTOR" ] || { echo "vector_bench: no program at $VECTOR"; exit 1; }
mkdir -p "$WORK"

make_edges() {
  local size=$1 pbm="$WORK/edges_$1.pbm" bmp="$WORK/edges_$1.bmp"
  if [ ! -s "$pbm" ]; then
    echo "making $size x $size edges ..."
    MAGICK_THREAD_LIMIT=4 convert-im6.q16 -seed 1 -size "${size}x${size}" plasma:fractal \
      -colorspace Gray -canny 0x3+10%+30% -type Bilevel "$pbm"
  fi
  [ -s "$bmp" ] || convert-im6.q16 "$pbm" -type Bilevel "BMP3:$bmp"
}

# Best wall time of $RUNS runs of the command, in seconds.
best_time() {
  local best="" start end t
  for _ in $(seq "$RUNS"); do
    start=$(date +%s%N)
    "$@" < /dev/null > /dev/null 2>&1
    end=$(date +%s%N)
    t=$(( end - start ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

declare -A vector_time potrace_time
for size in 1024 4096; do
  make_edges "$size"
  vector_time[$size]=$(best_time "$VECTOR" "$WORK/edges_$size.bmp" "$WORK/out_$size.hpg")
  potrace_time[$size]=$(best_time potrace -i -b svg -o "$WORK/out_$size.svg" "$WORK/edges_$size.pbm")
  [ -s "$WORK/out_$size.hpg" ] || { echo "vector_bench: vector wrote no output for $size"; exit 1; }
  ratio=$(awk -v v="${vector_time[$size]}" -v p="${potrace_time[$size]}" 'BEGIN { printf "%.2f", v / p }')
  printf 'vector %4d x %-4d  %7s s   potrace %7s s   vector/potrace %s\n' \
    "$size" "$size" "${vector_time[$size]}" "${potrace_time[$size]}" "$ratio"
done

ratio=$(awk -v v="${vector_time[4096]}" -v p="${potrace_time[4096]}" 'BEGIN { printf "%.2f", v / p }')
scaling=$(awk -v a="${vector_time[4096]}" -v b="${vector_time[1024]}" \
  'BEGIN { printf "%.2f", (a / 16) / (b > 0 ? b : 1e-9) }')
printf 'vector time per pixel, 4096 against 1024: %s\n' "$scaling"
status=0
if awk -v r="$ratio" -v m="$MAX_RATIO" 'BEGIN { exit !(r <= m) }'; then
  echo "target met: vector/potrace $ratio <= $MAX_RATIO"
else
  echo "target missed: vector/potrace $ratio > $MAX_RATIO"; status=1
fi
if awk -v s="$scaling" -v m="$MAX_SCALING" 'BEGIN { exit !(s <= m) }'; then
  echo "target met: per-pixel scaling $scaling <= $MAX_SCALING"
else
  echo "target missed: per-pixel scaling $scaling > $MAX_SCALING"; status=1
fi
exit $status
