#!/usr/bin/env bash
# Runs every fuzz target of a VARDEX_FUZZ build for SECONDS each, starting from
# the seed corpus in the tree; what a run finds, and the files and logs the
# library writes to its current directory, stay in the build directory.
# Usage: run_fuzzers.sh BUILD_DIR [SECONDS]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="${2:-30}"
work="$build/tests/fuzz/runs"
parallel="${FUZZ_JOBS:-$(nproc)}"

# One target: its verdict goes to $work/NAME/verdict ("ok N runs" or "FAILED").
run_one() {
  local binary="$1" name corpus dict=()
  name="$(basename "$binary" _fuzz)"
  corpus="$work/$name/corpus"
  mkdir -p "$corpus" "$work/$name/artifacts"
  case "$name" in
    reply_frame|sim_frames|session_exchange|frame_reader) dict=("-dict=$here/frames.dict") ;;
  esac
  # -close_fd_mask=1: the code under test may print to stdout; reports go to stderr.
  if (cd "$work/$name" && "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -close_fd_mask=1 \
      -artifact_prefix="$work/$name/artifacts/" "${dict[@]}" "$corpus" "$here/corpus/$name" \
      >"$work/$name/fuzz.log" 2>&1); then
    echo "ok $(grep -o 'Done [0-9]* runs' "$work/$name/fuzz.log" | tail -1)" >"$work/$name/verdict"
  else
    echo "FAILED" >"$work/$name/verdict"
  fi
}

# The targets run side by side, up to one per core, each for SECONDS.
binaries=("$build"/tests/fuzz/*_fuzz)
for binary in "${binaries[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n; done
  run_one "$binary" &
done
wait

failed=()
for binary in "${binaries[@]}"; do
  name="$(basename "$binary" _fuzz)"
  verdict="$(cat "$work/$name/verdict" 2>/dev/null || echo FAILED)"
  printf '%-18s %ss ... %s\n' "$name" "$seconds" "$verdict"
  if [ "$verdict" = FAILED ]; then
    tail -n 40 "$work/$name/fuzz.log"
    ls "$work/$name/artifacts"
    failed+=("$name")
  fi
done
if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzz targets that failed: ${failed[*]} (inputs in $work/NAME/artifacts)"
  exit 1
fi
