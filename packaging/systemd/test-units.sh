#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the scheduled scan's units: systemd-analyze verify on copies whose
# ExecStart names the built command (the installed one may be missing),
# the one capability the service keeps, and that the package enables
# nothing (no maintainer script of ours starts or enables the timer).
#   packaging/systemd/test-units.sh path/to/vellum-scan
set -euo pipefail

binary=$(realpath "${1:?usage: test-units.sh VELLUM_SCAN}")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
fail() { echo "test-units: $*"; exit 1; }

sed "s|^ExecStart=/usr/bin/vellum-scan |ExecStart=$binary |" "$here/vellum-scan.service" > "$scratch/vellum-scan.service"
cp "$here/vellum-scan.timer" "$scratch/"
grep -q "^ExecStart=$binary " "$scratch/vellum-scan.service" || fail "the service's ExecStart is not /usr/bin/vellum-scan"
SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no "$scratch/vellum-scan.service" "$scratch/vellum-scan.timer" > "$scratch/verify.log" 2>&1 ||
  { cat "$scratch/verify.log"; fail "systemd-analyze verify failed"; }
[ ! -s "$scratch/verify.log" ] || { cat "$scratch/verify.log"; fail "systemd-analyze verify warned"; }

[ "$(grep -c '^CapabilityBoundingSet=' "$here/vellum-scan.service")" -eq 1 ] &&
  grep -qx 'CapabilityBoundingSet=CAP_DAC_READ_SEARCH' "$here/vellum-scan.service" ||
  fail "the service must keep CAP_DAC_READ_SEARCH and no other capability"
for setting in Nice=19 IOSchedulingClass=idle ProtectSystem=strict ProtectHome=read-only; do
  grep -qx "$setting" "$here/vellum-scan.service" || fail "the service lacks $setting"
done
grep -q '^\[Install\]' "$here/vellum-scan.service" && fail "the service must be started by its timer only"
# The command's own options must hold: a renamed option would fail every run.
status=0
"$binary" --quiet --local --save-to "$scratch/Runs" "$scratch/Runs-none" 2>/dev/null || status=$?
[ "$status" -le 2 ] || fail "the service's command line is refused ($status)"
[ -z "$(ls "$here/../" | grep -E '^(postinst|prerm|postrm)$')" ] || fail "a maintainer script would enable the units"
echo "test-units: passed"
