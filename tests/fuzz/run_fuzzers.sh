#!/usr/bin/env bash
# Runs every fuzz target of a VARDEX_FUZZ build for SECONDS each, starting from
# the seed corpus in the tree; what a run finds stays in the build directory.
# Usage: run_fuzzers.sh BUILD_DIR [SECONDS]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
seconds="${2:-30}"
work="$build/tests/fuzz/runs"
failed=()
for binary in "$build"/tests/fuzz/*_fuzz; do
  name="$(basename "$binary" _fuzz)"
  corpus="$work/$name/corpus"
  mkdir -p "$corpus" "$work/$name/artifacts"
  dict=()
  [ -f "$here/$name.dict" ] && dict=("-dict=$here/$name.dict")
  [[ "$name" == *frame* ]] && dict=("-dict=$here/frames.dict")
  printf '%-18s %ss ... ' "$name" "$seconds"
  # -close_fd_mask=1: the code under test may print to stdout; reports go to stderr.
  if "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -close_fd_mask=1 \
      -artifact_prefix="$work/$name/artifacts/" "${dict[@]}" "$corpus" "$here/corpus/$name" \
      >"$work/$name/log" 2>&1; then
    grep -o 'Done [0-9]* runs' "$work/$name/log" | tail -1
  else
    echo "FAILED"
    tail -n 40 "$work/$name/log"
    ls "$work/$name/artifacts"
    failed+=("$name")
  fi
done
if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzz targets that failed: ${failed[*]} (inputs in $work/NAME/artifacts)"
  exit 1
fi
