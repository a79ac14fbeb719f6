#!/usr/bin/env bash
# Installs vardex as a user would and builds hosts against the result:
#   1. cmake --install into a scratch prefix: a C host built with pkg-config, one
#      with find_package(vardex), the installed tools with a clean environment,
#      and the Python package (pip, offline) running the README's example;
#   2. the Debian packages: lintian on each (no error, no warning), all four
#      installed with apt-get, hosts built against them and run, the Python
#      example with the installed module and library, then purged.
# Every programmer is a vardex-sim on its own 127.x.y.z address.
# Usage: tests/package/run.sh [BUILD_DIR]   (step 2 needs root or sudo)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
python=/usr/bin/python3
work=$(mktemp -d /tmp/vardex-package.XXXXXX)
sim_pid=""

cleanup() {
    stop_sim
    rm -rf "$work"
}
trap cleanup EXIT
step() { printf '\n== %s\n' "$*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# start_sim SIM_BINARY: a simulator on a free random loopback address -> $sim_addr
start_sim() {
    local attempt
    for attempt in 1 2 3 4 5; do
        sim_addr="127.$((RANDOM % 254 + 1)).$((RANDOM % 254 + 1)).$((RANDOM % 254 + 1))"
        "$1" --listen "$sim_addr" >"$work/sim.out" 2>&1 &
        sim_pid=$!
        for _ in $(seq 50); do
            grep -q 'listening' "$work/sim.out" && return 0
            kill -0 "$sim_pid" 2>/dev/null || break
            sleep 0.1
        done
        stop_sim
    done
    fail "vardex-sim did not start: $(cat "$work/sim.out")"
}
stop_sim() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=""
    fi
}

# run_host HOST SIM_BINARY: the host programs and reads back through a fresh simulator
run_host() {
    start_sim "$2"
    (cd "$work" && "$1" "$sim_addr") || fail "$1 against $sim_addr"
    stop_sim
}

# The README's Python example, taken from the README itself.
readme_python() {
    awk '/^## Python/ { section = 1 } section && /^```python/ { code = 1; next }
         code && /^```/ { exit } code' "$root/README.md"
}

cmake_host() {  # cmake_host BUILD_DIR [cmake args...]: the find_package(vardex) host
    local dir=$1; shift
    cmake -S "$root/tests/package/host" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" >/dev/null
}

# ---- 1. cmake --install into a scratch prefix ------------------------------
prefix=$work/prefix
step "make install PREFIX=$prefix"
make -C "$root" --no-print-directory install BUILD="$build" PREFIX="$prefix" >/dev/null
libdir=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --variable=libdir vardex)
[ -e "$libdir/libvardex.so.1" ] || fail "no libvardex.so.1 in $libdir"
[ "$(readlink "$libdir/libvardex.so")" = libvardex.so.1 ] || fail "libvardex.so does not point at the soname"

# What the build made of the man page and completion must be installed.
for made in "tools/cli/vardex.1:share/man/man1/vardex.1" \
            "tools/cli/vardex.bash-completion:share/bash-completion/completions/vardex"; do
    if [ -e "$build/${made%%:*}" ] && [ ! -e "$prefix/${made#*:}" ]; then
        fail "${made#*:} not installed"
    fi
done

step "C host with pkg-config"
# shellcheck disable=SC2046
cc -Wall -Werror -o "$work/host_pc" "$root/tests/package/host/host.c" \
    $(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs vardex)
run_host "$work/host_pc" "$prefix/bin/vardex-sim"

step "C host with find_package(vardex)"
cmake_host "$work/host_cmake" -DCMAKE_PREFIX_PATH="$prefix"
run_host "$work/host_cmake/host" "$prefix/bin/vardex-sim"

step "installed tools with a clean environment"
start_sim "$prefix/bin/vardex-sim"
(cd "$work" && env -i PATH=/usr/bin:/bin "$prefix/bin/vardex" --ip "$sim_addr" status read) ||
    fail "installed vardex"
stop_sim

step "pip install ./python (offline) and the README's example"
cp -r "$root/python" "$work/python-src"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install -q --no-index --no-build-isolation "$work/python-src"
readme_python >"$work/example.py"
[ -s "$work/example.py" ] || fail "README has no Python example"
(cd "$work" && PATH=$prefix/bin:$PATH VARDEX_LIBRARY=$libdir/libvardex.so.1 "$work/venv/bin/python" example.py) ||
    fail "README's Python example"

# ---- 2. the Debian package ---------------------------------------------------
sudo=""
if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || { echo "skipping the .deb: needs root or sudo"; exit 0; }
    sudo=sudo
fi
packages="libvardex1 libvardex-dev vardex python3-vardex"
debs=()
for package in $packages; do
    deb=$(ls "$build/${package}"_*_*.deb 2>/dev/null | head -n1)
    [ -n "$deb" ] || fail "no $package .deb in $build (make package)"
    debs+=("$deb")
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        fail "the package $package is installed already; remove it first"
    fi
done

step "lintian on each package"
lintian --fail-on error,warning "${debs[@]}" || fail "lintian reports errors or warnings"

step "apt-get install ${debs[*]##*/}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]}" >/dev/null
# shellcheck disable=SC2086
trap '$sudo dpkg --purge $packages >/dev/null 2>&1 || true; cleanup' EXIT
/sbin/ldconfig -p | grep -q 'libvardex.so.1 ' || fail "libvardex.so.1 not in the loader's cache"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[ -e "/usr/lib/$multiarch/libvardex.so.1" ] || fail "libvardex.so.1 is not in /usr/lib/$multiarch"

step "C hosts against the packages"
# shellcheck disable=SC2046
cc -Wall -Werror -o "$work/host_deb" "$root/tests/package/host/host.c" $(pkg-config --cflags --libs vardex)
run_host "$work/host_deb" /usr/bin/vardex-sim
cmake_host "$work/host_deb_cmake"
run_host "$work/host_deb_cmake/host" /usr/bin/vardex-sim

step "Python example with python3-vardex"
# -I: the installed module, not one beside the script or on PYTHONPATH.
(cd "$work" && env -u VARDEX_LIBRARY /usr/bin/python3 -I example.py) || fail "Python on the installed packages"

step "dpkg --purge $packages"
files=$(for package in $packages; do dpkg -L "$package"; done | while read -r f; do [ -f "$f" ] && echo "$f"; done)
# shellcheck disable=SC2086
$sudo dpkg --purge $packages >/dev/null
for package in $packages; do
    ! dpkg-query -W "$package" >/dev/null 2>&1 || fail "dpkg still lists $package"
done
for f in $files; do
    [ ! -e "$f" ] || fail "$f left behind after removal"
done
! /sbin/ldconfig -p | grep -q 'libvardex.so.1 ' || fail "libvardex.so.1 still in the loader's cache"
trap cleanup EXIT
echo "package test passed"
