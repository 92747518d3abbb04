#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What searching inside archives costs against the plain decompressors, on
# real packages: a tree of Debian packages (the .deb files of the apt cache,
# up to DEB_MB) and of jars built here from slices of the system's shared
# libraries, then, round by round in one run:
#   scan -j1    vellum-scan -z -q -j1 over the tree;
#   scan -jN    the same on one thread per CPU;
#   unpack      the single-threaded decompressors alone on the same bytes:
#               each package's control.tar.* and data.tar.* members, taken
#               out with ar, through xz, zstd or zcat, and each jar through
#               unzip -p, all to /dev/null, summed.
# Each is timed by wall clock and CPU time (user + system); the table gives
# the medians, scan -j1 / unpack, and scan -jN's speed-up per core. Then a
# tree without any archive (a copy of /usr/include and of shared libraries)
# is scanned with -z and without, alternately, for the ratio of the two
# (goal: at most 1.03). Warm cache: every file is read once first.
#
#   bench/archive-bench.sh
#
# Environment: BUILD (default build/release), DEBS (the folder of .deb
# files, default /var/cache/apt/archives; when it holds none, a handful are
# fetched with apt-get download), DEB_MB (default 300), JARS (default 24),
# ROUNDS (default 3), PLAIN_MB (the shared libraries in the tree without
# archives, default 400), PLAIN_ROUNDS (default 7), SCAN (the vellum-scan
# to time, default the build's).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build/release}
debs=${DEBS:-/var/cache/apt/archives}
deb_mb=${DEB_MB:-300}
jars=${JARS:-24}
rounds=${ROUNDS:-3}
plain_mb=${PLAIN_MB:-400}
plain_rounds=${PLAIN_ROUNDS:-7}

die() {
  echo "archive-bench: $*" >&2
  exit 1
}

for tool in ar xz zstd zcat unzip zip split; do
  command -v "$tool" >/dev/null || die "$tool is missing"
done
[ -f "$build/build.ninja" ] || die "no release build in $build; run make bench"
cmake --build "$build" --parallel 2 --target vellum-scan >/dev/null
scan=${SCAN:-$build/src/cli/vellum-scan}
cores=$(nproc)

# On the disk rather than in memory, as a server's files are.
scratch=$(mktemp -d /var/tmp/vellum-archive-bench-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
plain=$scratch/plain
mkdir -p "$tree/debs" "$tree/jars" "$plain"

# Packages, whole, in name order up to the size cap; hard links where the
# cache is on the same file system.
total=0
while IFS= read -r -d '' deb; do
  size=$(stat -c %s -- "$deb")
  [ $((total + size)) -le $((deb_mb * 1024 * 1024)) ] || continue
  cp -l -- "$deb" "$tree/debs/" 2>/dev/null || cp -- "$deb" "$tree/debs/"
  total=$((total + size))
done < <(find "$debs" -maxdepth 1 -type f -name '*.deb' -print0 2>/dev/null | sort -z)
if [ "$total" = 0 ]; then
  echo "No packages in $debs: fetching a few with apt-get download"
  (cd "$tree/debs" && apt-get download -q coreutils bash perl-modules-5.36 python3.11-minimal \
    libpython3.11-stdlib libstdc++6 openssl libssl3 git-man vim-runtime >/dev/null)
fi

# Jars of class-like data: each a folder of 4 to 12 KiB pieces of shared
# libraries (compiled code compresses as class files do), zipped.
sources=$scratch/sources.bin
: >"$sources"
while IFS= read -r -d '' library && [ "$(stat -c %s -- "$sources")" -lt $((jars * 3 * 1024 * 1024)) ]; do
  cat -- "$library" >>"$sources"
done < <(find /usr/lib -type f -name '*.so*' -size +200k -print0 | sort -z)
for ((jar = 0; jar < jars; jar++)); do
  classes=$scratch/classes/$jar
  mkdir -p "$classes/META-INF" "$classes/org/example/lib$jar"
  printf 'Manifest-Version: 1.0\nCreated-By: archive-bench\n' >"$classes/META-INF/MANIFEST.MF"
  dd if="$sources" bs=1M skip=$((jar * 3)) count=3 status=none |
    split -b $((4096 + (jar % 3) * 4096)) -a 4 --additional-suffix=.class - "$classes/org/example/lib$jar/Class"
  (cd "$classes" && zip -q -r -X "$tree/jars/lib$jar.jar" META-INF org)
done
rm -rf "$scratch/classes" "$sources"

# A tree without any archive.
cp -a /usr/include "$plain/include"
mkdir -p "$plain/lib"
total=0
while IFS= read -r -d '' library; do
  size=$(stat -c %s -- "$library")
  [ $((total + size)) -le $((plain_mb * 1024 * 1024)) ] || break
  cp -- "$library" "$plain/lib/"
  total=$((total + size))
done < <(find /usr/lib -type f -name '*.so*' -print0 | sort -z)

mapfile -d '' packages < <(find "$tree/debs" -type f -name '*.deb' -print0 | sort -z)
mapfile -d '' archives < <(find "$tree/jars" -type f -name '*.jar' -print0 | sort -z)
[ ${#packages[@]} -gt 0 ] || die "no packages to scan"

# The decompressors alone: every compressed member of every package, and
# every jar, one after the other.
unpack() {
  local deb member jar
  for deb in "${packages[@]}"; do
    while IFS= read -r member; do
      case "$member" in
        control.tar.xz | data.tar.xz) ar p -- "$deb" "$member" | xz -dc >/dev/null ;;
        control.tar.zst | data.tar.zst) ar p -- "$deb" "$member" | zstd -dcq >/dev/null ;;
        control.tar.gz | data.tar.gz) ar p -- "$deb" "$member" | zcat >/dev/null ;;
        control.tar | data.tar) ar p -- "$deb" "$member" >/dev/null ;;
      esac
    done < <(ar t -- "$deb")
  done
  for jar in "${archives[@]}"; do unzip -p -- "$jar" >/dev/null; done
}

