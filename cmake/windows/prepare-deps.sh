#!/usr/bin/env bash
# Cross-built dependencies of the Windows build, all from Debian, in PREFIX:
# - jsoncpp compiled from Debian's source package of the version the Linux build uses;
# - GoogleTest compiled from the sources in /usr/src/googletest;
# - SQLite: the amalgamation (sqlite3.c) made from Debian's source package of the
#   libsqlite3-dev the Linux build uses (its make step needs tclsh); CMake compiles it;
# - spdlog, fmt, utfcpp, CLI11 and toml++ used header-only from their -dev packages.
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
for dir in spdlog fmt utf8cpp CLI toml++; do
  [ -d "/usr/include/$dir" ] || { echo "missing /usr/include/$dir" >&2; exit 1; }
  ln -sfn "/usr/include/$dir" "$prefix/include/$dir"
done

# apt-get source needs a deb-src entry; add one mirroring the deb entries.
ensure_deb_src() {
  apt-get source --print-uris "$1" >/dev/null 2>&1 && return
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $SUDO tee /etc/apt/sources.list.d/vardex-deb-src.sources >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $SUDO tee /etc/apt/sources.list.d/vardex-deb-src.list >/dev/null
  fi
  $SUDO apt-get update -qq
}

# The source tree of Debian's source package $1 at version $2, unpacked under $3.
source_tree() {
  rm -rf "$3" && mkdir -p "$3"
  (cd "$3" && apt-get source -qq "$1=$2" 2>&1 | grep -v '^W: ' >&2 || true)
  local tree
  tree="$(find "$3" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -1)"
  [ -n "$tree" ] || { echo "apt-get source $1=$2 gave no source tree" >&2; exit 1; }
  echo "$tree"
}

# The source package of the libjsoncpp-dev the Linux build uses, at its version.
jsoncpp_source="$(dpkg-query -W -f='${source:Package}' libjsoncpp-dev)"
jsoncpp_version="$(dpkg-query -W -f='${Version}' libjsoncpp-dev)"
stamp="$prefix/.jsoncpp-$jsoncpp_version"
if [ ! -e "$stamp" ]; then
  ensure_deb_src "$jsoncpp_source=$jsoncpp_version"
  src="$(source_tree "$jsoncpp_source" "$jsoncpp_version" "$deps/jsoncpp-src")"
  cmake -S "$src" -B "$deps/jsoncpp-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
    -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
    -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF -DJSONCPP_WITH_CMAKE_PACKAGE=ON >/dev/null
  cmake --build "$deps/jsoncpp-build" -j "$jobs" >/dev/null
  cmake --install "$deps/jsoncpp-build" >/dev/null
  touch "$stamp"
fi

# SQLite's amalgamation from the source package of the libsqlite3-dev the Linux build uses.
sqlite_source="$(dpkg-query -W -f='${source:Package}' libsqlite3-dev)"
sqlite_version="$(dpkg-query -W -f='${Version}' libsqlite3-dev)"
stamp="$prefix/.sqlite-$sqlite_version"
if [ ! -e "$stamp" ]; then
  ensure_deb_src "$sqlite_source=$sqlite_version"
  src="$(source_tree "$sqlite_source" "$sqlite_version" "$deps/sqlite-src")"
  rm -rf "$deps/sqlite-build" && mkdir -p "$deps/sqlite-build" "$prefix/sqlite"
  (cd "$deps/sqlite-build" && "$src/configure" --disable-tcl >/dev/null && make -j "$jobs" sqlite3.c >/dev/null)
  cp "$deps/sqlite-build/sqlite3.c" "$deps/sqlite-build/sqlite3.h" "$prefix/sqlite/"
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
