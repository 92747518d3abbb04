#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the fleet playbook (the vellum_scan role) against this machine over
# the local connection, with an inventory whose group_vars and host_vars
# decide what each host scans: two hosts that share the machine (localhost,
# and "twin", whose host_vars give it a root of its own), "slow", whose
# root is an endless stream and whose time-out is one second, and one the
# controller cannot reach (a closed port on the loopback address). Checks
# a dry run (--check) first, which must say what each host would scan and
# write nothing; then the run: each host named by its inventory name with
# its status kept, the gather changing nothing, no temporary folder left
# behind, the merge run once on the controller and what it makes of the
# results; then --limit, which scans the hosts named only.
#   contrib/ansible/test-playbook.sh path/to/vellum-scan
set -euo pipefail

binary=$(realpath "${1:?usage: test-playbook.sh VELLUM_SCAN}")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
writer=
cleanup() {
  [ -z "$writer" ] || kill "$writer" 2>/dev/null || true
  rm -rf -- "$scratch"
}
trap cleanup EXIT
fail() { echo "test-playbook: $*"; exit 1; }

mkdir -p "$scratch/tree/etc" "$scratch/tree/skip" "$scratch/inventory/group_vars" "$scratch/inventory/host_vars"
cp "$here"/../../resources/certificates/2-*.pem "$scratch/tree/etc/ca.pem"
cp "$here"/../../resources/certificates/2-*.pem "$scratch/tree/skip/ca.pem"
# A stream that never ends: only the time-out stops its scan.
mkfifo "$scratch/endless"
yes > "$scratch/endless" &
writer=$!

cat > "$scratch/inventory/hosts" <<HOSTS
[fleet]
localhost ansible_connection=local
twin ansible_host=127.0.0.1 ansible_connection=local
slow ansible_host=127.0.0.1 ansible_connection=local

[away]
gone ansible_host=127.0.0.1 ansible_port=1 ansible_connection=ssh ansible_ssh_common_args='-o ConnectTimeout=5 -o StrictHostKeyChecking=no'
HOSTS
cat > "$scratch/inventory/group_vars/all.yml" <<VARS
vellum_scan_binary: $binary
vellum_scan_become: false
vellum_scan_poll: 1
vellum_results_root: $scratch/results
VARS
cat > "$scratch/inventory/group_vars/fleet.yml" <<VARS
vellum_scan_roots: ["$scratch/tree"]
vellum_scan_excludes: ["$scratch/tree/skip"]
VARS
cat > "$scratch/inventory/host_vars/twin.yml" <<VARS
vellum_scan_roots: ["$scratch/tree/etc"]
VARS
cat > "$scratch/inventory/host_vars/slow.yml" <<VARS
vellum_scan_roots: ["$scratch/endless"]
vellum_scan_timeout: 1
VARS

temporaries() { find "${TMPDIR:-/tmp}" -maxdepth 1 -name 'ansible.*vellum' | wc -l; }
before=$(temporaries)
# The unreachable host makes ansible-playbook exit 4; the results say the rest.
play() {
  local log=$1
  shift
  ANSIBLE_NOCOLOR=1 ANSIBLE_LOCALHOST_WARNING=false ANSIBLE_PYTHON_INTERPRETER=auto_silent ANSIBLE_HOST_KEY_CHECKING=False \
    ansible-playbook -i "$scratch/inventory/hosts" "$here/vellum-scan.yml" "$@" > "$log" ||
    { status=$?; [ "$status" -eq 4 ] || { cat "$log"; fail "ansible-playbook $* exited with $status"; }; }
}

# A dry run: what each host would scan, by its own variables, and nothing written.
play "$scratch/check.log" --check
grep -q "would scan $scratch/tree with vellum-scan --nice --json-lines --local --exclude=$scratch/tree/skip -- $scratch/tree," \
  "$scratch/check.log" || { cat "$scratch/check.log"; fail "the dry run does not say what localhost would scan"; }
