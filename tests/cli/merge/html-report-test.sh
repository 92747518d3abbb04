#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The HTML report of --merge in a real browser: merges a small fleet (a host
# with two copies, one of them in a file whose name tries to close the
# script, an unreachable host, a clean host, a host whose name holds a
# direction control and a line break in a file name, and a stray file),
# loads the page in headless Chromium with no network and a fresh profile,
# and checks the figures the page shows, that the hostile name stays text
# and that the invisible controls are shown escaped, as the terminal forms
# show them, rather than reversing or splitting what follows. With
# SCREENSHOT=FILE, also renders the page to FILE.
#   tests/cli/merge/html-report-test.sh path/to/vellum-scan
set -euo pipefail

binary=$(realpath "${1:?usage: html-report-test.sh VELLUM_SCAN}")
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
fail() { echo "html-report-test: $*"; exit 1; }

results=$scratch/results
mkdir -p "$results"
start='{"type":"start","root":"/","host":"vm1","started":"2026-12-14T00:00:00Z"}'
{
  echo "$start"
  echo '{"type":"found","path":"/etc/ssl/certs/java/cacerts","package":"ca-certificates-java","certificate":"AAA Certificate Services","encoding":"DER","offset":3176,"length":48,"extent":"whole certificate","sha256":""}'
  echo '{"type":"found","path":"/srv/x</script><b id=\"injected\">x.pem","certificate":"emSign Root TLS CA - G3","encoding":"Base64","offset":412,"length":20,"sha256":""}'
  echo '{"type":"summary","root":"/","host":"vm1","files":1000,"found":2,"unreadable":0,"stopped":false,"status":0}'
} > "$results/web1.jsonl"
{
  echo "${start//vm1/vm3}"
  echo '{"type":"summary","root":"/","host":"vm3","files":800,"found":0,"unreadable":0,"stopped":false,"status":1}'
} > "$results/web3.jsonl"
echo unreachable > "$results/web2.status"
# The host's name would read "bidievil.com" if the control took effect.
{
  echo "${start//vm1/vm4}"
  echo '{"type":"found","path":"/srv/two\nlines.pem","certificate":"AAA Certificate Services","encoding":"DER","offset":0,"length":48,"sha256":""}'
  echo '{"type":"summary","root":"/","host":"vm4","files":10,"found":1,"unreadable":0,"stopped":false,"status":0}'
} > "$results/bidi"$'\u202e'"moc.live.jsonl"
echo "last week's scan" > "$results/README"

"$binary" --merge "$results" --format html > "$scratch/report.html" 2>/dev/null || fail "--merge --format html failed"
grep -Eq '(src|href)="?(https?:)?//' "$scratch/report.html" && fail "the report fetches from the network"

browser() {
  mkdir -p "$scratch/profile"
  timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$scratch/profile" "$@" 2>>"$scratch/chromium.log"
}
browser --dump-dom "file://$scratch/report.html" > "$scratch/dom.html" || { cat "$scratch/chromium.log"; fail "chromium could not load the report"; }

shown() { sed -n "s/.*id=\"$1\"[^>]*>\\([^<]*\\)<.*/\\1/p" "$scratch/dom.html" | head -1; }
# The unreachable host was never scanned.
[ "$(shown hosts-scanned)" = 3 ] || fail "hosts scanned: '$(shown hosts-scanned)', not 3"
[ "$(shown hosts-with-copies)" = 2 ] || fail "hosts with copies: '$(shown hosts-with-copies)', not 2"
[ "$(shown hosts-incomplete)" = 1 ] || fail "hosts incomplete or failed: '$(shown hosts-incomplete)', not 1"
[ "$(shown copies-total)" = 3 ] || fail "copies: '$(shown copies-total)', not 3"
[ "$(shown copies-shown)" = "3 copies shown." ] || fail "the copies table shows '$(shown copies-shown)'"
grep -q $'\u202e' "$scratch/dom.html" && fail "a direction control reached the page unescaped"
grep -qF 'bidi\342\200\256moc.live' "$scratch/dom.html" || fail "the host's direction control is not shown escaped"
grep -qF '/srv/two\nlines.pem' "$scratch/dom.html" || fail "the line break in a file name is not shown escaped"
grep -q '<b id="injected"' "$scratch/dom.html" && fail "a file name became markup"
grep -q '/srv/x&lt;/script&gt;&lt;b id="injected"&gt;x.pem' "$scratch/dom.html" || fail "the hostile name is not shown as text"
grep -q '>ca-certificates-java<' "$scratch/dom.html" || fail "the package chart or table lacks ca-certificates-java"
grep -q 'Not a host.s results, skipped: README' "$scratch/dom.html" || fail "the stray file is not shown"

if [ -n "${SCREENSHOT:-}" ]; then
  browser --screenshot="$scratch/shot.png" --window-size=1280,900 --hide-scrollbars "file://$scratch/report.html" >/dev/null
  cp "$scratch/shot.png" "$SCREENSHOT"
fi
echo "html-report-test: passed"
