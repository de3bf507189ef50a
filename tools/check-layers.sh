#!/usr/bin/env bash
# Checks that every include follows the layers. The program (src/): the
# driver above the stages, the stages above the pattern store, records at
# the bottom. The companion tool (companion/): its commands above what they
# share, over the program's layers; the program never includes the
# companion. The Python module's binding (python/binding/) stands beside
# dravtool's main. Prints each include that leans on a layer it may not see;
# exit status 1 if any.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"

# The folders of src/ each folder of src/ may include.
program_allowed() {
  case "$1" in
    records) echo "records" ;;
    pattern) echo "pattern records" ;;
    prepare) echo "prepare pattern records" ;;
    detect) echo "detect pattern records" ;;
    report) echo "report decompose pattern records" ;;
    refine) echo "refine report pattern records" ;;
    decompose) echo "decompose pattern records" ;;
    driver) echo "driver refine report detect prepare decompose pattern records" ;;
    *) echo "" ;;
  esac
}

# The folders each folder of companion/ may include: its own, the
# companion's below it, and the program's layers it uses. main.cpp
# (dravtool itself) stands on top of every command.
companion_allowed() {
  local program="driver report pattern records"
  case "$1" in
    common) echo "common" ;;
    cli) echo "cli common" ;;
    jobs) echo "jobs common $program" ;;
    measure) echo "measure common" ;;
    trials) echo "trials jobs common $program" ;;
    prep) echo "prep trials measure jobs cli common $program" ;;
    plot) echo "plot jobs cli common" ;;
    export) echo "export jobs cli common" ;;
    page) echo "page plot measure jobs cli common" ;;
    batch) echo "batch jobs cli common" ;;
    main) echo "prep plot export page batch trials measure jobs cli common $program" ;;
    *) echo "" ;;
  esac
}

bad=0

# check_include FILE LINE INCLUDE LAYER ALLOWED: one include of a file of LAYER.
check_include() {
  local file=$1 line=$2 inc=$3 layer=$4 ok=" $5 "
  local target
  if [[ "$inc" != *'/'* ]]; then
    # Every header is included by its path; only the generated version
    # header has none.
    [[ "$inc" == *'"draveko_version.h"'* ]] && return
    echo "$file:$line: include by path below the source root ($inc)"
    bad=1
    return
  fi
  target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$inc")
  if [[ "$ok" != *" $target "* ]]; then
    echo "$file:$line: $layer may not include $target ($inc)"
    bad=1
  fi
}

# check_files LAYER ALLOWED FILE...: every project include of the files.
check_files() {
  local layer=$1 allowed=$2
  shift 2
  while IFS=: read -r file line inc; do
    check_include "$file" "$line" "$inc" "$layer" "$allowed"
  done < <(grep -nE '^#include "' "$@" /dev/null 2>/dev/null)
}

cd "$root"
for dir in src/*/; do
  layer=$(basename "$dir")
  check_files "$layer" "$(program_allowed "$layer")" "$dir"*.h "$dir"*.cpp
done
for dir in companion/*/; do
  layer=$(basename "$dir")
  check_files "companion/$layer" "$(companion_allowed "$layer")" "$dir"*.h "$dir"*.cpp
done
check_files "companion/main.cpp" "$(companion_allowed main)" companion/main.cpp
# The Python module's binding stands beside dravtool's main: on the commands
# it runs (prep, export's join of the lists) and what they share.
check_files "python/binding" "binding prep export trials measure jobs cli common driver report pattern records" \
  python/binding/*.h python/binding/*.cpp

[ $bad -eq 0 ] && echo "layers: every include points down"
exit $bad
