#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages Vellum's build needs, and nothing when they
# are all present already. Safe to run any number of times.
#   scripts/install-deps.sh          packages for building and testing everything
#   scripts/install-deps.sh scan     only what vellum-scan needs to build (no Qt, no test libraries)
#   scripts/install-deps.sh package  also the tools that build and check the Debian packages
#   scripts/install-deps.sh bench    also the tools the whole-scan benchmark compares against, the
#                                    and the trusted certificates the matcher benchmark's larger catalogues hold
#   scripts/install-deps.sh fuzz     also clang and its sanitizer runtimes
#   scripts/install-deps.sh ui       also the X server the screenshot is taken on
#   scripts/install-deps.sh arm      also the aarch64 cross compiler and qemu, for make arm-test
#   scripts/install-deps.sh ansible  also ansible-core, ansible-lint and ssh (its test has a host it cannot reach), for make ansible-test
#   scripts/install-deps.sh browser  also Chromium, for make html-test (the fleet report in a headless browser)
#   scripts/install-deps.sh units    also systemd, whose systemd-analyze checks the unit files (make units-test)
#   scripts/install-deps.sh validators  also Node.js and npm, which install the schema validators (make report-test)
set -euo pipefail

# The command: a compiler, CMake and the libraries the engine links.
command_packages=(build-essential cmake ninja-build pkg-config libssl-dev libsimdjson-dev libarchive-dev liblzma-dev liburing-dev libsquashfs-dev)
# The desktop app and the test suite.
app_packages=(qt6-base-dev libgl-dev)
# The tools the tests make their containers and key stores with.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev openssl squashfs-tools gcab libarchive-tools zip)

# Always without their recommends: what a build or test needs is named
# here, and recommends would pull in fonts, desktop services and the like.
packages=("${command_packages[@]}")
everything=yes
for group in "$@"; do
  [ "$group" = scan ] && everything=no
done
[ "$everything" = yes ] && packages+=("${app_packages[@]}" "${test_packages[@]}")
for extra in "$@"; do
  case "$extra" in
    scan) ;;
    # debhelper and fakeroot: the source package (dpkg-buildpackage), as a
    # Debian build farm makes it.
    package) packages+=(scdoc dpkg-dev debhelper fakeroot file lintian appstream man-db binutils) ;;
    bench) packages+=(hyperfine ripgrep yara ca-certificates time) ;;
    fuzz) packages+=(clang libclang-rt-dev) ;;
    ui) packages+=(xvfb xauth) ;;
    arm) packages+=(g++-aarch64-linux-gnu qemu-user) ;;
    ansible) packages+=(ansible-core ansible-lint openssh-client) ;;
    browser) packages+=(chromium) ;;
    units) packages+=(systemd) ;;
    # Wherever Node.js came from: a Node.js that bundles npm conflicts with
    # Debian's npm package.
    validators)
      command -v node >/dev/null || packages+=(nodejs)
      command -v npm >/dev/null || packages+=(npm) ;;
    *) echo "install-deps: unknown group '$extra' (scan, package, bench, fuzz, ui, arm, ansible, browser, units, validators)" >&2; exit 2 ;;
  esac
done

is_installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true)" = installed ]; }
missing=()
for package in "${packages[@]}"; do
  is_installed "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  echo "install-deps: these packages are missing and neither root nor sudo is available to install them:" >&2
  echo "  ${missing[*]}" >&2
  echo "Install them with your package manager, then run make again." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update
"${run[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
