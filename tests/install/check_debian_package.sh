#!/usr/bin/env bash
# The Debian package as cpack -G DEB makes it, built into a temporary folder
# (nothing is installed on the system): its name and version, the
# dependencies dpkg-shlibdeps found for the programs' shared libraries, and
# its contents (dpkg-deb -c). Skipped (status 77) without dpkg-deb,
# dpkg-shlibdeps or file (Debian packages dpkg-dev file).
#
#   check_debian_package.sh BUILD_DIR VERSION WITH_DRAVTOOL(0|1)
set -euo pipefail
build=$1
version=$2
with_dravtool=$3

for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  if ! command -v "$tool" >/dev/null; then
    echo "debian_package: skipped: $tool is not installed (Debian packages dpkg-dev file)"
    exit 77
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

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
for path in "${expected[@]}"; do
  grep -qxF -- "$path" <<<"$contents" || fail "the package lacks $path"
done
outside=$(grep -vE '^\./(usr(/.*)?)?$' <<<"$contents" || true)
[ -z "$outside" ] || fail "the package holds files outside /usr: $outside"
