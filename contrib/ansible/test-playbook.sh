#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the fleet playbook against this machine over the local connection,
# as two inventory hosts (localhost, and the same machine under another
# name), on a small tree with one certificate, and checks what --merge makes
# of the results gathered from both.
#   contrib/ansible/test-playbook.sh path/to/vellum-scan
set -euo pipefail

binary=$(realpath "${1:?usage: test-playbook.sh VELLUM_SCAN}")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT

mkdir -p "$scratch/tree/etc"
cp "$here"/../../resources/certificates/2-*.pem "$scratch/tree/etc/ca.pem"
printf 'localhost ansible_connection=local\ntwin ansible_host=127.0.0.1 ansible_connection=local\n' > "$scratch/hosts"

ANSIBLE_NOCOLOR=1 ANSIBLE_LOCALHOST_WARNING=false ANSIBLE_PYTHON_INTERPRETER=auto_silent \
  ansible-playbook -i "$scratch/hosts" "$here/vellum-scan.yml" \
  -e "vellum_scan_binary=$binary" -e "vellum_results=$scratch/results" \
  -e "{\"vellum_scan_roots\": [\"$scratch/tree\"], \"vellum_scan_excludes\": [\"$scratch/tree/skip\"]}" > "$scratch/ansible.log" ||
  { cat "$scratch/ansible.log"; exit 1; }

# The table names each host as it names itself.
host=$(hostname)
for name in localhost twin; do
  [ -f "$scratch/results/$name.jsonl" ] || { echo "test-playbook: no results fetched from $name"; exit 1; }
done
status=0
"$binary" --merge "$scratch/results" > "$scratch/merged.txt" || status=$?
cat "$scratch/merged.txt"
[ "$status" -eq 0 ] || { echo "test-playbook: --merge exited with $status, not 0"; exit 1; }
[ "$(grep -c "^$host  *$scratch/tree/etc/ca.pem  *AAA Certificate Services  *Base64$" "$scratch/merged.txt")" -eq 2 ] ||
  { echo "test-playbook: the table lacks a host's copy"; exit 1; }
[ "$(grep -c "^$host · 1 root · .* · 1 found · 0 unreadable · 0: found$" "$scratch/merged.txt")" -eq 2 ] ||
  { echo "test-playbook: a host summary is wrong"; exit 1; }
echo "test-playbook: passed"
