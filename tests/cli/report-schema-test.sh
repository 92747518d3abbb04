#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The reports other tools read, checked against their published schemas with
# the validators their projects ship: every CycloneDX document the tests
# make (the unit tests' own, and the command's for a scan of a small tree, a
# scan inside archives, a root that cannot be read, a clean tree and a
# merge of a small fleet with an unreachable host) against CycloneDX 1.6 in
# strict mode, and every SARIF log (the unit tests' own, and the command's
# for the same scans) against SARIF 2.1.0 and what GitHub code scanning
# requires, with Microsoft's SARIF Multitool.
#   tests/cli/report-schema-test.sh VELLUM_SCAN CLI_TESTS NODE_MODULES
set -euo pipefail

binary=$(realpath "${1:?usage: report-schema-test.sh VELLUM_SCAN CLI_TESTS NODE_MODULES}")
unit_tests=$(realpath "${2:?usage: report-schema-test.sh VELLUM_SCAN CLI_TESTS NODE_MODULES}")
modules=$(realpath "${3:?usage: report-schema-test.sh VELLUM_SCAN CLI_TESTS NODE_MODULES}")
here=$(cd "$(dirname "$0")" && pwd)
certificates=$(cd "$here/../../resources/certificates" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
fail() { echo "report-schema-test: $*"; exit 1; }

documents=$scratch/documents
mkdir -p "$documents" "$scratch/tree/app" "$scratch/clean"
cp -- "$certificates/2-aaa-certificate-services.pem" "$scratch/tree/ca.pem"
openssl x509 -in "$certificates/0-emsign-root-tls-ca-g3.pem" -outform DER -out "$scratch/tree/app/root.der"
(cd "$scratch/tree/app" && tar -cf ../bundle.tar root.der)
echo "nothing here" > "$scratch/clean/readme.txt"

# The command's exit status says what was found; the document is checked
# whatever it is.
scan() {
  local name=$1; shift
  "$binary" --format cyclonedx "$@" > "$documents/$name.json" 2>/dev/null || true
  "$binary" --format sarif "$@" > "$documents/$name.sarif" 2>/dev/null || true
}
scan scan "$scratch/tree"
scan archives -z "$scratch/tree"
scan missing-root "$scratch/no-such-folder"
scan clean "$scratch/clean"

results=$scratch/results
mkdir -p "$results"
{
  echo '{"type":"start","root":"/","host":"vm1","started":"2026-12-14T00:00:00Z"}'
  echo '{"type":"found","path":"/etc/ssl/certs/java/cacerts","package":"ca-certificates-java","certificate":"AAA Certificate Services","encoding":"DER","offset":3176,"length":48,"extent":"whole certificate","sha256":"D7:A7:A0:FB:5D:7E:27:31:D7:71:E9:48:4E:BC:DE:F7:1D:5F:0C:3E:0A:29:48:78:2B:C8:3E:E0:EA:69:9E:F4"}'
  echo '{"type":"found","path":"/srv/caf\u00e9.pem","certificate":"emSign Root TLS CA - G3","encoding":"Base64","offset":412,"length":20,"sha256":""}'
  echo '{"type":"summary","root":"/","host":"vm1","files":1000,"found":2,"unreadable":0,"stopped":false,"status":0}'
} > "$results/web1.jsonl"
echo unreachable > "$results/web2.status"
"$binary" --merge "$results" --format cyclonedx > "$documents/merge.json" 2>/dev/null || true

VELLUM_CYCLONEDX_OUTPUTS=$documents VELLUM_SARIF_OUTPUTS=$documents "$unit_tests" --gtest_filter='CycloneDx.*:Sarif.*' \
  > "$scratch/unit.log" 2>&1 || { cat "$scratch/unit.log"; fail "the CycloneDX and SARIF unit tests failed"; }

for document in "$documents"/*.json "$documents"/*.sarif; do
  [ -s "$document" ] || fail "$(basename "$document") is empty"
done
[ "$(ls "$documents"/unit-*.json | wc -l)" -gt 0 ] || fail "the unit tests wrote no CycloneDX document"
[ "$(ls "$documents"/unit-*.sarif | wc -l)" -gt 0 ] || fail "the unit tests wrote no SARIF log"
NODE_PATH=$modules node "$here/validate-cyclonedx.cjs" "$documents"/*.json || fail "a CycloneDX document does not validate"
"$here/validate-sarif.sh" "$modules/@microsoft/sarif-multitool-linux/Sarif.Multitool" "$documents"/*.sarif || fail "a SARIF log does not validate"
grep -q '"aggregate":"incomplete"' "$documents/missing-root.json" || fail "a root that cannot be read is not marked incomplete"
grep -q '"aggregate":"incomplete"' "$documents/merge.json" || fail "an unreachable host is not marked incomplete"
grep -q '"executionSuccessful":false' "$documents/missing-root.sarif" || fail "a root that cannot be read is called a successful execution"
grep -q '"executionSuccessful":true' "$documents/scan.sarif" || fail "a whole scan is not called a successful execution"
echo "report-schema-test: every document is valid"
