#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Saves screenshots of a run's windows on a virtual X display: a progress
# window in the middle of a run, then the results dialog with a few entries.
#   scripts/screenshot_run.sh [OUTPUT_DIR] [BUILD_DIR]
# Needs xvfb and xauth (scripts/setup.sh installs them) and a build with the
# app tests.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-screenshots}
build=${2:-build}
program=$build/tests/run_windows_render_test
[ -x "$program" ] || { echo "screenshot_run: build $program first" >&2; exit 1; }
mkdir -p "$out"

QT_QPA_PLATFORM=xcb LANG=C.UTF-8 TZ=UTC LEXAVO_SCREENSHOT_DIR="$(cd "$out" && pwd)" \
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$program"
echo "screenshot_run: $out/progress-mid-run.png $out/results-dialog.png" >&2
