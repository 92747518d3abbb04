#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole-scan benchmark: times vellum-scan over a few GB of real files,
# once per search path this CPU can run (VELLUM_FORCE_MATCHER_PATH), side
# by side in one hyperfine run, against
#   read_all  a reader of ours that walks the same tree and only reads every
#             file: the floor that no scanner of the same tree can beat;
#   ripgrep   searching the same tree for the same 40 byte patterns;
#   yara      the same 40 patterns as one rule, on as many threads.
# Warm cache: hyperfine's warm-up pass reads the corpus into memory first.
# Cold cache (COLD=1): the page cache is dropped before every run, which
# needs root. It prints each tool's time as a multiple of read_all's, each
# path's speed-up over ripgrep and YARA, and vellum-scan's peak resident
# size (on its default path) beside its budget of workers x 4 MiB + 64 MiB.
#
#   bench/scan-bench.sh [tree|big|all|cold]      (default: tree)
#
# tree: a copy of about 2.5 GB of /usr, certificates planted in a few files.
# big:  four large files (random, text, ELF, mixed) of about 1.5 GB in all.
# cold: the tree corpus from a cold cache, then warm, in rounds: each round
#       runs every tool once, in a shuffled order, the cache dropped before
#       each run (as root; otherwise it says so and the table is not a cold
#       one). Each tool's best and median rounds are printed as multiples of
#       read_all's on as many threads as there are CPUs: read_all at several
#       depths, on io_uring rings 32 and 128 deep (where io_uring is
#       allowed), with a thread reading 64 files ahead and (cold only)
#       dropping every page once read, as the scan does, vellum-scan by
#       default and at -j 8, ripgrep and YARA. OTHER_SCAN names another
#       vellum-scan (an older build) to time beside this one.
# Each corpus is built once under bench/corpus and rebuilt only when missing.
# Environment: BUILD (default build/release), VELLUM_BENCH_CORPUS (the folder
# holding the corpora, default bench/corpus; point it at another work tree's
# to share one copy), CORPUS_MB (size cap of the tree corpus, default 2500),
# RUNS (timed runs per tool, default 5), COLD (1: drop the cache before each
# run), SCAN (the vellum-scan to time, default the build's), ROUNDS (rounds
# of the cold mode, default 3).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build/release}
corpus=${VELLUM_BENCH_CORPUS:-$here/corpus}
cap_mb=${CORPUS_MB:-2500}
runs=${RUNS:-5}
cold=${COLD:-0}
variant=${1:-tree}

die() {
  echo "scan-bench: $*" >&2
  exit 1
}

for tool in hyperfine rg yara jq openssl; do
  command -v "$tool" >/dev/null || die "$tool is missing; run scripts/install-deps.sh bench"
done
[ -f "$build/build.ninja" ] || die "no release build in $build; run make bench"
cmake --build "$build" --parallel 2 --target vellum-scan read_all print_patterns print_search_paths >/dev/null

scan=${SCAN:-$build/src/cli/vellum-scan}
read_all=$build/bench/read_all
workers=$(nproc)
[ "$workers" -ge 2 ] || workers=2

