#!/usr/bin/env bash
# Measures dravtool prep and the program on generated scans: for every
# preset and seed, generate_scan writes the scan and its truth, `dravtool
# prep` makes the job without any radiation option (as a user with a bare
# XY file would), in each analysis mode asked for, the program runs, and
# score_scan prints the row of the table test_scans prints (the figures are
# defined in tests/scans/scan_scoring.h). At the end one line per preset
# and mode sums the seeds up: the range of recall, precision and median
# position error. Builds nothing: the binaries come from the build folder.
#
#   tools/measure-scans.sh [--build DIR] [--seeds "1 2 3"] [--mode MODE] [--keep DIR]
#                          [--lost] [--time N] [--prep "OPTIONS"] [--noise "1 2 3"]
#                          [PRESET...]
#
# Presets default to all of generate_scan's; --mode is profile (the profile
# decomposition, prep's default), peak-search or both (the default: both,
# side by side); --lost lists after each row the relevant lines the run
# lost and the reflections it made up; --time N adds after each row the
# time of a whole prep + run (the least wall and CPU seconds of N more
# rounds, the scan's steps beside them); --prep passes further options to
# prep (e.g. --prep "--monochromatic"); --keep leaves the scans and jobs in
# DIR (default: a temporary folder, removed). --noise K... measures each
# seed's scan under the counting noise of each noise seed K instead of its
# own (generate_scan --noise-seed: the same lines, other counts; rows
# labelled "seed N/K") and ends with a line per preset, seed and mode: the
# quartiles over the noise seeds of the median position error, and the
# least and mean recall and precision. A difference between two analyses,
# or two versions, smaller than the spread of these quartiles on one seed
# is the noise's.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
seeds="1 2 3"
modes="profile peak-search"
keep=""
lost=""
rounds=0
prep_options=""
noises=""
presets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --seeds) seeds=$2; shift 2 ;;
    --mode)
      case "$2" in
        profile | peak-search) modes=$2 ;;
        both) modes="profile peak-search" ;;
        *) echo "measure-scans.sh: --mode is profile, peak-search or both, not $2" >&2; exit 2 ;;
      esac
      shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --lost) lost="--lost"; shift ;;
    --time) rounds=$2; shift 2 ;;
    --prep) prep_options=$2; shift 2 ;;
    --noise) noises=$2; shift 2 ;;
    -h | --help) sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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

# The least wall and CPU (user + system) seconds of $rounds rounds of a
# whole prep + run of the scan $1 in the folder $2 for the mode $3.
time_prep_and_run() {
  local best_wall="" best_cpu="" wall cpu times
  local TIMEFORMAT="%R %U %S"
  for _ in $(seq "$rounds"); do
    # shellcheck disable=SC2086 # the prep options are words
    times=$( { time { "$build/dravtool" prep "$1" --out "$2" --job J --mode "$3" --force \
                        $prep_options > /dev/null &&
                      (cd "$2" && "$build/draveko" > /dev/null 2>&1); } ; } 2>&1 )
    wall=$(echo "$times" | awk '{print $1}')
    cpu=$(echo "$times" | awk '{print $2 + $3}')
    if [ -z "$best_wall" ] || awk "BEGIN {exit !($wall < $best_wall)}"; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || awk "BEGIN {exit !($cpu < $best_cpu)}"; then best_cpu=$cpu; fi
  done
  local steps
  steps=$(grep -cv '^#' "$1")
  printf '  prep + run, %s steps: %.3f s wall, %.3f s CPU (the least of %d)\n' \
    "$steps" "$best_wall" "$best_cpu" "$rounds"
}

