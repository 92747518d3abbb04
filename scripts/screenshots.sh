#!/bin/sh
# SPDX-License-Identifier: MIT
# Before-and-after pictures of the desktop app on a real X server: Xvfb with
# the openbox window manager. Renders the scenes of tests/ui/Screenshot.cpp
# (long-path, return-on-entry, keyboard, window, dark) with this checkout and
# with an earlier revision (default: d8f9d48, before the desktop fixes), and
# writes OUT/after-SCENE.png and OUT/before-SCENE.png (OUT defaults to
# build/screenshots). SCENES names other scenes, SCREEN the X screen
# (default 1400x900x24); a scaled desktop is QT_SCALE_FACTOR, as for any Qt
# program.
#
#   scripts/screenshots.sh [BEFORE_REVISION]
#   SCREEN=1920x1080x24 QT_SCALE_FACTOR=1.5 SCENES="fresh narrow" scripts/screenshots.sh ab6dd7f
#
# The earlier revision is exported with `git archive` into a temporary
# folder and built there with this checkout's scene program; nothing in the
# working tree changes. Needs xvfb-run and openbox (Debian: xvfb, openbox).
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
before=${1:-d8f9d48}
out=${OUT:-$repo/build/screenshots}
scenes=${SCENES:-"long-path return-on-entry keyboard window dark"}
screen=${SCREEN:-1400x900x24}
export CCACHE_DIR="${CCACHE_DIR:-/work/.ccache}"

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# This checkout.
[ -f "$repo/build/debug/build.ninja" ] ||
  cmake -S "$repo" -B "$repo/build/debug" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$repo/build/debug" --target ui_screenshot
after_program="$repo/build/debug/tests/ui/ui_screenshot"

# The earlier revision, laid out like a checkout so that ccache can reuse
# objects compiled from the same sources elsewhere.
mkdir -p "$work/vellum"
git -C "$repo" archive "$before" | tar -x -C "$work/vellum"
cp "$repo/tests/ui/Screenshot.cpp" "$work/vellum/tests/ui/Screenshot.cpp"
grep -q ui_screenshot "$work/vellum/tests/ui/CMakeLists.txt" ||
  cat >> "$work/vellum/tests/ui/CMakeLists.txt" <<'CMAKE'
add_executable(ui_screenshot Screenshot.cpp UiFixtures.cpp)
target_link_libraries(ui_screenshot PRIVATE vellum_ui vellum_test_support Qt6::Test)
CMAKE
launcher=""
command -v ccache >/dev/null && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
CCACHE_BASEDIR="$work/vellum" cmake -S "$work/vellum" -B "$work/vellum/build/debug" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug $launcher >/dev/null
CCACHE_BASEDIR="$work/vellum" cmake --build "$work/vellum/build/debug" --target ui_screenshot
before_program="$work/vellum/build/debug/tests/ui/ui_screenshot"

# One X server for all pictures, with a window manager so that windows get
# focus and activation as on a desktop. The paths reach the inner shell as
# arguments, never as part of its command text.
xvfb-run -a -s "-screen 0 $screen" sh -c '
  out=$1; after=$2; before=$3; shift 3
  openbox >/dev/null 2>&1 &
  manager=$!
  for scene in "$@"; do
    QT_QPA_PLATFORM=xcb "$after" "$out/after-$scene.png" "$scene"
    QT_QPA_PLATFORM=xcb "$before" "$out/before-$scene.png" "$scene"
  done
  kill "$manager"
' screenshots "$out" "$after_program" "$before_program" $scenes

ls -l "$out"
