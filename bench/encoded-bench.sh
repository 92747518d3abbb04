#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What looking inside encoded copies costs a scan with -z: the vellum-scan
# built just before encoded copies were searched ("before") against this
# build ("after"), alternately in one run, on two trees:
#   runs   long base64 and hex runs that are not copies: JavaScript bundles
#          with fonts and images as data URIs, .min.js files on one line,
#          source maps, PEM bundles (the system's own, many times), xxd -p
#          dumps and C arrays of random bytes, base64 of random bytes;
#   usr    a copy of /usr, up to USR_MB, files in path order.
# Both are read once first (warm cache). The table gives each one's median
# wall and CPU seconds and after / before (goal on usr: at most 1.15x).
#
#   bench/encoded-bench.sh
#
# Environment: BUILD (default build/release), BEFORE (a vellum-scan to
# compare with; by default the newest commit without
# src/archive/EncodedCopies.cpp is built in a scratch worktree), RUNS_MB
# (default 400), USR_MB (default 3000), ROUNDS (default 5).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build/release}
runs_mb=${RUNS_MB:-400}
usr_mb=${USR_MB:-3000}
rounds=${ROUNDS:-5}

die() {
  echo "encoded-bench: $*" >&2
  exit 1
}

for tool in xxd base64 head git cmake; do
  command -v "$tool" >/dev/null || die "$tool is missing"
done
[ -f "$build/build.ninja" ] || die "no release build in $build; run make bench"
cmake --build "$build" --parallel 2 --target vellum-scan >/dev/null
after=$build/src/cli/vellum-scan

scratch=$(mktemp -d /var/tmp/vellum-encoded-bench-XXXXXX)
cleanup() {
  if [ -d "$scratch/before-source" ]; then git -C "$repo" worktree remove --force "$scratch/before-source" || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

before=${BEFORE:-}
if [ -z "$before" ]; then
  # The newest commit without the encoded search: everything else as now.
  without=
  while read -r commit; do
    if ! git -C "$repo" cat-file -e "$commit:src/archive/EncodedCopies.cpp" 2>/dev/null; then
      without=$commit
      break
    fi
  done < <(git -C "$repo" rev-list HEAD)
  [ -n "$without" ] || die "every commit has src/archive/EncodedCopies.cpp; give BEFORE"
  echo "Building before: $(git -C "$repo" log -1 --format='%h %s' "$without" | cut -c1-70)"
  git -C "$repo" worktree add --detach "$scratch/before-source" "$without" >/dev/null 2>&1
  cmake -S "$scratch/before-source" -B "$scratch/before-build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$scratch/before-build" --parallel 4 --target vellum-scan >/dev/null
  before=$scratch/before-build/src/cli/vellum-scan
fi

# The tree of runs, each kind about a sixth of RUNS_MB.
runs=$scratch/runs
mkdir -p "$runs/js" "$runs/maps" "$runs/pem" "$runs/hex" "$runs/b64"
piece=$((runs_mb * 1024 * 1024 / 6))
count=$((piece / (2 * 1024 * 1024) + 1))
bundle=/etc/ssl/certs/ca-certificates.crt
[ -f "$bundle" ] || die "no $bundle to copy"
for ((index = 0; index < count; index++)); do
  # A bundle: code around fonts and images as base64 data URIs.
  {
    for ((part = 0; part < 8; part++)); do
      printf 'var a%d=function(e){return e+1};\n' "$part"
      printf '.f%d{src:url(data:font/woff2;base64,' "$part"
      head -c 196608 /dev/urandom | base64 -w0
      printf ')}\n'
    done
  } >"$runs/js/bundle$index.js"
  # A minified file on one line, and its source map.
  { for ((part = 0; part < 20000; part++)); do printf 'function f%d(a,b){return a*b+%d}' "$part" "$part"; done; } \
    >"$runs/js/app$index.min.js"
  {
    printf '{"version":3,"sources":["app.ts"],"mappings":"'
    for ((part = 0; part < 40000; part++)); do printf 'AAAA,SAAS,CAAC,GAAGA,EAAE;'; done
    printf '"}\n'
  } >"$runs/maps/app$index.js.map"
  # PEM bundles.
  for ((copy = 0; copy < 8; copy++)); do cat "$bundle"; done >"$runs/pem/bundle$index.pem"
  # Hex of random bytes: xxd -p and a C array; base64 of random bytes.
  head -c 700000 /dev/urandom >"$scratch/random"
  xxd -p "$scratch/random" >"$runs/hex/dump$index.hex"
  (cd "$scratch" && xxd -i random) >"$runs/hex/array$index.h"
  head -c 1500000 /dev/urandom | base64 >"$runs/b64/blob$index.b64"
done
rm -f "$scratch/random"

# A copy of /usr up to the size cap, files in path order.
usr=$scratch/usr
mkdir -p "$usr"
(cd /usr && find . -type f -readable -printf '%s %P\0' 2>/dev/null | sort -z -k2 |
  awk -v cap=$((usr_mb * 1024 * 1024)) 'BEGIN { RS = "\0"; ORS = "\0" }
    { size = $1; sub(/^[0-9]+ /, ""); if (total + size <= cap) { total += size; print } }') >"$scratch/usr-files"
tar -C /usr --null -T "$scratch/usr-files" -cf - 2>/dev/null | tar -C "$usr" -xf -

# Nothing found (1) is an answer; so is 2 for archives not fully searched.
scan_tree() {
  local scan=$1 status=0
  shift
  "$scan" -q -z "$@" 2>"$scratch/scan-errors" || status=$?
  [ "$status" -le 1 ] || { [ "$status" = 2 ] && grep -q 'not fully searched' "$scratch/scan-errors"; } || {
    cat "$scratch/scan-errors" >&2
    return "$status"
  }
}

source "$(dirname "$0")/timing.sh"

echo "runs: $(du -sh "$runs" | cut -f1), $(find "$runs" -type f | wc -l) files; usr: $(du -sh "$usr" | cut -f1)," \
  "$(find "$usr" -type f | wc -l) files; $(nproc) CPUs; $rounds rounds"
find "$runs" "$usr" -type f -exec cat {} + >/dev/null
for ((round = 0; round < rounds; round++)); do
  for tree in runs usr; do
    timed "$tree before" scan_tree "$before" -- "$scratch/$tree"
    timed "$tree after" scan_tree "$after" -- "$scratch/$tree"
  done
done

echo
printf '%-6s %10s %10s %10s %10s %8s %8s\n' "" "before s" "after s" "CPU bef." "CPU aft." "wall x" "CPU x"
for tree in runs usr; do
  wb=$(echo "${wall[$tree before]}" | median)
  wa=$(echo "${wall[$tree after]}" | median)
  cb=$(echo "${cpu[$tree before]}" | median)
  ca=$(echo "${cpu[$tree after]}" | median)
  awk -v n="$tree" -v wb="$wb" -v wa="$wa" -v cb="$cb" -v ca="$ca" \
    'BEGIN { printf "%-6s %10.2f %10.2f %10.2f %10.2f %7.3fx %7.3fx\n", n, wb, wa, cb, ca, wa / wb, ca / cb }'
done
echo "(goal: usr wall at most 1.15x)"
