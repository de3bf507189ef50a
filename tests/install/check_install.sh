#!/usr/bin/env bash
# The installation as a user gets it: cmake --install into a temporary
# prefix; the installed program then runs each installed example job in a
# copy of its folder, and the installed dravtool exports and batch-runs
# them with the draveko installed beside it. The manual pages carry the
# project's version, name every option of dravtool's help and format
# without warnings. Where the Python module is built, it imports from the
# build folder and from the prefix (PYTHONPATH), and the installed module
# reads the installed program's run and runs the job in process.
#
#   check_install.sh BUILD_DIR SOURCE_DIR VERSION WITH_DRAVTOOL(0|1) [PYTHON_DIR PYTHON]
#
# PYTHON_DIR is where the module goes below the prefix, PYTHON the Python it
# is built for; "-" (the default) when the module is not built.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$2
version=$3
with_dravtool=$4
python_dir=${5:--}
python=${6:--}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

# The module's Python; in the sanitizer build with the sanitizers' runtime
# preloaded (DRAVEKO_PYTHON_PRELOAD, set by ctest there).
python_module() {
  if [ -n "${DRAVEKO_PYTHON_PRELOAD:-}" ]; then
    LD_PRELOAD=$DRAVEKO_PYTHON_PRELOAD ASAN_OPTIONS=detect_leaks=0 "$python" "$@"
  else
    "$python" "$@"
  fi
}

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

# The Python module: "import draveko" from the build folder and from the
# prefix, each finding its own package; the installed module reads the film
# run of the installed program and runs the diffractometer job in process,
# writing the reflection list the program wrote.
if [ "$python_dir" != - ]; then
  site=$prefix/$python_dir
  [ -f "$site/draveko/__init__.py" ] || fail "$python_dir/draveko/__init__.py is not installed"
  ls "$site"/draveko/_draveko*.so >/dev/null 2>&1 || fail "the extension is not installed in $site/draveko"
  for where in "$build/python" "$site"; do
    found=$(cd "$scratch" && PYTHONPATH=$where python_module -c "import draveko; print(draveko.__file__)") ||
      fail "python3 -c 'import draveko' failed with PYTHONPATH=$where"
    [ "$found" = "$where/draveko/__init__.py" ] || fail "PYTHONPATH=$where imported $found"
  done
  cp -r "$examples/diffractometer" "$scratch/in-process"
  if ! (cd "$scratch" && PYTHONPATH=$site python_module -c "
import sys, draveko
film = draveko.read('film')
assert film.reflections.size > 0 and film.job == 'FILM', film
diffr = draveko.run('in-process')
assert diffr.status == 0 and diffr.reflections.size > 0, diffr
") >"$scratch/python.log" 2>&1; then
    cat "$scratch/python.log"
    fail "the installed Python module could not read or run the examples"
  fi
  cmp -s "$scratch/in-process/DIFFR.npr" "$scratch/diffractometer/DIFFR.npr" ||
    fail "the installed module's run wrote another DIFFR.npr than the installed program"
elif [ -e "$prefix/lib" ] && find "$prefix/lib" -name '_draveko*' | grep -q .; then
  fail "the Python module was installed though it was not built"
fi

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
