#!/usr/bin/env bash
# Cross-built dependencies of the Windows build, all from Debian, in PREFIX:
# - jsoncpp compiled from Debian's source package of the version the Linux build uses;
# - GoogleTest compiled from the sources in /usr/src/googletest;
# - spdlog, fmt, utfcpp and CLI11 used header-only from their -dev packages.
# Usage: prepare-deps.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath -m "$1")"
deps="$build/deps"
prefix="$deps/prefix"
toolchain="$here/mingw-w64-x86_64.cmake"
jobs="${JOBS:-$(nproc)}"
SUDO=$( [ "$(id -u)" = 0 ] || echo sudo )

mkdir -p "$deps" "$prefix/include"

# Header-only dependencies: only their own folders, never all of /usr/include.
for dir in spdlog fmt utf8cpp CLI; do
  [ -d "/usr/include/$dir" ] || { echo "missing /usr/include/$dir" >&2; exit 1; }
  ln -sfn "/usr/include/$dir" "$prefix/include/$dir"
done

# The source package of the libjsoncpp-dev the Linux build uses, at its version.
jsoncpp_source="$(dpkg-query -W -f='${source:Package}' libjsoncpp-dev)"
jsoncpp_version="$(dpkg-query -W -f='${Version}' libjsoncpp-dev)"
stamp="$prefix/.jsoncpp-$jsoncpp_version"
if [ ! -e "$stamp" ]; then
  if ! apt-get source --print-uris "$jsoncpp_source=$jsoncpp_version" >/dev/null 2>&1; then
    # apt-get source needs a deb-src entry; add one mirroring the deb entries.
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        $SUDO tee /etc/apt/sources.list.d/vardex-deb-src.sources >/dev/null
    else
      grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
        $SUDO tee /etc/apt/sources.list.d/vardex-deb-src.list >/dev/null
    fi
    $SUDO apt-get update -qq
  fi
  rm -rf "$deps/jsoncpp-src" && mkdir -p "$deps/jsoncpp-src"
  (cd "$deps/jsoncpp-src" && apt-get source -qq "$jsoncpp_source=$jsoncpp_version" 2>&1 | grep -v '^W: ' || true)
  src="$(find "$deps/jsoncpp-src" -mindepth 1 -maxdepth 1 -type d -name "$jsoncpp_source-*" | head -1)"
  [ -n "$src" ] || { echo "apt-get source $jsoncpp_source=$jsoncpp_version gave no source tree" >&2; exit 1; }
  cmake -S "$src" -B "$deps/jsoncpp-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
    -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
    -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF -DJSONCPP_WITH_CMAKE_PACKAGE=ON >/dev/null
  cmake --build "$deps/jsoncpp-build" -j "$jobs" >/dev/null
  cmake --install "$deps/jsoncpp-build" >/dev/null
  touch "$stamp"
fi

gtest_version="$(dpkg-query -W -f='${Version}' googletest)"
stamp="$prefix/.googletest-$gtest_version"
if [ ! -e "$stamp" ]; then
  cmake -S /usr/src/googletest -B "$deps/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$deps/googletest-build" -j "$jobs" >/dev/null
  cmake --install "$deps/googletest-build" >/dev/null
  touch "$stamp"
fi
echo "Windows dependencies ready in $prefix"
