# The Debian packages the scripts need, and a function that installs the
# missing ones. Sourced by tools/setup.sh, tools/check.sh and .ci/run.

# Building draveko and dravtool (dravtool batch runs jobs through GNU
# parallel; the decomposition's least squares use Eigen, header-only), and
# the Python module (pybind11, the headers of Debian's Python and numpy).
build_packages=(cmake g++ make pkg-config libxy-dev libcairo2-dev parallel libcli11-dev
                nlohmann-json3-dev libeigen3-dev pybind11-dev python3-dev python3-numpy)
# The tests and the benchmarks; the Debian package test needs
# dpkg-shlibdeps (dpkg-dev) and file, the report's test a headless browser,
# test_slurm a one-node Slurm of its own (slurm-wlm, munge), the Python
# module's tests pytest, and its README example pandas and matplotlib.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev dpkg-dev file chromium
               slurm-wlm munge python3-pytest python3-pandas python3-matplotlib)
# The fuzz run: clang with libFuzzer and the sanitizer runtimes.
fuzz_packages=(clang libclang-rt-dev)

# install_missing_packages WHO PACKAGE...
# Installs with apt-get those PACKAGEs that are not installed yet, as root:
# through sudo when the user is not root, and only when one is missing; says
# which first. WHO starts every message. Returns 1 when they cannot be
# installed; on a system without dpkg it installs nothing and names them.
install_missing_packages() {
  local who=$1
  shift
  if ! command -v dpkg-query >/dev/null; then
    echo "$who: not a Debian system; make sure these (or your system's equivalents) are installed: $*"
    return 0
  fi
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q ' installed$' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "$who: missing Debian packages: ${missing[*]}" >&2
      echo "$who: install them as root (su -c 'apt-get install ${missing[*]}') and start again" >&2
      return 1
    fi
    as_root=(sudo)
  fi
  echo "$who: installing the missing Debian packages: ${missing[*]}${as_root:+ (as root, through sudo)}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q ||
    echo "$who: apt-get update failed; trying the install with the package lists as they are" >&2
  if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"; then
    echo "$who: apt-get install ${missing[*]} failed" >&2
    return 1
  fi
}
