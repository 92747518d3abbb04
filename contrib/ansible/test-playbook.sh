#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the fleet playbook against this machine over the local connection,
# as two inventory hosts that share it (localhost, and the same machine
# under another name), plus one the controller cannot reach (a closed port
# on the loopback address), on a small tree with one certificate; checks
# that each is named by its inventory name with its status kept, that both
# scans are complete, that no temporary folder is left behind, and what
# --merge makes of the results.
#   contrib/ansible/test-playbook.sh path/to/vellum-scan
set -euo pipefail

binary=$(realpath "${1:?usage: test-playbook.sh VELLUM_SCAN}")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
fail() { echo "test-playbook: $*"; exit 1; }

mkdir -p "$scratch/tree/etc"
cp "$here"/../../resources/certificates/2-*.pem "$scratch/tree/etc/ca.pem"
cat > "$scratch/hosts" <<HOSTS
localhost ansible_connection=local
twin ansible_host=127.0.0.1 ansible_connection=local
gone ansible_host=127.0.0.1 ansible_port=1 ansible_connection=ssh ansible_ssh_common_args='-o ConnectTimeout=5 -o StrictHostKeyChecking=no'
HOSTS
temporaries() { find "${TMPDIR:-/tmp}" -maxdepth 1 -name 'ansible.*vellum' | wc -l; }
before=$(temporaries)

# The unreachable host makes ansible-playbook exit 4; the results say the rest.
ANSIBLE_NOCOLOR=1 ANSIBLE_LOCALHOST_WARNING=false ANSIBLE_PYTHON_INTERPRETER=auto_silent ANSIBLE_HOST_KEY_CHECKING=False \
  ansible-playbook -i "$scratch/hosts" "$here/vellum-scan.yml" \
  -e "vellum_scan_binary=$binary" -e "vellum_results=$scratch/results" -e vellum_scan_become=false -e vellum_scan_poll=1 \
  -e "{\"vellum_scan_roots\": [\"$scratch/tree\"], \"vellum_scan_excludes\": [\"$scratch/tree/skip\"]}" > "$scratch/ansible.log" ||
  { status=$?; [ "$status" -eq 4 ] || { cat "$scratch/ansible.log"; fail "ansible-playbook exited with $status"; }; }

for name in localhost twin; do
  for kind in jsonl status stderr; do
    [ -f "$scratch/results/$name.$kind" ] || { cat "$scratch/ansible.log"; fail "no $kind fetched from $name"; }
  done
  [ "$(cat "$scratch/results/$name.status")" = 0 ] || fail "$name's exit status is $(cat "$scratch/results/$name.status"), not 0"
done
[ "$(cat "$scratch/results/gone.status" 2>/dev/null)" = unreachable ] || { cat "$scratch/ansible.log"; fail "the unreachable host is not recorded as such"; }
[ "$(temporaries)" -eq "$before" ] || fail "a temporary folder was left behind"

status=0
"$binary" --merge "$scratch/results" > "$scratch/merged.txt" 2> "$scratch/merged.err" || status=$?
cat "$scratch/merged.txt"
[ "$status" -eq 0 ] || fail "--merge exited with $status, not 0"
# Both hosts on one machine: named apart by the inventory, the machine's
# own name in its column, each with its copy and a complete answer.
machine=$(hostname)
for name in localhost twin; do
  grep -q "^$name  *$machine  .* AAA Certificate Services  *Base64  .*$scratch/tree/etc/ca.pem$" "$scratch/merged.txt" ||
    fail "the table lacks $name's copy"
  grep -Eq "^$name( \($machine\))? · 1 root · .* · 1 found · 0 unreadable · 0: found$" "$scratch/merged.txt" ||
    fail "$name's summary is wrong"
done
grep -q "^gone · 0 roots · .* · 2: not a complete answer (unreachable)$" "$scratch/merged.txt" || fail "the unreachable host is not shown"
echo "test-playbook: passed"
