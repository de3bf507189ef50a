#!/usr/bin/env bash
# A newcomer's first command on Debian: installs the Debian packages the
# build needs when some are missing (apt-get, as root through sudo, only
# then, naming them), builds draveko, dravtool and the Python module (an
# optimised release build with debug information, RelWithDebInfo, in
# build/) and runs the bundled film example job.
#
#   tools/setup.sh
#
# The tests need packages of their own (GoogleTest, ...): tools/check.sh
# installs them the same way when it first runs.
set -euo pipefail
usage="usage: $0   (install what is missing, build draveko and dravtool in build/, run the film example)"
case "${1:-}" in
  "") ;;
  -h | --help)
    echo "$usage"
    exit 0
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source tools/packages.sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

echo "== Debian packages"
install_missing_packages setup "${build_packages[@]}"
echo "all there: ${build_packages[*]}"

echo "== Build (release with debug information, in build/)"
mkdir -p build
log=build/setup-build.log
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build build --target programs -j"$jobs"; } >"$log" 2>&1; then
  cat "$log"
  echo "setup: the build failed (the output above is in $log)" >&2
  exit 1
fi
echo "built build/draveko"
if [ -x build/dravtool ]; then
  echo "built build/dravtool"
else
  echo "setup: dravtool was not built: xylib or cairo was not found (see $log)" >&2
fi
if ls build/python/draveko/_draveko*.so >/dev/null 2>&1; then
  echo "built the Python module in build/python/draveko"
else
  echo "setup: the Python module was not built (see $log: 'Python module draveko not built')" >&2
fi

echo "== The film example"
tools/run-example.sh film

echo "== Done"
cat <<TEXT
The programs are $root/build/draveko and $root/build/dravtool.
To start them by name, put their folder on PATH (for good in ~/.bashrc):
    export PATH="$root/build:\$PATH"
or install them with their manual pages and the example jobs:
    cmake --install build --prefix ~/.local    (programs in ~/.local/bin)
    sudo cmake --install build                 (into /usr/local)
The Python module (import draveko): put its folder on PYTHONPATH
    export PYTHONPATH="$root/build/python"
The tests: tools/check.sh
TEXT
