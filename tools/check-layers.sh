#!/usr/bin/env bash
# Checks that every include of src/ follows the layers: the driver above the
# stages, the stages above the pattern store, records at the bottom. Prints
# each include that leans on a layer it may not see; exit status 1 if any.
set -u
cd "$(dirname "$0")/../src"
allowed() {
  case "$1" in
    records) echo "records" ;;
    pattern) echo "pattern records" ;;
    prepare) echo "prepare pattern records" ;;
    detect) echo "detect pattern records" ;;
    report) echo "report pattern records" ;;
    refine) echo "refine report pattern records" ;;
    decompose) echo "decompose pattern records" ;;
    driver) echo "driver refine report detect prepare pattern records" ;;
    *) echo "" ;;
  esac
}
bad=0
for dir in */; do
  layer=${dir%/}
  ok=" $(allowed "$layer") "
  while IFS=: read -r file line inc; do
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$inc")
    if [[ "$ok" != *" $target "* ]]; then
      echo "$file:$line: $layer may not include $target ($inc)"
      bad=1
    fi
  done < <(grep -nE '^#include "[a-z_]+/' "$layer"/*.h "$layer"/*.cpp 2>/dev/null)
done
[ $bad -eq 0 ] && echo "layers: every include points down"
exit $bad