# Puts every built-in certificate into `folder` as DER, as PEM and buried in
# the middle of random bytes.
plant_certificates() {
  local folder=$1 pem name
  mkdir -p "$folder"
  for pem in "$repo"/resources/certificates/*.pem; do
    name=$(basename "$pem" .pem)
    cp "$pem" "$folder/$name.pem"
    openssl x509 -in "$pem" -outform DER -out "$folder/$name.der"
    { head -c 3000000 /dev/urandom; cat "$folder/$name.der"; head -c 2000000 /dev/urandom; } >"$folder/$name-buried.bin"
  done
}

# A copy of /usr folders, whole folders only, up to the size cap.
build_tree() {
  local target=$1 partial=$1.partial total=0 size source
  rm -rf "$partial"
  mkdir -p "$partial"
  for source in /usr/share /usr/include /usr/bin /usr/lib/*; do
    [ -d "$source" ] && [ ! -L "$source" ] || continue
    size=$(du -sm "$source" | cut -f1)
    [ $((total + size)) -le "$cap_mb" ] || continue
    (cd / && cp -a --parents "${source#/}" "$partial")
    total=$((total + size))
  done
  plant_certificates "$partial/planted"
  mv "$partial" "$target"
}

# Writes `megabytes` MB to `file` from the files listed on standard input,
# each taken whole, over and over until the size is reached.
fill_from_files() {
  local file=$1 megabytes=$2
  local -a sources
  mapfile -t sources
  [ ${#sources[@]} -gt 0 ] || die "no source files for $file"
  # cat fails once head has enough and closes the pipe, which ends the loop.
  while cat "${sources[@]}"; do :; done 2>/dev/null | head -c $((megabytes * 1024 * 1024)) >"$file" || true
}

build_big() {
  local target=$1 partial=$1.partial block
  rm -rf "$partial"
  mkdir -p "$partial"
  head -c $((512 * 1024 * 1024)) /dev/urandom >"$partial/random.bin"
  find /usr/share/doc /usr/share/man /usr/include -type f \( -name '*.h' -o -name '*.txt' -o -name '*.html' -o -name copyright \) |
    sort | fill_from_files "$partial/text.txt" 384
  find /usr/lib -type f -name '*.so*' -size +100k | sort | fill_from_files "$partial/elf.bin" 384
  # Mixed: 1 MiB blocks of the other three in turn.
  for block in $(seq 0 85); do
    dd if="$partial/random.bin" bs=1M skip="$block" count=1 status=none
    dd if="$partial/text.txt" bs=1M skip="$block" count=1 status=none
    dd if="$partial/elf.bin" bs=1M skip="$block" count=1 status=none
  done >"$partial/mixed.bin"
  plant_certificates "$partial/planted"
  mv "$partial" "$target"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
patterns=$scratch/patterns.txt
rules=$scratch/rules.yar
results=$scratch/results.json
"$build/bench/print_patterns" >"$patterns"
"$build/bench/print_patterns" --yara >"$rules"
mapfile -t paths < <("$build/bench/print_search_paths")

if [ "$cold" = 1 ]; then
  # Checked once here rather than failing inside hyperfine.
  sync && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || die "COLD=1 needs to write /proc/sys/vm/drop_caches (root)"
  cache_options=(--prepare "sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'")
  cache_name="cold cache"
else
  cache_options=(--warmup 1)
  cache_name="warm cache"
fi

bench_one() {
  local name=$1 folder=$corpus/$1
  [ -d "$folder" ] || {
    echo "Building the $name corpus in $folder (once)..."
    "build_$name" "$folder"
  }
  echo
  echo "== $name corpus, $cache_name: $(du -sh "$folder" | cut -f1), $(find "$folder" -type f | wc -l) files, $workers workers"
  "$read_all" "$folder"
  local path
  local -a scans=()
  for path in "${paths[@]}"; do
    scans+=(--command-name "vellum-scan $path" "env VELLUM_FORCE_MATCHER_PATH=$path $scan $folder")
  done
  hyperfine -N "${cache_options[@]}" --runs "$runs" --export-json "$results" \
    --command-name read_all "$read_all $folder" \
    "${scans[@]}" \
    --command-name ripgrep "rg -a -U --mmap --no-ignore --hidden -c -j $workers -f $patterns $folder" \
    --command-name yara "yara -r -N -p $workers $rules $folder"
  echo
  echo "Time as a multiple of read_all ($name corpus, $cache_name):"
  jq -r '(.results[] | select(.command == "read_all") | .mean) as $floor
         | .results[] | "  \(.command): \(.mean * 1000 | round) ms, \(.mean / $floor * 100 | round / 100)x"' "$results"
  jq -r '(.results | map({(.command): .mean}) | add) as $t
         | .results[] | select(.command | startswith("vellum-scan"))
         | "\(.command) is \($t.ripgrep / .mean * 100 | round / 100)x as fast as ripgrep, \($t.yara / .mean * 100 | round / 100)x as fast as yara"' "$results"
  # %M is the peak resident set in KiB, on the last line of time's output
  # (a line about the exit status may come first: 1 means nothing found).
  local peak budget
  /usr/bin/time -f %M -o "$scratch/peak" "$scan" "$folder" >/dev/null 2>&1 || true
  peak=$(tail -1 "$scratch/peak")
  # The scan's own default: a worker per CPU, at least 4 beside the reader
  # (WorkerCount.h), whose heads take 16 MiB.
  budget=$(((workers > 4 ? workers : 4) * 4 + 16 + 64))
  echo "vellum-scan peak resident size: $((peak / 1024)) MiB (budget $budget MiB)"
}

# The tools of the cold mode, one name and one command line each; fields of
# a command are separated by the unit separator, so that no path is split.
declare -a round_names=() round_commands=()
declare -A cold_only=()
add_tool() {
  local name=$1 IFS=$'\x1f'
  shift
  round_names+=("$name")
  round_commands+=("$*")
}
# A tool that empties the cache, timed only in the cold rounds.
add_cold_tool() {
  add_tool "$@"
  cold_only[$1]=1
}

# Runs every tool once per round, in an order shuffled each round (a run
# can slow the next one: a busy host still taking back the memory that the
# last one's cache was dropped from), from a cold cache when `drop` is 1.
# Prints each one's best and median time as multiples of the first tool's,
# then every round's time, to show how far a busy machine spread them.
run_rounds() {
  local drop=$1 round index start end best name value floor floor_median
  local -a command
  local -A bests=() times=() medians=()
  for ((round = 0; round < ${ROUNDS:-3}; round++)); do
    for index in $(shuf -e "${!round_names[@]}"); do
      name=${round_names[$index]}
      [ "$drop" = 1 ] || [ -z "${cold_only[$name]:-}" ] || continue
      IFS=$'\x1f' read -ra command <<<"${round_commands[$index]}"
      [ "$drop" = 0 ] || { sync && echo 3 >/proc/sys/vm/drop_caches; }
      start=$(date +%s%N)
      "${command[@]}" >/dev/null 2>&1 || true
      end=$(date +%s%N)
      value=$(((end - start) / 1000000))
      best=${bests[$name]:-}
      [ -n "$best" ] && [ "$best" -le "$value" ] || bests[$name]=$value
      times[$name]+=" $value"
    done
  done
  for name in "${!times[@]}"; do
    medians[$name]=$(tr ' ' '\n' <<<"${times[$name]}" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  done
  floor=${bests[${round_names[0]}]}
  floor_median=${medians[${round_names[0]}]}
  printf '  %-34s %6s %8s\n' "" best median
  for name in "${round_names[@]}"; do
    [ -n "${times[$name]:-}" ] || continue
    awk -v n="$name" -v v="${bests[$name]}" -v f="$floor" -v m="${medians[$name]}" -v fm="$floor_median" \
      -v t="${times[$name]}" \
      'BEGIN { printf "  %-34s %6.2f x %6.2f x   (best %d ms, median %d ms; rounds:%s)\n", n, v / f, m / fm, v, m, t }'
  done
}

bench_cold() {
  local folder=$corpus/tree depth drop=0
  [ -d "$folder" ] || {
    echo "Building the tree corpus in $folder (once)..."
    build_tree "$folder"
  }
  add_tool "read_all, $workers threads" "$read_all" -j "$workers" "$folder"
  for depth in 4 8 16 32; do
    [ "$depth" -gt "$workers" ] && add_tool "read_all, $depth threads" "$read_all" -j "$depth" "$folder"
  done
  # The other ways to keep many reads in flight: rings on as many threads
  # as the floor, and its threads with a read-ahead thread in front.
  if "$read_all" -u 1 "$scratch" >/dev/null 2>&1; then
    for depth in 32 128; do
      add_tool "read_all, $workers rings x $depth" "$read_all" -j "$workers" -u "$depth" "$folder"
    done
  else
    echo "io_uring is refused here: no io_uring rows, and vellum-scan reads on its threads alone"
  fi
  add_tool "read_all, $workers thr + ahead 64" "$read_all" -j "$workers" -a 64 "$folder"
  # The floor of a scan that leaves the cache as it found it: every page
  # dropped once read, as vellum-scan drops those it brought in.
  add_cold_tool "read_all, $workers threads, dropping" "$read_all" -d -j "$workers" "$folder"
  for depth in 8 16; do
    [ "$depth" -gt "$workers" ] && add_cold_tool "read_all, $depth threads, dropping" "$read_all" -d -j "$depth" "$folder"
  done
  add_tool "vellum-scan" "$scan" "$folder"
  add_tool "vellum-scan -j8" "$scan" -j8 "$folder"
  [ -z "${OTHER_SCAN:-}" ] || add_tool "other vellum-scan" "$OTHER_SCAN" "$folder"
  add_tool "ripgrep, $workers threads" rg -a -U --mmap --no-ignore --hidden -c -j "$workers" -f "$patterns" "$folder"
  add_tool "yara, $workers threads" yara -r -N -p "$workers" "$rules" "$folder"
  echo "== tree corpus: $(du -sh "$folder" | cut -f1), $(find "$folder" -type f | wc -l) files, $(nproc) CPUs, ${ROUNDS:-3} rounds, best of each"
  if sync && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then
    drop=1
    echo "Cold (the page cache dropped before every run), time as a multiple of the first:"
  else
    echo "Not root: the page cache cannot be dropped, so this table is NOT a cold one."
  fi
  run_rounds "$drop"
  echo "Warm (every file cached), time as a multiple of the first:"
  "$read_all" "$folder" >/dev/null
  run_rounds 0
}

case "$variant" in
  tree | big) bench_one "$variant" ;;
  all) bench_one tree && bench_one big ;;
  cold) bench_cold ;;
  *) die "unknown corpus '$variant' (tree, big, all, cold)" ;;
esac
