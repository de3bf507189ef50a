#!/usr/bin/env bash
# Measures the modern decomposition beside the program on generated scans:
# for every preset and seed, generate_scan writes the scan and its truth,
# `dravtool prep` makes the job for the peak search without any radiation
# option, the program runs in it, and decompose_scan decomposes the job's pattern and prints
# one row: recall, precision and median position error of both (the
# figures of tests/scans/scan_scoring.h), and the decomposition's CPU time.
#
#   tools/measure-decompose.sh [--build DIR] [--programs DIR] [--seeds "1 2 3"]
#                              [--keep DIR] [--reuse] [--lost] [--repeat N] [PRESET...]
#
# --programs names the folder of generate_scan, dravtool and draveko (default
# the build folder); --keep leaves the scans and jobs in DIR, --reuse takes
# the jobs already there instead of making them again; --repeat N times the
# decomposition as the least of N runs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
programs=""
seeds="1 2 3"
keep=""
reuse=""
lost=""
repeat=1
presets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --programs) programs=$(cd "$2" && pwd); shift 2 ;;
    --seeds) seeds=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --reuse) reuse=1; shift ;;
    --lost) lost="--lost"; shift ;;
    --repeat) repeat=$2; shift 2 ;;
    -h | --help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "measure-decompose.sh: unknown option $1" >&2; exit 2 ;;
    *) presets+=("$1"); shift ;;
  esac
done
[ -n "$programs" ] || programs=$build
if [ ${#presets[@]} -eq 0 ]; then
  presets=(cuka-simple cuka-dense cuka1-dense mono-dense broad skewed noisy)
fi
for tool in "$programs/generate_scan" "$programs/dravtool" "$programs/draveko" "$build/decompose_scan"; do
  if [ ! -x "$tool" ]; then
    echo "measure-decompose.sh: $tool is missing" >&2
    exit 1
  fi
done
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

"$build/decompose_scan" --header
status=0
for preset in "${presets[@]}"; do
  for seed in $seeds; do
    stem="$preset-$seed"
    label="$preset seed $seed"
    if [ -z "$reuse" ] || [ ! -f "$work/job-$stem/J.npo" ]; then
      rm -rf "$work/job-$stem"
      if ! "$programs/generate_scan" --preset "$preset" --seed "$seed" --out "$work/$stem" ||
         ! "$programs/dravtool" prep "$work/$stem.xy" --out "$work/job-$stem" --job J --mode peak-search \
           > "$work/$stem.prep" ||
         ! (cd "$work/job-$stem" && "$programs/draveko" > /dev/null 2>&1); then
        echo "$label: the run failed" >&2
        status=1
        continue
      fi
    fi
    "$build/decompose_scan" "$work/$stem.truth" "$work/job-$stem" --label "$label" \
      --repeat "$repeat" $lost || status=1
  done
done
exit $status
