#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The benchmark in one command: installs what is missing, builds the release
# binaries when needed (in build-release, or the folder --build names), writes
# the corpus into the cache folder when it is not there yet, and runs
# bench/bench.py. Other options go to bench.py:
#   bash bench/run.sh [--build DIR] [--scale S] [--seed N] [--runs K] [--budget SECONDS] [--today SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-release
args=()
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        *) args+=("$1"); shift ;;
    esac
done
bash scripts/setup.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
# What the build says matters only when it fails.
if ! log=$(cmake --build "$build" --target lexavo-bench lexavo-gui-bench 2>&1); then
    printf '%s\n' "$log" >&2
    exit 1
fi
exec python3 bench/bench.py --bin "$build/bench" "${args[@]}"