"$build/score_scan" --header
status=0
rows="$work/rows.txt"
: > "$rows"
for preset in "${presets[@]}"; do
  for seed in $seeds; do
    for noise in ${noises:-own}; do
      if [ "$noise" = own ]; then
        stem="$preset-$seed" label="$preset seed $seed" noise_option=""
      else
        stem="$preset-$seed-n$noise" label="$preset seed $seed/$noise" noise_option="--noise-seed $noise"
      fi
      # shellcheck disable=SC2086 # the noise option is words
      if ! "$build/generate_scan" --preset "$preset" --seed "$seed" $noise_option \
           --out "$work/$stem" > /dev/null; then
        echo "$label: generate_scan failed" >&2
        status=1
        continue
      fi
      for mode in $modes; do
        job="$work/job-$stem-$mode"
        rm -rf "$job"
        # shellcheck disable=SC2086 # the prep options are words
        if ! "$build/dravtool" prep "$work/$stem.xy" --out "$job" --job J --mode "$mode" $prep_options \
             > "$work/$stem-$mode.prep" ||
           ! (cd "$job" && "$build/draveko" > /dev/null 2>&1); then
          echo "$label ($mode): the run failed" >&2
          status=1
          continue
        fi
        "$build/score_scan" "$work/$stem.truth" "$job" --label "$label" $lost | tee -a "$rows" ||
          status=1
        [ "$rounds" -gt 0 ] && time_prep_and_run "$work/$stem.xy" "$job" "$mode"
      done
    done
  done
done

# One line per preset and mode: the ranges over the scans (seeds, and
# noise seeds) of recall, precision and median position error (the row's
# columns: scan label of three words, mode, lines, relevant, found,
# shifted, recall, recall at 5 of the program's noise levels, listed,
# matched, at K-alpha2, precision, median position error in millidegrees).
echo
echo "preset         mode     scans  recall         precision      median error (millidegrees)"
awk '$2 == "seed" && NF >= 15 {
       key = $1 " " $4
       if (!(key in n)) { order[++keys] = key; rlo[key] = plo[key] = elo[key] = 1e9 }
       n[key]++
       if ($9 < rlo[key]) rlo[key] = $9;  if ($9 > rhi[key]) rhi[key] = $9
       if ($14 < plo[key]) plo[key] = $14; if ($14 > phi[key]) phi[key] = $14
       if ($15 < elo[key]) elo[key] = $15; if ($15 > ehi[key]) ehi[key] = $15
     }
     END {
       for (k = 1; k <= keys; ++k) {
         key = order[k]; split(key, w, " ")
         printf "%-14s %-8s %5d  %.3f-%.3f    %.3f-%.3f    %.1f-%.1f\n", w[1], w[2], n[key],
                rlo[key], rhi[key], plo[key], phi[key], elo[key], ehi[key]
       }
     }' "$rows"

# Under --noise: per preset, seed and mode, the quartiles of the median
# position error over the noise seeds (the middle of the sorted values, the
# lower and upper halves' middles), the least and mean recall and precision.
if [ -n "$noises" ]; then
  echo
  echo "preset         seed  mode     noises  median error: quartiles (millidegrees)  recall least/mean  precision least/mean"
  awk '$2 == "seed" && NF >= 15 { split($3, s, "/"); print $1, s[1], $4, $9, $14, $15 }' "$rows" |
    sort -k1,1 -k2,2n -k3,3 -k6,6n |
    awk 'function middle(a, lo, hi) { return (a[lo + int((hi - lo) / 2)] + a[lo + int((hi - lo + 1) / 2)]) / 2 }
         function flush() {
           if (n == 0) return
           half = n < 2 ? 1 : int(n / 2)
           printf "%-14s %4s  %-8s %6d  %5.1f %5.1f %5.1f                    %.3f/%.3f        %.3f/%.3f\n",
                  p, sd, m, n, middle(e, 1, half), middle(e, 1, n), middle(e, n - half + 1, n),
                  rlo, rsum / n, plo, psum / n
         }
         { key = $1 " " $2 " " $3
           if (key != last) { flush(); n = 0; rsum = psum = 0; rlo = plo = 1e9; last = key; p = $1; sd = $2; m = $3 }
           e[++n] = $6; rsum += $4; psum += $5
           if ($4 < rlo) rlo = $4
           if ($5 < plo) plo = $5 }
         END { flush() }'
fi
exit $status
