# SPDX-License-Identifier: MIT
# Timing shared by the benchmark scripts, sourced once they have set
# `scratch` (their scratch folder) and defined `die`.
#   timed NAME COMMAND...   runs COMMAND (a shell function or a program) and
#                           appends its wall and CPU seconds, children
#                           included, to ${wall[NAME]} and ${cpu[NAME]}
#   echo "${wall[NAME]}" | median

declare -A wall cpu
timed() {
  local name=$1 status=0 real user system
  shift
  local TIMEFORMAT='%R %U %S'
  { time "$@" >/dev/null 2>"$scratch/stderr" || status=$?; } 2>"$scratch/time"
  [ "$status" = 0 ] || die "$name failed with status $status: $(head -c 400 "$scratch/stderr")"
  read -r real user system <"$scratch/time"
  wall[$name]+="$real "
  cpu[$name]+="$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') "
}
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
