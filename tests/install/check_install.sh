#!/usr/bin/env bash
# The installation as a user gets it: cmake --install into a temporary
# prefix; the installed program then runs each installed example job in a
# copy of its folder, and the installed dravtool exports and batch-runs
# them with the draveko installed beside it. The manual pages carry the
# project's version, name every option of dravtool's help and format
# without warnings.
#
#   check_install.sh BUILD_DIR SOURCE_DIR VERSION WITH_DRAVTOOL(0|1)
set -euo pipefail
build=$1
source=$2
version=$3
with_dravtool=$4

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

fail() {
  echo "install: $*" >&2
  exit 1
}

# The install and what it puts where.
if ! cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  fail "cmake --install $build --prefix $prefix failed"
fi
examples=$prefix/share/draveko/examples
installed=(bin/draveko share/man/man1/draveko.1)
if [ "$with_dravtool" = 1 ]; then
  installed+=(bin/dravtool share/man/man1/dravtool.1)
elif [ -e "$prefix/bin/dravtool" ]; then
  fail "dravtool was installed though it was not built"
fi
for file in "${installed[@]}"; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for name in film diffractometer; do
  diff -r "$source/examples/$name" "$examples/$name" >/dev/null ||
    fail "share/draveko/examples/$name differs from examples/$name"
done

# The installed program runs each installed example in a copy of its
# folder: exit status 0, the end of the run on the error stream, and a
# reflection list with at least one reflection.
for name in film diffractometer; do
  work=$scratch/$name
  cp -r "$examples/$name" "$work"
  job=$(head -n 1 "$work/draveko.mem" | tr -d '\r' | sed 's/ *$//')
  status=0
  (cd "$work" && "$prefix/bin/draveko") >"$work/console.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$work/console.log"
    fail "the installed draveko ended the $name example with status $status"
  fi
  grep -q 'END OF PEAK FINDING ROUTINE' "$work/console.log" ||
    fail "the $name example's run did not reach its end"
  [ -f "$work/$job.npr" ] || fail "the $name example wrote no $job.npr"
  grep -qE '^ *1 +[0-9]+\.[0-9]+ ' "$work/$job.npr" ||
    fail "$job.npr of the $name example lists no reflection"
done

# The manual pages: the project's version, and no formatting warnings.
for page in "$prefix"/share/man/man1/*.1; do
  grep -q "^\.TH .* \"draveko $version\" " "$page" ||
    fail "$(basename "$page") does not name version $version in its .TH line"
  if command -v groff >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$page" 2>&1)
    [ -z "$warnings" ] || fail "$(basename "$page") formats with warnings: $warnings"
  fi
done

[ "$with_dravtool" = 1 ] || exit 0

# dravtool's manual page names every option its help texts name.
dravtool=$prefix/bin/dravtool
for command in "" prep plot export batch; do
  # shellcheck disable=SC2086 # no command: the tool's own help
  for option in $("$dravtool" $command --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u); do
    grep -qF -- "${option//-/\\-}" "$prefix/share/man/man1/dravtool.1" ||
      fail "dravtool.1 does not name ${command:+$command }$option"
  done
done

# The installed dravtool exports the film run.
if ! "$dravtool" export "$scratch/film" >"$scratch/export.log" 2>&1; then
  cat "$scratch/export.log"
  fail "the installed dravtool could not export the film example"
fi
[ "$(grep -c . "$scratch/film/FILM-reflections.csv")" -ge 2 ] ||
  fail "FILM-reflections.csv holds no reflection"

# dravtool batch finds the draveko installed beside it (it is not on PATH).
if command -v parallel >/dev/null; then
  rm -f "$scratch/diffractometer/"*.np[or]
  status=0
  "$dravtool" batch --no-bar "$scratch/diffractometer" >"$scratch/batch.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$scratch/batch.log"
    fail "the installed dravtool batch ended with status $status"
  fi
  [ -s "$scratch/diffractometer/DIFFR.npr" ] || fail "dravtool batch wrote no DIFFR.npr"
fi
