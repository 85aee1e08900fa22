#!/usr/bin/env bash
# Runs nullpix beside its references in the same run and prints the ratios:
#   nullpix /s big.bmp   against zero_floor big.bmp (maps the file and counts)
#   nullpix /s big.jpg   against djpeg decoding the same file
# Usage: bench/compare.sh BUILD_DIR   (a Release build with bench/ built)
set -euo pipefail
BUILD=${1:?build directory}
RUNS=${RUNS:-7}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$BUILD/bench/nullpix_bench_files" "$WORK"

# Best wall time in milliseconds of RUNS runs of a command.
best_ms() {
  local best=""
  for _ in $(seq "$RUNS"); do
    local start end ms
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

NULLPIX="$BUILD/nullpix/nullpix"
bmp_floor=$(best_ms "$BUILD/bench/zero_floor" "$WORK/big.bmp")
bmp_ours=$(best_ms "$NULLPIX" /s "$WORK/big.bmp")
echo "BMP 4096x4096x24: nullpix $((bmp_ours / 1000)).$(( (bmp_ours % 1000) / 100 )) ms, floor $((bmp_floor / 1000)).$(( (bmp_floor % 1000) / 100 )) ms, ratio $(ratio "$bmp_ours" "$bmp_floor") (target 2)"
if command -v djpeg >/dev/null 2>&1; then
  jpg_ref=$(best_ms djpeg -outfile /dev/null "$WORK/big.jpg")
  jpg_ours=$(best_ms "$NULLPIX" /s "$WORK/big.jpg")
  echo "JPEG 4096x4096: nullpix $((jpg_ours / 1000)).$(( (jpg_ours % 1000) / 100 )) ms, djpeg $((jpg_ref / 1000)).$(( (jpg_ref % 1000) / 100 )) ms, ratio $(ratio "$jpg_ours" "$jpg_ref") (target 1.1)"
else
  echo "JPEG: djpeg (libjpeg-turbo-progs) not installed, skipped"
fi
