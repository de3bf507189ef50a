#!/usr/bin/env bash
# Fuzzes the whole program for a bounded time: builds the libFuzzer target
# fuzz_job with clang (AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz and runs it from the seed corpus fuzz/corpus/ (the two example
# jobs; see fuzz/fuzz_job.cpp for the input form).
#
#   tools/fuzz.sh [SECONDS]        default 60 (or $FUZZ_SECONDS)
#
# Any finding fails: a crash, a sanitizer report, an input that takes more
# than 10 s, a leak, more than 2 GiB of memory, or a run that ends with the
# program's internal-fault status 4. The input is then kept in
# build-fuzz/artifacts/ (replay: build-fuzz/fuzz_job build-fuzz/artifacts/crash-...)
# and the end of the fuzzer's log is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-${FUZZ_SECONDS:-60}}
jobs=${JOBS:-$(nproc)}
out=$root/build-fuzz

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is not installed (Debian packages clang libclang-rt-dev)" >&2; exit 1; }
mkdir -p "$out"
if ! { CC=clang CXX=clang++ cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DDRAVEKO_FUZZ=ON -DDRAVEKO_TESTS=OFF &&
       cmake --build "$out" --target fuzz_job -j"$jobs"; } >"$out/build.log" 2>&1; then
  cat "$out/build.log"
  echo "fuzz.sh: the fuzz target did not build" >&2
  exit 1
fi

# Each run starts from the seeds; the jobs are laid out in a scratch folder
# on a memory file system where there is one.
rm -rf "$out/corpus"
mkdir -p "$out/corpus" "$out/artifacts"
scratch=$(mktemp -d "${FUZZ_TMP:-/dev/shm}/fuzz_job.XXXXXX" 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT

status=0
TMPDIR=$scratch \
ASAN_OPTIONS=detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$out/fuzz_job" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/artifacts/" -print_final_stats=1 \
    "$out/corpus" "$root/fuzz/corpus" >"$out/fuzz.log" 2>&1 || status=$?

if [ "$status" -ne 0 ]; then
  tail -n 80 "$out/fuzz.log"
  echo "fuzz.sh: FINDING (fuzz_job exit status $status); input kept in $out/artifacts/," \
       "full log in $out/fuzz.log" >&2
  exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/fuzz.log")
cov=$(grep -o 'cov: [0-9]*' "$out/fuzz.log" | tail -n 1)
echo "fuzz.sh: ${runs:-?} runs of the whole program in ${seconds} s, ${cov:-cov: ?}, no finding"
