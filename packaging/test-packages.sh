#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian packages in a build folder the way a user would meet
# them: lintian finds no errors (every tag it gives is shown), each program
# is hardened as Debian's own are (checked with readelf), the command's
# package asks for no Qt, the app's AppStream file validates, the manual
# pages carry the version and print their JSON examples whole, the bash
# completion completes "--option=value", and each package unpacked into an
# empty scratch root holds programs that run there: the command finds a
# certificate, the app answers --help and --version without a display.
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

# What hardening-check looks for, read with readelf: a position-independent
# executable, relocations read-only and bound at start, the stack
# protector, fortified C library calls, and no RUNPATH.
check_hardening() {
  local binary=$1 dynamic symbols
  dynamic=$(readelf -dW "$binary")
  symbols=$(readelf --dyn-syms -W "$binary")
  readelf -hW "$binary" | grep -q 'Type:.*DYN' || fail "$binary is not position-independent"
  readelf -lW "$binary" | grep -q 'GNU_RELRO' || fail "$binary has no read-only relocations (relro)"
  grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$binary is not linked with -z now"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$binary is built without the stack protector"
  grep -Eq '__[a-z0-9_]+_chk(@|$| )' <<<"$symbols" || fail "$binary calls no fortified function (_FORTIFY_SOURCE)"
  if grep -Eq 'RUNPATH|RPATH' <<<"$dynamic"; then fail "$binary carries $(grep -E 'RUNPATH|RPATH' <<<"$dynamic")"; fi
  echo "  hardening of $(basename "$binary"): pie relro bindnow stackprotector fortify, no runpath"
}

# The page's .TH line carries the package's version, and each JSON example
# of the source comes out of man on one line, unchanged, to copy and paste.
check_man_page() {
  local page=$1 version=$2 name source rendered example
  name=$(basename "$page" .1.gz)
  zcat "$page" | grep -q "^\.TH .*\"Vellum $version\"" || fail "the manual page of $name does not name version $version"
  source="$source_dir/docs/$name.1.scd"
  rendered=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man -l "$page" 2>/dev/null | sed 's/^ *//')
  grep -q '‐' <<<"$rendered" && fail "the manual page of $name hyphenates words"
  while IFS= read -r example; do
    grep -Fxq -- "$example" <<<"$rendered" || fail "the manual page of $name does not print this example whole: $example"
  done < <(grep '^{"type"' "$source")
}

# bash completes the value of "--option=value" and of "--option value".
check_bash_completion() {
  local file=$1
  bash -c '
    compopt() { :; }
    source "$1"
    complete() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _vellum_scan; echo "${COMPREPLY[*]}"; }
    [ "$(complete vellum-scan --sort = p)" = path ] || { echo "--sort=p"; exit 1; }
    [ "$(complete vellum-scan --sort p)" = path ] || { echo "--sort p"; exit 1; }
    [ "$(complete vellum-scan --merg)" = --merge ] || { echo "--merg"; exit 1; }
    [ "$(complete vellum-scan --files-f)" = --files-from ] || { echo "--files-f"; exit 1; }
  ' check "$file" || fail "the bash completion fails on the case above"
}

for deb in "${debs[@]}"; do
  name=$(dpkg-deb -f "$deb" Package)
  echo "== $name ($(basename "$deb"))"
  # Every tag is shown, overridden ones too; errors fail.
  lintian --tag-display-limit 0 --display-info --pedantic --show-overrides "$deb" > "$scratch/lintian.txt" 2>&1 || true
  sed 's/^/  lintian: /' "$scratch/lintian.txt"
  if grep -q '^E:' "$scratch/lintian.txt"; then fail "lintian reports errors for $name"; fi
  echo "  maintainer: $(dpkg-deb -f "$deb" Maintainer); homepage: $(dpkg-deb -f "$deb" Homepage); suggests: $(dpkg-deb -f "$deb" Suggests)"
  # The fields a shop's own package of it carries (debian/control).
  [ "$(dpkg-deb -f "$deb" Maintainer)" = "$(sed -n 's/^Maintainer: //p' "$source_dir/debian/control")" ] ||
    fail "$name's maintainer is not the source package's"
  [ "$(dpkg-deb -f "$deb" Homepage)" = "$(sed -n 's/^Homepage: //p' "$source_dir/debian/control")" ] ||
    fail "$name's homepage is not the source package's"
  [ "$(dpkg-deb -f "$deb" Multi-Arch)" = foreign ] || fail "$name is not Multi-Arch: foreign"
  root="$scratch/root-$name"
  mkdir -p "$root"
  dpkg -x "$deb" "$root"
  check_hardening "$root/usr/bin/$name"
  check_man_page "$root/usr/share/man/man1/$name.1.gz" "$(dpkg-deb -f "$deb" Version)"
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
                  usr/share/doc/vellum-scan/copyright usr/share/doc/vellum-scan/examples/vellum-scan.yml \
                  usr/share/doc/vellum-scan/examples/README.md; do
        [ -f "$root/$file" ] || fail "vellum-scan lacks /$file"
      done
      check_bash_completion "$root/usr/share/bash-completion/completions/vellum-scan"
      # Every option of --help is known to each completion.
      for option in $("$root/usr/bin/vellum-scan" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        for completion in usr/share/bash-completion/completions/vellum-scan usr/share/zsh/vendor-completions/_vellum-scan \
                          usr/share/fish/vendor_completions.d/vellum-scan.fish; do
          grep -Eq -- "(^|[^a-z-])(${option}|-l ${option#--})([^a-z-]|$)" "$root/$completion" || fail "/$completion lacks $option"
        done
      done
      ;;
    vellum)
      for file in usr/bin/vellum usr/share/applications/vellum.desktop usr/share/icons/hicolor/scalable/apps/vellum.svg \
                  usr/share/metainfo/io.github.vellum.vellum.metainfo.xml usr/share/doc/vellum/copyright \
                  usr/share/man/man1/vellum.1.gz; do
        [ -f "$root/$file" ] || fail "vellum lacks /$file"
      done
      appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.vellum.vellum.metainfo.xml" || fail "the AppStream file does not validate"
      if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$root/usr/share/applications/vellum.desktop" || fail "the desktop entry does not validate"
      fi
      # The app needs a display to do anything; its libraries must all resolve.
      if LD_LIBRARY_PATH= ldd "$root/usr/bin/vellum" | grep -q 'not found'; then fail "vellum links a library that is not installed"; fi
      # Without a display, --help and --version still print and exit.
      help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/vellum" --help) || fail "vellum --help failed without a display"
      grep -q '^Usage: vellum' <<<"$help" || fail "vellum --help printed: $help"
      version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/vellum" --version) || fail "vellum --version failed without a display"
      [ "$version" = "vellum $(dpkg-deb -f "$deb" Version)" ] || fail "vellum --version printed: $version"
      ;;
  esac
done
[ "$failed" -eq 0 ] && echo "test-packages: all packages pass"
exit "$failed"
