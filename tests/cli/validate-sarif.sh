#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Validates each SARIF log named on the command line with Microsoft's SARIF
# Multitool: the SARIF 2.1.0 schema and its own rules, and the rules of what
# GitHub code scanning requires of a log it ingests. Any error is a failure;
# the tool's warnings (advice such as a region for a copy inside an archive,
# which has none in the archive's bytes) are shown, not counted.
#   validate-sarif.sh MULTITOOL LOG...
set -euo pipefail

multitool=${1:?usage: validate-sarif.sh MULTITOOL LOG...}
shift
[ $# -gt 0 ] || { echo "validate-sarif: no logs given"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
failed=0
for log in "$@"; do
  # The tool exits 0 whatever it finds: its own log says what it found. It
  # will not write over an earlier one.
  rm -f -- "$scratch/report.sarif"
  "$multitool" validate --rule-kind "Sarif;Gh" --level "Error" --output "$scratch/report.sarif" "$log" > "$scratch/out.txt" 2>&1 ||
    { cat "$scratch/out.txt"; echo "validate-sarif: the validator failed on $log"; exit 1; }
  errors=$(python3 - "$scratch/report.sarif" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
for run in report.get("runs", []):
    for result in run.get("results", []):
        if result.get("level", "warning") == "error":
            message = result.get("message", {})
            print(f'{result.get("ruleId")}: {message.get("text") or message.get("arguments", "")}')
    for invocation in run.get("invocations", []):
        for note in invocation.get("toolExecutionNotifications", []):
            if note.get("level") == "error":
                print(f'validator: {note.get("message", {}).get("text", "")}')
PY
)
  if [ -n "$errors" ]; then
    failed=$((failed + 1))
    printf '%s: not a valid SARIF log for code scanning:\n%s\n' "$log" "$errors"
  fi
done
echo "validate-sarif: $(($# - failed)) of $# logs valid"
[ "$failed" -eq 0 ]
