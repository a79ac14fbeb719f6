#!/usr/bin/env bash
# The Debian packages, built from a tree of their own (installed under /usr, the
# library in the multiarch directory, Debian's build flags, no rpath) into
# BUILD_DIR:
#   libvardex1      the shared library (its SONAME, libvardex.so.1)
#   libvardex-dev   the header, the libvardex.so link, pkg-config and CMake files
#   vardex          the tools vardex and vardex-sim, man pages, completion, docs
#   python3-vardex  the Python package
# Each carries the DEP-5 copyright file and the changelog; dependencies come
# from dpkg-shlibdeps. Usage: cmake/debian/build_packages.sh BUILD_DIR [JOBS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(mkdir -p "$1" && cd "$1" && pwd)
jobs=${2:-$(nproc)}
tree=$build/debian/build
stage=$build/debian/stage
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch
version=$(dpkg-parsechangelog -l "$here/changelog" -S Version)
maintainer=$(dpkg-parsechangelog -l "$here/changelog" -S Maintainer)
project_version=$(sed -n 's/^project(vardex VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
if [ "$version" != "$project_version" ]; then
    echo "build_packages.sh: cmake/debian/changelog is at $version, the project at $project_version:" \
         "add a changelog entry" >&2
    exit 1
fi

# ---- the tree, with Debian's flags (all of its hardening) --------------------
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# Given on the command line, they hold also for a tree configured before. CMake
# reads no CPPFLAGS: the fortified functions' define goes with the others.
cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_FLAGS="$CFLAGS $CPPFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" \
    -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" -DCMAKE_SKIP_INSTALL_RPATH=ON \
    -DVARDEX_BUILD_TESTS=OFF -DVARDEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$tree" -j "$jobs" >/dev/null
rm -rf "$stage"
DESTDIR="$stage/all" cmake --install "$tree" >/dev/null
all=$stage/all

# ---- one package's files ------------------------------------------------------
# take PACKAGE PATH...: moves the installed paths (relative to /) into PACKAGE.
take() {
    local package=$1 path; shift
    for path in "$@"; do
        mkdir -p "$stage/$package/$(dirname "$path")"
        mv "$all/$path" "$stage/$package/$path"
    done
}

take libvardex1 "$libdir/libvardex.so.1" "$libdir/libvardex.so.$project_version"
take libvardex-dev usr/include "$libdir/libvardex.so" "$libdir/pkgconfig" "$libdir/cmake"
take vardex usr/bin usr/share/man usr/share/bash-completion usr/share/vardex
# The docs, less the licence: the copyright file holds it.
rm -f "$all/usr/share/doc/vardex/LICENSE"
take vardex usr/share/doc/vardex
mkdir -p "$stage/python3-vardex/usr/lib/python3/dist-packages/vardex"
cp "$root"/python/vardex/*.py "$root"/python/vardex/py.typed "$stage/python3-vardex/usr/lib/python3/dist-packages/vardex/"
left=$(cd "$all" && find . -type f -o -type l)
[ -z "$left" ] || { echo "build_packages.sh: installed but in no package:" $left >&2; exit 1; }

# ---- what every package carries ----------------------------------------------
for package in libvardex1 libvardex-dev vardex python3-vardex; do
    dir=$stage/$package
    mkdir -p "$dir/DEBIAN" "$dir/usr/share/doc/$package"
    cp "$here/copyright" "$dir/usr/share/doc/$package/copyright"
    gzip -9nc "$here/changelog" >"$dir/usr/share/doc/$package/changelog.gz"
    [ ! -d "$dir/usr/share/man" ] || find "$dir/usr/share/man" -type f -exec gzip -9n {} +
    find "$dir" -type d -exec chmod 0755 {} +
    find "$dir" -type f -exec chmod 0644 {} +
done
chmod 0755 "$stage/vardex/usr/bin/"*
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage/libvardex1/$libdir"/libvardex.so.1.*
strip --remove-section=.comment --remove-section=.note "$stage/vardex/usr/bin/"*

# The loader learns of the library through the ldconfig trigger; packages linking
# it depend on this version or later.
echo "activate-noawait ldconfig" >"$stage/libvardex1/DEBIAN/triggers"
echo "libvardex 1 libvardex1 (>= $version)" >"$stage/libvardex1/DEBIAN/shlibs"
# Python's byte code is made on installation and removed before removal.
for script in postinst prerm; do
    install -m 0755 "$here/python3-vardex.$script" "$stage/python3-vardex/DEBIAN/$script"
done

# shlibdeps PACKAGE FILE...: the Depends of the ELF files, from dpkg-shlibdeps.
shlibdeps() {
    local package=$1 work; shift
    work=$(mktemp -d)
    mkdir -p "$work/debian"
    printf 'Source: vardex\n\nPackage: %s\nArchitecture: any\n' "$package" >"$work/debian/control"
    (cd "$work" && dpkg-shlibdeps -O -l"$stage/libvardex1/$libdir" "$@" 2>/dev/null) | sed -n 's/^shlibs:Depends=//p'
    rm -rf "$work"
}

description_common=" vardex drives an SPI flash programmer on TCP port 9002: it erases,
 programs, reads back and verifies the flash, moves files and drives the
 programmer's GPIO pins and control outputs."

# control PACKAGE ARCH SECTION DEPENDS SUMMARY LONG [MULTI-ARCH]
control() {
    local dir=$stage/$1
    {
        echo "Package: $1"
        echo "Source: vardex"
        echo "Version: $version"
        echo "Architecture: $2"
        [ -z "${7:-}" ] || echo "Multi-Arch: $7"
        echo "Maintainer: $maintainer"
        echo "Installed-Size: $(du -sk --exclude=DEBIAN "$dir" | cut -f1)"
        echo "Depends: $4"
        echo "Section: $3"
        echo "Priority: optional"
        echo "Description: $5"
        echo "$description_common"
        echo " ."
        echo "$6"
    } >"$dir/DEBIAN/control"
    (cd "$dir" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
        >"$dir/DEBIAN/md5sums"
    dpkg-deb --root-owner-group -Zxz --build "$dir" "$build/${1}_${version}_${2}.deb" >/dev/null
    echo "$build/${1}_${version}_${2}.deb"
}

control libvardex1 "$arch" libs "$(shlibdeps libvardex1 "$stage/libvardex1/$libdir"/libvardex.so.1.*)" \
    "client library for the network SPI flash programmer" \
    " This package holds the shared library, libvardex.so.1." same
control libvardex-dev "$arch" libdevel "libvardex1 (= $version)" \
    "client library for the network SPI flash programmer - development files" \
    " This package holds the C header vardex.h, the libvardex.so link, and the
 pkg-config and CMake package files that hosts build against." same
control vardex "$arch" electronics "$(shlibdeps vardex "$stage/vardex/usr/bin/"*)" \
    "tools for the network SPI flash programmer" \
    " This package holds the vardex command-line tool, the vardex-sim simulated
 programmer, their manual pages, bash completion, the documentation and a
 Wireshark dissector for the protocol."
control python3-vardex all python "python3:any, libvardex1 (>= $version)" \
    "Python interface to the network SPI flash programmer" \
    " This package holds the Python 3 module vardex, which calls libvardex
 through ctypes."
