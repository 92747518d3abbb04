#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian packages in a build folder the way a user would meet
# them: lintian finds no errors, the command's package asks for no Qt, the
# app's AppStream file validates, and each package unpacked into an empty
# scratch root holds a command that runs there and finds a certificate.
#   packaging/test-packages.sh build/package
set -euo pipefail

build=${1:?usage: test-packages.sh BUILD_FOLDER}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT

shopt -s nullglob
debs=("$build"/*.deb)
[ ${#debs[@]} -gt 0 ] || { echo "test-packages: no .deb in $build (run make package)" >&2; exit 1; }

failed=0
fail() { echo "test-packages: $*" >&2; failed=1; }

for deb in "${debs[@]}"; do
  name=$(dpkg-deb -f "$deb" Package)
  echo "== $name ($(basename "$deb"))"
  # Errors fail; warnings and notes are shown for the record.
  if lintian --tag-display-limit 0 --suppress-tags binary-has-unneeded-section "$deb" 2>/dev/null | tee "$scratch/lintian.txt" | grep -q '^E:'; then
    fail "lintian reports errors for $name"
  fi
  root="$scratch/root-$name"
  mkdir -p "$root"
  dpkg -x "$deb" "$root"
  case "$name" in
    vellum-scan)
      if dpkg-deb -f "$deb" Depends | grep -qi 'qt'; then fail "vellum-scan depends on Qt: $(dpkg-deb -f "$deb" Depends)"; fi
      "$root/usr/bin/vellum-scan" --version | head -1
      # One tree with a certificate, one without: exit status 0 and 1.
      mkdir -p "$scratch/tree/with" "$scratch/tree/without"
      cp "$source_dir"/resources/certificates/2-*.pem "$scratch/tree/with/bundle.pem"
      echo "nothing here" > "$scratch/tree/without/readme.txt"
      found=$("$root/usr/bin/vellum-scan" -l --no-summary "$scratch/tree/with") || fail "vellum-scan found nothing in a tree with a certificate"
      [ "$found" = "$scratch/tree/with/bundle.pem" ] || fail "vellum-scan printed '$found'"
      status=0
      "$root/usr/bin/vellum-scan" -q "$scratch/tree/without" || status=$?
      [ "$status" -eq 1 ] || fail "vellum-scan on a tree without certificates exited with $status, not 1"
      for file in usr/share/man/man1/vellum-scan.1.gz usr/share/bash-completion/completions/vellum-scan \
                  usr/share/zsh/vendor-completions/_vellum-scan usr/share/fish/vendor_completions.d/vellum-scan.fish \
                  usr/share/doc/vellum-scan/copyright; do
        [ -f "$root/$file" ] || fail "vellum-scan lacks /$file"
      done
      ;;
    vellum)
      for file in usr/bin/vellum usr/share/applications/vellum.desktop usr/share/icons/hicolor/scalable/apps/vellum.svg \
                  usr/share/metainfo/io.github.vellum.Vellum.metainfo.xml usr/share/doc/vellum/copyright \
                  usr/share/man/man1/vellum.1.gz; do
        [ -f "$root/$file" ] || fail "vellum lacks /$file"
      done
      appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.vellum.Vellum.metainfo.xml" || fail "the AppStream file does not validate"
      if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$root/usr/share/applications/vellum.desktop" || fail "the desktop entry does not validate"
      fi
      # The app needs a display to do anything; its libraries must all resolve.
      if LD_LIBRARY_PATH= ldd "$root/usr/bin/vellum" | grep -q 'not found'; then fail "vellum links a library that is not installed"; fi
      ;;
  esac
done
[ "$failed" -eq 0 ] && echo "test-packages: all packages pass"
exit "$failed"
