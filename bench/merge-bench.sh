#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What --merge costs as a fleet's results grow, on synthetic results made
# once under bench/merge-corpus:
#  - one host whose file holds N, 2N and 4N copies, each in a file of its
#    own (a busy build server): the time should double with the input, not
#    quadruple; merged with --save-to, which builds each root's run;
#  - 1,000 and 10,000 hosts of C copies each: wall time and the largest
#    resident set, printing the table to /dev/null. Memory should grow with
#    the number of hosts (a line each), never with the copies printed.
# Given OTHER, other builds of vellum-scan (say main's) run beside this one
# on the same inputs.
#
#   bench/merge-bench.sh [OTHER...]
#
# Environment: BUILD (default build/release), COPIES_ONE_HOST (N, default
# 50000), COPIES_PER_HOST (C, default 100), HOSTS (default "1000 10000").
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build/release}
one=${COPIES_ONE_HOST:-50000}
per_host=${COPIES_PER_HOST:-100}
host_counts=${HOSTS:-1000 10000}
corpus=$here/merge-corpus
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT

cmake --build "$build" --target vellum-scan >/dev/null
commands=("$build/src/cli/vellum-scan" "$@")

# The results of HOSTS hosts of COPIES copies each, in FOLDER.
make_results() {
  local folder=$1 hosts=$2 copies=$3
  [ -f "$folder.complete" ] && return
  rm -rf -- "$folder"
  mkdir -p "$folder"
  awk -v folder="$folder" -v hosts="$hosts" -v copies="$copies" 'BEGIN {
    for (h = 1; h <= hosts; h++) {
      file = sprintf("%s/host%05d.jsonl", folder, h)
      printf "{\"type\":\"start\",\"root\":\"/\",\"host\":\"vm%05d\",\"started\":\"2026-12-14T00:00:00Z\"}\n", h > file
      for (c = 1; c <= copies; c++) {
        printf "{\"type\":\"found\",\"path\":\"/srv/app%d/lib/security/cacerts-%d.pem\",\"package\":\"app%d\",\"certificate\":\"AAA Certificate Services\",\"encoding\":\"Base64\",\"offset\":%d,\"length\":20,\"sha256\":\"D7:A7:A0:FB:5D:7E:27:31:D7:71:E9:48:4E:BC:DE:F7:1D:5F:0C:3E:0A:29:48:78:2B:C8:3E:E0:EA:69:9E:F4\"}\n", c % 50, c, c % 50, c * 7 > file
      }
      printf "{\"type\":\"summary\",\"root\":\"/\",\"host\":\"vm%05d\",\"version\":\"0.1.0\",\"files\":250000,\"found\":%d,\"unreadable\":0,\"started\":\"2026-12-14T00:00:00Z\",\"duration\":60,\"stopped\":false,\"status\":0}\n", h, copies > file
      close(file)
    }
  }'
  touch "$folder.complete"
}

# The last 40 characters of a command's path, for a column.
short() { local text=$1; [ ${#text} -gt 40 ] && text="…${text: -39}"; printf '%s' "$text"; }

# Runs COMMAND ARGS... with output to /dev/null; prints "seconds max-RSS-KiB".
measure() {
  /usr/bin/time -f '%e %M' -o "$scratch/time" "$@" >/dev/null 2>&1 || true
  cat "$scratch/time"
}

echo "One host, copies doubled twice (--merge --save-to):"
printf '%-10s %-40s %10s %10s\n' copies command seconds ratio
for command in "${commands[@]}"; do
  first=""
  for factor in 1 2 4; do
    copies=$((one * factor))
    make_results "$corpus/one-$copies" 1 "$copies"
    rm -rf -- "$scratch/runs"
    read -r seconds _ < <(measure "$command" --merge "$corpus/one-$copies" --save-to "$scratch/runs")
    [ -z "$first" ] && first=$seconds
    printf '%-10s %-40s %10s %10s\n' "$copies" "$(short "$command")" "$seconds" "$(awk -v a="$seconds" -v b="$first" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
  done
done

echo
echo "A fleet of $per_host copies per host (--merge, the table to /dev/null):"
printf '%-8s %-40s %10s %12s\n' hosts command seconds 'max RSS MiB'
for hosts in $host_counts; do
  make_results "$corpus/fleet-$hosts" "$hosts" "$per_host"
  for command in "${commands[@]}"; do
    read -r seconds kib < <(measure "$command" --merge "$corpus/fleet-$hosts")
    printf '%-8s %-40s %10s %12s\n' "$hosts" "$(short "$command")" "$seconds" "$((kib / 1024))"
  done
done
