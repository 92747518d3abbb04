#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every libFuzzer target in a folder for a bounded time each, starting
# from the committed seeds (copied, so the seed folders stay as committed).
#   scripts/run-fuzzers.sh BUILD_FOLDER SECONDS
set -euo pipefail
bin_dir=$1
seconds=$2
seeds=$(cd "$(dirname "$0")/../tests/fuzz/corpus" && pwd)
work="$bin_dir/work"
status=0
for target in "$bin_dir"/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$work/${name#fuzz_}"
  mkdir -p "$corpus" "$work/artifacts"
  cp -n "$seeds/${name#fuzz_}"/* "$corpus"/ 2>/dev/null || true
  log="$work/$name.log"
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/$name-" "$corpus" >"$log" 2>&1; then
    runs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
    echo "$name: $runs executions in ${seconds}s, no findings"
  else
    echo "$name: FAILED — see $log and $work/artifacts" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit $status
