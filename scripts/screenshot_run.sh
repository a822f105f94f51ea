#!/usr/bin/env bash
# Saves screenshots of a run's windows on a virtual X display: a progress
# window in the middle of a run, then the results dialog with a few entries.
#   scripts/screenshot_run.sh [OUTPUT_DIR] [BUILD_DIR]
# Needs xvfb (scripts/setup.sh installs it) and a build with the app tests.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-screenshots}
build=${2:-build}
program=$build/tests/run_windows_render_test
[ -x "$program" ] || { echo "screenshot_run: build $program first" >&2; exit 1; }
mkdir -p "$out"

display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done

DISPLAY=":$display" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 TZ=UTC \
    LEXAVO_SCREENSHOT_DIR="$(cd "$out" && pwd)" "$program"
echo "screenshot_run: $out/progress-mid-run.png $out/results-dialog.png" >&2
