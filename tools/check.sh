#!/usr/bin/env bash
# Builds the program and dravtool and runs every test, quietly: a heading
# per phase, the full output of a build or a test run only when it fails,
# and one summary line at the end ("check: 297 tests passed in 2m31s", or
# "check: FAILED: ...").
#
#   tools/check.sh [--sanitize] [--fuzz SECONDS]
#
# By default the normal build (build/: RelWithDebInfo, warnings as errors)
# and its tests. --sanitize also builds in build-asan/ with AddressSanitizer
# and UndefinedBehaviorSanitizer and runs every test there (any report
# fails); --fuzz SECONDS also fuzzes the whole program for SECONDS
# (tools/fuzz.sh, build-fuzz/). Missing Debian packages are installed first
# (tools/packages.sh). The logs stay in each build folder: check-build.log,
# check-tests.log (build-fuzz/: check-fuzz.log).
set -uo pipefail
usage="usage: $0 [--sanitize] [--fuzz SECONDS]"
sanitize=0
fuzz_seconds=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize=1 ;;
    --fuzz)
      if [[ "${2:-}" =~ ^[1-9][0-9]*$ ]]; then
        fuzz_seconds=$2
        shift
      else
        echo "check: --fuzz needs a number of seconds" >&2
        echo "$usage" >&2
        exit 2
      fi
      ;;
    -h | --help)
      echo "$usage"
      exit 0
      ;;
    *)
      echo "$usage" >&2
      exit 2
      ;;
  esac
  shift
done

cd "$(dirname "$0")/.." || exit 1
source tools/packages.sh
jobs=${JOBS:-$(nproc)}
start=$SECONDS

elapsed() {
  local s=$((SECONDS - start))
  printf '%dm%02ds' $((s / 60)) $((s % 60))
}

# The one summary line of a failed check; ends the script.
failed() {
  echo "check: FAILED: $* after $(elapsed)"
  exit 1
}

# build_tree DIR CMAKE-OPTION...: configures and builds every target in DIR
# with warnings as errors.
build_tree() {
  local dir=$1
  shift
  mkdir -p "$dir"
  local log=$dir/check-build.log
  if ! { cmake -S . -B "$dir" -DDRAVEKO_WERROR=ON "$@" &&
         cmake --build "$dir" -j"$jobs"; } >"$log" 2>&1; then
    cat "$log"
    failed "the build in $dir/ (log: $log)"
  fi
}

# run_tests DIR: runs every test of DIR; sets passed and skipped (the
# names of skipped tests). Shows the failed tests' output when any fails.
run_tests() {
  local dir=$1
  local log=$dir/check-tests.log
  local status=0
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" >"$log" 2>&1 || status=$?
  local total failures
  total=$(sed -n 's/^.* tests failed out of \([0-9][0-9]*\)$/\1/p' "$log")
  failures=$(sed -n 's/^.*, \([0-9][0-9]*\) tests failed out of .*$/\1/p' "$log")
  skipped=$(sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*$/\1/p' "$log" | tr '\n' ' ')
  skipped=${skipped% }
  if [ "$status" -ne 0 ] || [ -z "$total" ]; then
    # Everything but the lines of tests that started or passed.
    grep -vE '^ *Start +[0-9]+: |Test +#[0-9]+: .* Passed +[0-9.]+ sec$' "$log"
    if [ -n "$total" ]; then
      failed "${failures:-?} of $total tests in $dir/ (listed above; log: $log)"
    fi
    failed "the tests in $dir/ did not run (log: $log)"
  fi
  local skipped_count=0
  [ -n "$skipped" ] && skipped_count=$(wc -w <<<"$skipped")
  passed=$((total - skipped_count))
}

packages=("${build_packages[@]}" "${test_packages[@]}")
[ -n "$fuzz_seconds" ] && packages+=("${fuzz_packages[@]}")
install_missing_packages check "${packages[@]}" || failed "the Debian packages the tests need are missing"

echo "== build (build/: release with debug information, warnings as errors)"
build_tree build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== tests (build/)"
run_tests build
results=("$passed tests passed${skipped:+ (skipped: $skipped)}")

if [ "$sanitize" = 1 ]; then
  echo "== build with sanitizers (build-asan/: AddressSanitizer, UndefinedBehaviorSanitizer)"
  build_tree build-asan -DCMAKE_BUILD_TYPE=Debug -DDRAVEKO_SANITIZE=ON
  echo "== tests under the sanitizers (build-asan/)"
  export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  run_tests build-asan
  unset ASAN_OPTIONS UBSAN_OPTIONS
  results+=("$passed under the sanitizers${skipped:+ (skipped: $skipped)}")
fi

if [ -n "$fuzz_seconds" ]; then
  echo "== fuzzing the whole program for $fuzz_seconds s (build-fuzz/)"
  mkdir -p build-fuzz
  log=build-fuzz/check-fuzz.log
  if ! JOBS=$jobs tools/fuzz.sh "$fuzz_seconds" >"$log" 2>&1; then
    cat "$log"
    failed "the fuzz run (see above; log: $log)"
  fi
  runs=$(sed -n 's/^fuzz.sh: \([0-9?]*\) runs .*$/\1/p' "$log")
  results+=("${runs:-?} fuzzed runs without a finding")
fi

# "A in 1m02s", "A and B, in 5m10s", "A, B and C, in 9m48s"
summary=${results[0]}
for ((i = 1; i < ${#results[@]}; i++)); do
  if ((i == ${#results[@]} - 1)); then summary+=" and "; else summary+=", "; fi
  summary+=${results[i]}
done
((${#results[@]} > 1)) && summary+=","
echo "check: $summary in $(elapsed)"
