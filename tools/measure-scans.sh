#!/usr/bin/env bash
# Measures dravtool prep and the program on generated scans: for every
# preset and seed, generate_scan writes the scan and its truth, `dravtool
# prep` makes the job without any radiation option (as a user with a bare
# XY file would), the program runs, and score_scan prints the row of the
# table test_scans prints (the figures are defined in
# tests/scans/scan_scoring.h). Builds nothing: the binaries come from the
# build folder.
#
#   tools/measure-scans.sh [--build DIR] [--seeds "1 2 3"] [--keep DIR] [--lost]
#                          [--prep "OPTIONS"] [PRESET...]
#
# Presets default to all of generate_scan's; --lost lists after each row the
# relevant lines the run lost and the reflections it made up; --prep passes
# further options to prep (e.g. --prep "--monochromatic"); --keep leaves the
# scans and jobs in DIR (default: a temporary folder, removed).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
seeds="1 2 3"
keep=""
lost=""
prep_options=""
presets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --seeds) seeds=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --lost) lost="--lost"; shift ;;
    --prep) prep_options=$2; shift 2 ;;
    -h | --help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "measure-scans.sh: unknown option $1" >&2; exit 2 ;;
    *) presets+=("$1"); shift ;;
  esac
done
if [ ${#presets[@]} -eq 0 ]; then
  presets=(cuka-simple cuka-dense cuka1-dense mono-dense broad skewed noisy)
fi

for tool in generate_scan dravtool draveko score_scan; do
  if [ ! -x "$build/$tool" ]; then
    echo "measure-scans.sh: $build/$tool is missing (build it: cmake --build build --target $tool)" >&2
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

"$build/score_scan" --header
status=0
for preset in "${presets[@]}"; do
  for seed in $seeds; do
    stem="$preset-$seed"
    label="$preset seed $seed"
    rm -rf "$work/job-$stem"
    # shellcheck disable=SC2086 # the prep options are words
    if ! "$build/generate_scan" --preset "$preset" --seed "$seed" --out "$work/$stem" ||
       ! "$build/dravtool" prep "$work/$stem.xy" --out "$work/job-$stem" --job J $prep_options \
         > "$work/$stem.prep" ||
       ! (cd "$work/job-$stem" && "$build/draveko" > /dev/null 2>&1); then
      echo "$label: the run failed" >&2
      status=1
      continue
    fi
    "$build/score_scan" "$work/$stem.truth" "$work/job-$stem" --label "$label" $lost || status=1
  done
done
exit $status
