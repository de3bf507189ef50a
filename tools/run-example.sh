#!/usr/bin/env bash
# Builds the program (and dravtool, where its libraries are installed) and
# runs one of the bundled example jobs in a copy of its folder:
# tools/run-example.sh [film|diffractometer] (default film).
set -euo pipefail
name=${1:-film}
case "$name" in
  film | diffractometer) ;;
  -h | --help)
    echo "usage: $0 [film|diffractometer]"
    exit 0
    ;;
  *)
    echo "usage: $0 [film|diffractometer]" >&2
    exit 2
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# The program, dravtool where xylib and cairo are installed, and the job
# generator; the build's output only when it fails.
mkdir -p build
log=build/run-example-build.log
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build build --target programs generate_job -j"$jobs"; } >"$log" 2>&1; then
  cat "$log"
  echo "run-example: the build failed (the output above is in $log)" >&2
  exit 1
fi

work="$root/build/example-$name"
rm -rf "$work"
mkdir -p "$work"
cp "examples/$name/"* "$work/"
# The job name: the one record of draveko.mem without its trailing blanks.
job=$(head -n 1 "$work/draveko.mem" | tr -d '\r' | sed 's/ *$//')

echo
echo "Running job $job in $work"
status=0
(cd "$work" && "$root/build/draveko") || status=$?

echo
echo "Exit status: $status"
echo "Outputs in $work:"
for ext in npo npr raw obs cal dif bgr; do
  if [ -f "$work/$job.$ext" ]; then
    printf '  %-14s %9d bytes\n' "$job.$ext" "$(wc -c < "$work/$job.$ext")"
  fi
done
echo "The generated reflections (the truth to compare with): $work/$job.truth"
if [ -s "$work/$job.npr" ]; then
  echo
  echo "Reflection list $job.npr (first lines):"
  head -n 15 "$work/$job.npr" | tr -d '\r'
fi
exit "$status"
