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
failed=()
for binary in "$build"/tests/fuzz/*_fuzz; do
  name="$(basename "$binary" _fuzz)"
  corpus="$work/$name/corpus"
  mkdir -p "$corpus" "$work/$name/artifacts"
  dict=()
  case "$name" in
    reply_frame|sim_frames|session_exchange) dict=("-dict=$here/frames.dict") ;;
  esac
  printf '%-18s %ss ... ' "$name" "$seconds"
  # -close_fd_mask=1: the code under test may print to stdout; reports go to stderr.
  if (cd "$work/$name" && "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -close_fd_mask=1 \
      -artifact_prefix="$work/$name/artifacts/" "${dict[@]}" "$corpus" "$here/corpus/$name" \
      >"$work/$name/fuzz.log" 2>&1); then
    grep -o 'Done [0-9]* runs' "$work/$name/fuzz.log" | tail -1
  else
    echo "FAILED"
    tail -n 40 "$work/$name/fuzz.log"
    ls "$work/$name/artifacts"
    failed+=("$name")
  fi
done
if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzz targets that failed: ${failed[*]} (inputs in $work/NAME/artifacts)"
  exit 1
fi