# Nothing found (status 1) is an answer, not a failure; nor is status 2 for
# archives that reach a limit of the unpacking (see ArchiveLimits.h), which
# the scan names on standard error.
scan_tree() {
  local status=0
  "$scan" -q "$@" 2>"$scratch/scan-errors" || status=$?
  [ "$status" -le 1 ] || { [ "$status" = 2 ] && grep -q 'not fully searched' "$scratch/scan-errors"; } || {
    cat "$scratch/scan-errors" >&2
    return "$status"
  }
}

source "$(dirname "$0")/timing.sh"

echo "Tree: ${#packages[@]} packages and ${#archives[@]} jars, $(du -sh "$tree" | cut -f1); $cores CPUs; $rounds rounds"
scan_tree -z -- "$tree"
grep -o '[0-9]* archives* w[a-z]* not fully searched' "$scratch/scan-errors" || true
find "$tree" "$plain" -type f -exec cat {} + >/dev/null
for ((round = 0; round < rounds; round++)); do
  timed "scan -j1" scan_tree -z -j1 -- "$tree"
  timed "scan -j$cores" scan_tree -z -- "$tree"
  timed unpack unpack
done

megabytes=$(du -sm "$tree" | cut -f1)
floor=$(echo "${wall[unpack]}" | median)
floor_cpu=$(echo "${cpu[unpack]}" | median)
single=$(echo "${wall[scan -j1]}" | median)
echo
printf '%-10s %9s %9s %10s %13s %12s\n' "" "wall s" "CPU s" "MB/s in" "wall/unpack" "CPU/unpack"
for name in "scan -j1" "scan -j$cores" unpack; do
  w=$(echo "${wall[$name]}" | median)
  c=$(echo "${cpu[$name]}" | median)
  awk -v n="$name" -v w="$w" -v c="$c" -v f="$floor" -v fc="$floor_cpu" -v mb="$megabytes" \
    'BEGIN { printf "%-10s %9.2f %9.2f %10.1f %12.2fx %11.2fx\n", n, w, c, mb / w, w / f, c / fc }'
done
parallel=$(echo "${wall[scan -j$cores]}" | median)
awk -v s="$single" -v p="$parallel" -v n="$cores" \
  'BEGIN { printf "scan -j%d: %.2fx the speed of -j1, %.2f of a core each\n", n, s / p, s / p / n }'

echo
echo "Tree without archives: $(du -sh "$plain" | cut -f1), $(find "$plain" -type f | wc -l) files; $plain_rounds rounds"
for ((round = 0; round < plain_rounds; round++)); do
  timed plain scan_tree -- "$plain"
  timed "plain -z" scan_tree -z -- "$plain"
done
without=$(echo "${wall[plain]}" | median)
with=$(echo "${wall[plain -z]}" | median)
awk -v a="$without" -v b="$with" 'BEGIN { printf "without -z %.3f s, with -z %.3f s: %.3fx (goal: at most 1.03x)\n", a, b, b / a }'
