#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What leaving the page cache alone costs a warm scan: times vellum-scan
# against read_all (the read-only floor of a whole scan) over one tree whose
# files are all cached, and, given OTHER, other builds of vellum-scan (say
# one built without the page-cache work) beside them. The tools take
# turns, one run each per round, so that a machine whose load drifts slows
# all of them alike; each one's median wall-clock and CPU time is printed,
# and its ratio to read_all's.
# Then each tool scans the tree once more from a cold cache, and what it
# left of the tree in the cache is printed: read_all keeps every page it
# read, as any reader does, and vellum-scan should keep none, so that a
# scan cannot push the pages of a server's hot files out. That part needs
# root (to be told of every file's pages); FOOTPRINT=0 leaves it out.
#
#   bench/cache-bench.sh TREE [OTHER...]
#
# Environment: BUILD (default build/release, configured with
# -DVELLUM_BUILD_BENCH=ON), ROUNDS (default 15), FOOTPRINT.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build/release}
rounds=${ROUNDS:-15}
tree=${1:?usage: cache-bench.sh TREE [OTHER...]}
shift

cmake --build "$build" --target vellum-scan read_all >/dev/null
names=(read_all vellum-scan)
commands=("$build/bench/read_all" "$build/src/cli/vellum-scan")
for other in "$@"; do
  names+=("other$((${#names[@]} - 1))")
  commands+=("$other")
  echo "other$((${#names[@]} - 2)): $other"
done

# Warm: every file read once, and each tool run once.
for command in "${commands[@]}"; do "$command" "$tree" >/dev/null 2>&1 || true; done

# Wall-clock time, and CPU time (user + system), which a machine busy with
# other work disturbs less.
declare -A times cpus
scratch=$(mktemp)
trap 'rm -f "$scratch"' EXIT
TIMEFORMAT='%R %U %S'
for ((round = 0; round < rounds; round++)); do
  for index in "${!commands[@]}"; do
    { time "${commands[$index]}" "$tree" >/dev/null 2>&1 || true; } 2>"$scratch"
    read -r real user system <"$scratch"
    times[${names[$index]}]+="$real "
    cpus[${names[$index]}]+="$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') "
  done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
floor=$(echo "${times[read_all]}" | median)
floor_cpu=$(echo "${cpus[read_all]}" | median)
for name in "${names[@]}"; do
  value=$(echo "${times[$name]}" | median)
  cpu=$(echo "${cpus[$name]}" | median)
  awk -v n="$name" -v v="$value" -v f="$floor" -v c="$cpu" -v fc="$floor_cpu" \
    'BEGIN { printf "%-12s wall %6.0f ms  %.3f x read_all   CPU %6.0f ms  %.3f x read_all\n", n, v * 1000, v / f, c * 1000, c / fc }'
done

[ "${FOOTPRINT:-1}" = 1 ] || exit 0
# Drops every page of the tree from the cache; the path reaches Python as
# an argument, never as code.
drop_tree() {
  python3 -c '
import os, sys
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        path = os.path.join(folder, name)
        if os.path.isfile(path) and not os.path.islink(path):
            fd = os.open(path, os.O_RDONLY)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            os.close(fd)
' "$tree"
}
cached_mb() { find "$tree" -type f -exec fincore -b -n -o RES {} + 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s / 1048576 }'; }
echo
echo "Left in the page cache by one scan of the tree ($(du -sm "$tree" | cut -f1) MB), cold:"
for index in "${!commands[@]}"; do
  drop_tree
  before=$(cached_mb)
  "${commands[$index]}" "$tree" >/dev/null 2>&1 || true
  printf '%-12s %6s MB (%s MB before)\n' "${names[$index]}" "$(cached_mb)" "$before"
done
