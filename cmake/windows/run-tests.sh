#!/usr/bin/env bash
# The Windows build's checks, run on Linux:
# 1. Vardex.dll exports exactly the names of src/api/vardex.map and imports only
#    Windows system DLLs (x86_64-w64-mingw32-objdump -p);
# 2. the cross-built GoogleTest suites and the C host under wine (headless);
# 3. vardex.exe under wine against vardex-sim running natively on Linux.
# Usage: run-tests.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
win="$(realpath "$1")"
linux="$(realpath "$2")"
jobs="${JOBS:-$(nproc)}"

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$win/wine"
unset DISPLAY WAYLAND_DISPLAY
# The prefix's server and services are started here, away from our output,
# and stopped at the end: nothing of wine outlives the run.
wineserver -p 60 </dev/null >/dev/null 2>&1 || true
wineboot --init </dev/null >/dev/null 2>&1 || true

work="$(mktemp -d)"
sim_pids=()
# Wine's processes go first (they may still be writing in $work), then the
# simulator and the folder; a failure here must not change the run's result.
cleanup() {
  local status=$?
  set +e
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  [ ${#sim_pids[@]} -gt 0 ] && kill "${sim_pids[@]}" 2>/dev/null
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

echo "== exports and imports of Vardex.dll"
dump="$(x86_64-w64-mingw32-objdump -p "$win/dist/Vardex.dll")"
exported="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)"
documented="$(sed -n '/global:/,/local:/p' "$source_dir/src/api/vardex.map" | grep -oE '[A-Za-z_][A-Za-z0-9_]*' |
  grep -vxE 'global|local' | sort)"
if [ "$exported" != "$documented" ]; then
  echo "Vardex.dll exports differ from src/api/vardex.map:"; diff <(echo "$documented") <(echo "$exported") || true
  exit 1
fi
imports="$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u)"
unexpected="$(grep -vxE 'kernel32\.dll|user32\.dll|ws2_32\.dll|msvcrt\.dll|advapi32\.dll|bcrypt\.dll|api-ms-win-crt-[a-z0-9-]+\.dll|ucrtbase\.dll' <<<"$imports" || true)"
if [ -n "$unexpected" ]; then echo "Vardex.dll imports non-system DLLs: $unexpected"; exit 1; fi
echo "$(wc -l <<<"$exported") exports, all documented; imports: $(echo $imports)"

echo "== version resources, manifests and debug files of dist/"
for binary in Vardex.dll vardex.exe vardex-sim.exe; do
  file="$win/dist/$binary"
  resources="$(x86_64-w64-mingw32-objdump -p "$file" | sed -n '/The .rsrc Resource Directory section/,/^$/p')"
  # Type 0x10 is RT_VERSION, 0x18 RT_MANIFEST.
  grep -q 'Entry: ID: 0x000010' <<<"$resources" || { echo "$binary has no version resource"; exit 1; }
  if [ "$binary" != Vardex.dll ]; then
    grep -q 'Entry: ID: 0x000018' <<<"$resources" || { echo "$binary has no manifest"; exit 1; }
    grep -q '<activeCodePage[^>]*>UTF-8<' "$file" || { echo "$binary's manifest does not set UTF-8"; exit 1; }
  fi
  sections="$(x86_64-w64-mingw32-objdump -h "$file")"
  grep -q '\.gnu_debuglink' <<<"$sections" || { echo "$binary has no debug link"; exit 1; }
  [ -z "$(x86_64-w64-mingw32-nm "$file" 2>/dev/null)" ] || { echo "$binary is not stripped"; exit 1; }
  [ -s "$file.debug" ] || { echo "no $binary.debug"; exit 1; }
  version="$(grep -oE 'VARDEX_VERSION_STRING "[0-9.]+"' "$source_dir/include/vardex.h" | grep -oE '[0-9.]+')"
  strings -el "$file" | grep -qx "$version" || { echo "$binary's version resource does not say $version"; exit 1; }
done
echo "each has its version resource, is stripped and has its debug file"

echo "== GoogleTest suites and the C host under wine"
# Day files of earlier runs would hold lines the cases look for.
rm -rf "$win"/tests/run/*/log
# At most four suites at once: they all go through the one wine server, and
# its tests take seconds, so more at once only crowds the server.
wine_jobs=$(( jobs < 4 ? jobs : 4 ))
(cd "$win" && ctest --output-on-failure -j "$wine_jobs")
# Loading the DLL runs the module's start from DllMain: the day file in the
# host's current directory gets the two start lines, with CR LF line ends.
mkdir -p "$work/host"
(cd "$work/host" && wine "$win/tests/vardex_load_host.exe" "$win/dist/Vardex.dll")
day_file="$(ls "$work"/host/log/vardex_????-??-??.log)"
grep -q $'\[info\] Program Start \.\.\.\r$' "$day_file" ||
  { echo "no start line in $day_file"; exit 1; }
grep -q $'\[info\] vardex.dll compile  Date: ' "$day_file" || { echo "no build line in $day_file"; exit 1; }

# A native vardex-sim on ADDRESS, its output in $work/sim-ADDRESS.log; fails
# when it is not listening within 5 s.
start_sim() {
  local log="$work/sim-$1.log"
  "$linux/tools/sim/vardex-sim" --listen "$1" >"$log" 2>&1 &
  sim_pids+=($!)
  for _ in $(seq 50); do grep -q listening "$log" && return 0; sleep 0.1; done
  echo "vardex-sim on $1 did not start:"; cat "$log"; return 1
}

echo "== Vardex.dll in a C host (LoadLibraryW, GetProcAddress) against 8 native vardex-sim"
# A block of loopback addresses of this run's own: runs of other worktrees
# on the same machine keep theirs.
block="127.$((RANDOM % 200 + 20)).$((RANDOM % 250))"
addresses=()
for i in $(seq 1 8); do start_sim "$block.$i"; addresses+=("$block.$i"); done
mkdir -p "$work/dll-host"
(cd "$work/dll-host" && wine "$win/tests/vardex_dll_host.exe" "$win/dist/Vardex.dll" "${addresses[@]}")

echo "== vardex.exe under wine against a native vardex-sim"
address="$block.9"
start_sim "$address"
head -c 262144 /dev/urandom >"$work/image.bin"  # whole 4 KiB sectors
cd "$work"
wine "$win/dist/vardex.exe" --ip "$address" --no-progress write image.bin --erase --verify
wine "$win/dist/vardex.exe" --ip "$address" --no-progress read back.bin --start 0 --length 262144
cmp image.bin back.bin
# Names outside the system's ANSI code page (1252 under LC_ALL=C.UTF-8): the
# programs' manifest makes their code page UTF-8.
cp image.bin 镜像.bin
cp image.bin 'Preis€.bin'
LC_ALL=C.UTF-8 wine "$win/dist/vardex.exe" --ip "$address" --no-progress write 镜像.bin --erase --verify
LC_ALL=C.UTF-8 wine "$win/dist/vardex.exe" --ip "$address" --no-progress write 'Preis€.bin' --erase --verify
LC_ALL=C.UTF-8 wine "$win/dist/vardex.exe" --ip "$address" --no-progress read 读回.bin --start 0 --length 262144
cmp image.bin 读回.bin
! ls ./*.part 2>/dev/null || { echo "a .part file was left behind"; exit 1; }
wine "$win/dist/vardex.exe" --no-progress demo >demo.log || { cat demo.log; exit 1; }

echo "== vardex.exe run: a job recorded in the SQLite it carries; PostgreSQL refused with its reason"
printf 'name = "win"\n[image]\nfile = "image.bin"\nsha256 = "%s"\n[target]\nstart = 0\n[sites]\naddresses = ["%s"]\n' \
  "$(sha256sum image.bin | cut -d' ' -f1)" "$address" >job.toml
wine "$win/dist/vardex.exe" job check job.toml
wine "$win/dist/vardex.exe" --no-progress run job.toml --lot 1 --records records.sqlite3
wine "$win/dist/vardex.exe" records list --records records.sqlite3 >list.log
grep -q "passed" list.log || { cat list.log; exit 1; }
if wine "$win/dist/vardex.exe" run job.toml --records postgresql://line@db/records 2>pg.log; then
  echo "a postgresql:// record was accepted on Windows"; exit 1
fi
grep -q "not available in this build" pg.log || { cat pg.log; exit 1; }
echo "Windows checks passed"
