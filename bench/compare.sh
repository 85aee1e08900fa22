#!/usr/bin/env bash
# Runs nullpix beside its references in the same run and prints the ratios:
#   nullpix /s big.bmp   against zero_floor big.bmp (maps the file and counts)
#   nullpix /s big.jpg   against djpeg decoding the same file
# Each command runs RUNS times, alternating with its reference so that both
# see the same machine load; the ratio is of the best times, the medians are
# shown beside them. The peak resident memory of nullpix is shown against the
# raster's own size (4096 x 4096 x 3 bytes = 48 MiB).
# Usage: bench/compare.sh BUILD_DIR   (a Release build with bench/ built)
set -euo pipefail
BUILD=${1:?build directory}
RUNS=${RUNS:-11}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$BUILD/bench/nullpix_bench_files" "$WORK"

# Wall time of one run of a command, in microseconds.
run_us() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}

# "best median" in microseconds of a list of times.
best_median() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { print t[1], t[int((NR + 1) / 2)] }'; }

ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Peak resident memory of a command in MiB, when GNU time is there.
peak_mib() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.1f MiB", $1 / 1024 }'
  else
    echo "unknown (GNU time not installed)"
  fi
}

# compare LABEL TARGET "OURS..." "REFERENCE..." REFERENCE_NAME
compare() {
  local label=$1 target=$2 ref_name=$5
  local -a ours ref
  read -r -a ours <<<"$3"
  read -r -a ref <<<"$4"
  local ours_times=() ref_times=()
  for _ in $(seq "$RUNS"); do
    ours_times+=("$(run_us "${ours[@]}")")
    ref_times+=("$(run_us "${ref[@]}")")
  done
  local ob om rb rm
  read -r ob om <<<"$(best_median "${ours_times[@]}")"
  read -r rb rm <<<"$(best_median "${ref_times[@]}")"
  echo "$label: nullpix $(ms "$ob") (median $(ms "$om")), $ref_name $(ms "$rb") (median $(ms "$rm")), ratio $(ratio "$ob" "$rb") (median $(ratio "$om" "$rm"), target $target), peak memory $(peak_mib "${ours[@]}")"
}

NULLPIX="$BUILD/nullpix/nullpix"
compare "BMP 4096x4096x24" 2 "$NULLPIX /s $WORK/big.bmp" "$BUILD/bench/zero_floor $WORK/big.bmp" floor
if command -v djpeg >/dev/null 2>&1; then
  compare "JPEG 4096x4096" 1.1 "$NULLPIX /s $WORK/big.jpg" "djpeg -outfile /dev/null $WORK/big.jpg" djpeg
else
  echo "JPEG: djpeg (libjpeg-turbo-progs) not installed, skipped"
fi
