#!/usr/bin/env bash
# The Debian package as cpack -G DEB makes it, built into a temporary folder
# (nothing is installed on the system): its name and version, the
# dependencies dpkg-shlibdeps found for the programs' shared libraries, and
# its contents (dpkg-deb -c). Where the Python module is built, the package
# holds it in /usr/lib/python3/dist-packages (or where PYTHON_DIR says),
# recommends the Python it is for and numpy, and the module unpacked from
# it imports. Skipped (status 77) without dpkg-deb, dpkg-shlibdeps or file
# (Debian packages dpkg-dev file).
#
#   check_debian_package.sh BUILD_DIR VERSION WITH_DRAVTOOL(0|1) [PYTHON_DIR PYTHON]
set -euo pipefail
build=$1
version=$2
with_dravtool=$3
python_dir=${4:--}
python=${5:--}

for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  if ! command -v "$tool" >/dev/null; then
    echo "debian_package: skipped: $tool is not installed (Debian packages dpkg-dev file)"
    exit 77
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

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
  echo "debian_package: $*" >&2
  exit 1
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  fail "cpack -G DEB failed"
fi
packages=("$scratch"/draveko_"$version"_*.deb)
[ -f "${packages[0]}" ] && [ ${#packages[@]} -eq 1 ] ||
  fail "not one package draveko_${version}_ARCH.deb: $(ls "$scratch")"
deb=${packages[0]}

# The control fields.
[ "$(dpkg-deb -f "$deb" Package)" = draveko ] || fail "the package is not named draveko"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
needed=(libc6 libstdc++6)
[ "$with_dravtool" = 1 ] && needed+=(libcairo2 libxy)
for library in "${needed[@]}"; do
  [[ "$depends" == *"$library"* ]] || fail "Depends ($depends) lacks $library"
done

# The contents: the programs, their manual pages and the example jobs, all
# below /usr.
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
expected=(./usr/bin/draveko ./usr/share/man/man1/draveko.1
          ./usr/share/draveko/examples/film/draveko.mem
          ./usr/share/draveko/examples/film/FILM.npi
          ./usr/share/draveko/examples/diffractometer/draveko.mem
          ./usr/share/draveko/examples/diffractometer/DIFFR.npi)
[ "$with_dravtool" = 1 ] && expected+=(./usr/bin/dravtool ./usr/share/man/man1/dravtool.1)
[ "$python_dir" != - ] && expected+=(./usr/"$python_dir"/draveko/__init__.py)
for path in "${expected[@]}"; do
  grep -qxF -- "$path" <<<"$contents" || fail "the package lacks $path"
done
outside=$(grep -vE '^\./(usr(/.*)?)?$' <<<"$contents" || true)
[ -z "$outside" ] || fail "the package holds files outside /usr: $outside"

[ "$python_dir" != - ] || exit 0
grep -qE "^\./usr/$python_dir/draveko/_draveko\..*\.so$" <<<"$contents" ||
  fail "the package lacks the extension in /usr/$python_dir/draveko"
recommends=$(dpkg-deb -f "$deb" Recommends)
for wanted in "python3 (>= " python3-numpy; do
  [[ "$recommends" == *"$wanted"* ]] || fail "Recommends ($recommends) lacks $wanted"
done
# The module as the package holds it (stripped) imports and runs a job.
dpkg-deb -x "$deb" "$scratch/root"
cp -r "$scratch/root/usr/share/draveko/examples/film" "$scratch/film"
if ! (cd "$scratch" && PYTHONPATH="$scratch/root/usr/$python_dir" python_module -c "
import draveko
assert draveko.__file__.startswith('$scratch/root/'), draveko.__file__
assert draveko.run('film').reflections.size > 0
") >"$scratch/python.log" 2>&1; then
  cat "$scratch/python.log"
  fail "the Python module of the package does not import or run"
fi
