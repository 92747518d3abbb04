#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the fleet playbook against this machine over the local connection,
# on a small tree with one certificate, and checks what --merge makes of it.
#   contrib/ansible/test-playbook.sh path/to/vellum-scan
set -euo pipefail

binary=$(realpath "${1:?usage: test-playbook.sh VELLUM_SCAN}")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT

mkdir -p "$scratch/tree/etc"
cp "$here"/../../resources/certificates/2-*.pem "$scratch/tree/etc/ca.pem"
printf 'localhost ansible_connection=local\n' > "$scratch/hosts"

ANSIBLE_NOCOLOR=1 ANSIBLE_LOCALHOST_WARNING=false ANSIBLE_PYTHON_INTERPRETER=auto_silent \
  ansible-playbook -i "$scratch/hosts" "$here/vellum-scan.yml" \
  -e "vellum_scan_binary=$binary" -e "vellum_results=$scratch/results" \
  -e "{\"vellum_scan_roots\": [\"$scratch/tree\"], \"vellum_scan_excludes\": [\"$scratch/tree/skip\"]}" > "$scratch/ansible.log" ||
  { cat "$scratch/ansible.log"; exit 1; }

# The table names each host as it names itself.
host=$(hostname)
[ -f "$scratch/results/localhost.jsonl" ] || { echo "test-playbook: no results fetched"; exit 1; }
status=0
"$binary" --merge "$scratch/results" > "$scratch/merged.txt" || status=$?
cat "$scratch/merged.txt"
[ "$status" -eq 0 ] || { echo "test-playbook: --merge exited with $status, not 0"; exit 1; }
grep -q "^$host  *$scratch/tree/etc/ca.pem  *AAA Certificate Services  *Base64$" "$scratch/merged.txt" ||
  { echo "test-playbook: the table lacks the copy"; exit 1; }
grep -q "^$host · 1 root · .* · 1 found · 0 unreadable · 0: found$" "$scratch/merged.txt" ||
  { echo "test-playbook: the host summary is wrong"; exit 1; }
echo "test-playbook: passed"
