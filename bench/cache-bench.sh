#!/usr/bin/env bash
# What leaving the page cache alone costs a warm scan: times vellum-scan
# against read_all (the read-only floor of a whole scan) over one tree whose
# files are all cached, and, given OTHER, another vellum-scan (say one built
# without the page-cache work) beside them. The tools take turns, one run
# each per round, so that a machine whose load drifts slows all of them
# alike; each one's median is printed, and its ratio to read_all's.
#
#   bench/cache-bench.sh TREE [OTHER]
#
# Environment: BUILD (default build/release, configured with
# -DVELLUM_BUILD_BENCH=ON), ROUNDS (default 15).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build/release}
rounds=${ROUNDS:-15}
tree=${1:?usage: cache-bench.sh TREE [OTHER]}
other=${2:-}

cmake --build "$build" --target vellum-scan read_all >/dev/null
names=(read_all vellum-scan)
commands=("$build/bench/read_all" "$build/src/cli/vellum-scan")
if [ -n "$other" ]; then
  names+=(other)
  commands+=("$other")
fi

# Warm: every file read once, and each tool run once.
for command in "${commands[@]}"; do "$command" "$tree" >/dev/null 2>&1 || true; done

declare -A times
for ((round = 0; round < rounds; round++)); do
  for index in "${!commands[@]}"; do
    start=$(date +%s%N)
    "${commands[$index]}" "$tree" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times[${names[$index]}]+="$(((end - start) / 1000000)) "
  done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
floor=$(echo "${times[read_all]}" | median)
for name in "${names[@]}"; do
  value=$(echo "${times[$name]}" | median)
  awk -v n="$name" -v v="$value" -v f="$floor" 'BEGIN { printf "%-12s median %6.0f ms   %.3f x read_all\n", n, v, v / f }'
done