grep -q "would scan $scratch/tree/etc with .* -- $scratch/tree/etc," "$scratch/check.log" || fail "twin's host_vars do not decide its roots"
grep -q "would scan $scratch/endless with .*, stopped after 1 s" "$scratch/check.log" || fail "slow's time-out is not its own"
[ ! -e "$scratch/results" ] || fail "the dry run wrote results"

play "$scratch/ansible.log"
[ "$(ls "$scratch/results" | wc -l)" -eq 1 ] || fail "not one results folder per run under vellum_results_root"
results="$scratch/results/$(ls "$scratch/results")"
for name in localhost twin slow; do
  for kind in jsonl status stderr; do
    [ -f "$results/$name.$kind" ] || { cat "$scratch/ansible.log"; fail "no $kind fetched from $name"; }
  done
  grep -Eq "^$name +: ok=[0-9]+ +changed=0 +unreachable=0 +failed=0" "$scratch/ansible.log" ||
    { grep -A8 "PLAY RECAP" "$scratch/ansible.log"; fail "$name's run reports a change or a failure"; }
done
for name in localhost twin; do
  [ "$(cat "$results/$name.status")" = 0 ] || fail "$name's exit status is $(cat "$results/$name.status"), not 0"
done
[ "$(cat "$results/slow.status")" = 143 ] || fail "slow's exit status is $(cat "$results/slow.status"), not 143 (SIGTERM at the time-out)"
[ "$(cat "$results/gone.status" 2>/dev/null)" = unreachable ] || { cat "$scratch/ansible.log"; fail "the unreachable host is not recorded as such"; }
[ "$(temporaries)" -eq "$before" ] || fail "a temporary folder was left behind"
[ "$(grep -c '^TASK \[vellum_scan : Merge the results on the controller\]' "$scratch/ansible.log")" -eq 1 ] &&
  [ "$(grep -Ec '^(ok|changed|failed): \[' <(sed -n '/Merge the results on the controller/,/^TASK \[vellum_scan : Show/p' "$scratch/ansible.log"))" -eq 1 ] ||
  { cat "$scratch/ansible.log"; fail "the merge did not run exactly once"; }

status=0
"$binary" --merge "$results" > "$scratch/merged.txt" 2> "$scratch/merged.err" || status=$?
cat "$scratch/merged.txt"
[ "$status" -eq 0 ] || fail "--merge exited with $status, not 0"
# Both hosts on one machine: named apart by the inventory, the machine's
# own name in its column, each with its copy and a complete answer; the
# excluded copy is nobody's.
machine=$(hostname)
for name in localhost twin; do
  grep -q "^$name  *$machine  .* AAA Certificate Services  *Base64  .*$scratch/tree/etc/ca.pem$" "$scratch/merged.txt" ||
    fail "the table lacks $name's copy"
  grep -Eq "^$name( \($machine\))? · 1 root · .* · 1 found · 0 unreadable · 0: found$" "$scratch/merged.txt" ||
    fail "$name's summary is wrong"
done
grep -q "$scratch/tree/skip" "$scratch/merged.txt" && fail "an excluded folder was scanned"
grep -Eq "^slow( \($machine\))? · 1 root · .* · 2: not a complete answer \(slow:$scratch/endless was stopped at the time-out\)$" \
  "$scratch/merged.txt" || fail "the time-out is not reported as such"
grep -q "^gone · 0 roots · .* · 2: not a complete answer (unreachable)$" "$scratch/merged.txt" || fail "the unreachable host is not shown"
grep -q "was stopped at the time-out" "$scratch/ansible.log" || fail "the play does not show the merge"

# --limit: the hosts named only, into a folder of their own.
play "$scratch/limit.log" --limit twin -e "vellum_results=$scratch/limited"
[ "$(ls "$scratch/limited")" = "$(printf 'twin.jsonl\ntwin.status\ntwin.stderr')" ] ||
  { ls "$scratch/limited"; fail "--limit twin scanned other hosts"; }
# ansible-lint, where Debian's package is installed (install-deps ansible).
if command -v ansible-lint > /dev/null; then
  (cd "$here" && ansible-lint --nocolor vellum-scan.yml roles/vellum_scan) || fail "ansible-lint found faults"
fi
echo "test-playbook: passed"
