#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the scheduled scan's units: systemd-analyze verify on copies whose
# ExecStart names the built command (the installed one may be missing);
# the one capability the service keeps, its static system user and a
# sandbox that hides no file (no private /tmp); its summary line in the
# journal, its time limit and the bounded number of runs it keeps;
# systemd-analyze security's exposure, which must not grow past what it
# was measured at; and maintainer scripts that enable nothing themselves.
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
for setting in Nice=19 IOSchedulingClass=idle ProtectSystem=strict ProtectHome=read-only User=vellum-scan \
               StandardError=journal TimeoutStartSec=6h; do
  grep -qx "$setting" "$here/vellum-scan.service" || fail "the service lacks $setting"
done
# Settings that would hide files from the scan, or a user made afresh for each run.
for setting in DynamicUser PrivateTmp TemporaryFileSystem InaccessiblePaths; do
  grep -q "^$setting=" "$here/vellum-scan.service" && fail "the service must not set $setting"
done
grep -q '^\[Install\]' "$here/vellum-scan.service" && fail "the service must be started by its timer only"
grep -qx 'u vellum-scan - "Vellum scheduled scan" /var/lib/vellum-scan /usr/sbin/nologin' "$here/vellum-scan.sysusers" ||
  fail "the package does not make the service's user"

# Measured when the units were last hardened (1.2); more exposure fails.
exposure=$(cd "$scratch" && systemd-analyze security --offline=yes --no-pager ./vellum-scan.service | sed -n 's/^→ Overall exposure level for vellum-scan.service: \([0-9.]*\) .*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security gave no exposure"
awk -v e="$exposure" 'BEGIN { exit !(e <= 1.2) }' || fail "the service's exposure grew to $exposure (at most 1.2)"

# The command's own options must hold: a renamed option would fail every run.
options=$(sed -n 's|^ExecStart=/usr/bin/vellum-scan \(.*\) --save-to [^ ]* /$|\1|p' "$here/vellum-scan.service")
[ -n "$options" ] || fail "the service's ExecStart is not of the form the check knows"
status=0
# shellcheck disable=SC2086 # the options are words
"$binary" $options --save-to "$scratch/Runs" "$scratch/Runs-none" 2>/dev/null || status=$?
[ "$status" -le 2 ] || fail "the service's command line is refused ($status)"

# The runs kept: after 60 runs, the 52 newest.
prune=$(sed -n 's|^ExecStopPost=/bin/sh -c ||p' "$here/vellum-scan.service" | sed "s|^'||; s|'$||; s|/var/lib/vellum-scan/Runs|$scratch/Kept|g")
mkdir "$scratch/Kept"
for index in $(seq 1 60); do
  touch -d "@$((1700000000 + index * 604800))" "$scratch/Kept/run-$index.json"
done
sh -c "$prune"
[ "$(ls "$scratch/Kept" | wc -l)" -eq 52 ] && [ -e "$scratch/Kept/run-60.json" ] && [ -e "$scratch/Kept/run-9.json" ] &&
  [ ! -e "$scratch/Kept/run-8.json" ] || fail "the service does not keep the 52 newest runs"

# The maintainer scripts: the user made, the units reloaded, the timer
# enabled only where it was, its state purged; nothing else enables it.
scripts="$here/../maintainer"
grep -q 'systemd-sysusers .* vellum-scan.conf' "$scripts/postinst" || fail "postinst does not make the user"
grep -q 'daemon-reload' "$scripts/postinst" || fail "postinst does not reload the units"
grep -q "was-enabled 'vellum-scan.timer'" "$scripts/postinst" || fail "postinst may enable a timer nobody enabled"
[ "$(grep -c "deb-systemd-helper enable" "$scripts/postinst")" -eq 1 ] || fail "postinst enables the timer more than where it was"
grep -q "deb-systemd-helper purge 'vellum-scan.timer'" "$scripts/postrm" || fail "postrm does not purge the timer's state"
grep -q "deb-systemd-invoke stop 'vellum-scan.timer'" "$scripts/prerm" || fail "prerm does not stop the timer"
echo "test-units: passed"
