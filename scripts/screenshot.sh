#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Starts the program on a virtual X display and saves a screenshot of the
# screen: scripts/screenshot.sh [OUTPUT.png] [BUILD_DIR]
# Needs xvfb and imagemagick (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-screenshot.png}
build=${2:-build}
program=$build/app/lexavo
[ -x "$program" ] || { echo "screenshot: build $program first" >&2; exit 1; }

# A free display number.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done

Xvfb ":$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
lexavo=
cleanup() {
    [ -n "$lexavo" ] && kill "$lexavo" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT

export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break || true
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done

"$program" &
lexavo=$!
sleep "${SCREENSHOT_DELAY:-2}"
import -window root "$out"
echo "screenshot: $out" >&2
