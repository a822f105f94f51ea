#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Sets up the machine, checks the sources' format, builds everything and runs
# every test:
#   1. the normal build (warnings are errors) with all tests;
#   2. all tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
#      the Qt tests of the hand-off to the main thread among them;
#   3. the tests labelled "concurrency" under ThreadSanitizer;
#   4. the fuzz targets built with clang (a second compiler), each fuzzed for
#      a short while from its corpus;
#   5. the compile check of the Windows-only sources;
#   6. the tests of the Windows sources, run under Wine.
# Test labels: see tests/CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 4)
export CTEST_PARALLEL_LEVEL=$jobs
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 TZ=UTC

echo "== source format (.clang-format)" >&2
bash scripts/check_format.sh

echo "== build and test" >&2
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEXAVO_WERROR=ON
ctest --test-dir build --output-on-failure --timeout 600

echo "== all tests under AddressSanitizer and UndefinedBehaviorSanitizer" >&2
# The Qt tests run here rather than under ThreadSanitizer: Qt's libraries are
# not built with it, so it cannot see their locks and atomics (the event
# queue, QMutex) and reports races in every posted event. AddressSanitizer
# needs no instrumented Qt to catch a freed widget or a leaked handler in our
# hand-off code, and UndefinedBehaviorSanitizer checks our side of it.
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DLEXAVO_WERROR=ON \
    -DLEXAVO_SANITIZE=address,undefined -DLEXAVO_BUILD_APP=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure --timeout 900 -LE handoff
ctest --test-dir build-asan --output-on-failure --timeout 900 -L handoff --no-tests=error
unset ASAN_OPTIONS UBSAN_OPTIONS

echo "== concurrency tests under ThreadSanitizer" >&2
bash scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DLEXAVO_WERROR=ON \
    -DLEXAVO_SANITIZE=thread -DLEXAVO_BUILD_APP=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure --timeout 900 -L concurrency --no-tests=error

echo "== fuzz targets built with clang, each fuzzed from its corpus for 30 s" >&2
CC=clang CXX=clang++ bash scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLEXAVO_FUZZ=ON -DLEXAVO_BUILD_APP=OFF
bash scripts/fuzz.sh 30

echo "== Windows sources compile check" >&2
bash scripts/check_windows.sh

echo "== Windows tests under Wine" >&2
bash scripts/test_windows.sh

echo "all tests passed" >&2
