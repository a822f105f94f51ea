#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Fuzzes every target of a clang fuzz build from its corpus:
#   scripts/fuzz.sh [SECONDS [PARALLEL [BUILD_DIR]]]
# SECONDS per target (30 by default), at most PARALLEL targets at a time (the
# number of processors by default), targets from BUILD_DIR (build-fuzz).
#
# Each target first runs every input of tests/data/fuzz/<target>/ (seeds made
# from the tests' fixtures and every input that once found a fault), then
# mutates them until its time is up. New inputs, saved faults and logs go to
# BUILD_DIR/fuzz-run/, so the corpus in the tree changes only by hand. When a
# target fails, its log is printed with the path of the input it saved, and
# the script exits with 1 once every target has ended.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
parallel=${2:-$(nproc 2>/dev/null || echo 4)}
build=${3:-build-fuzz}
run=$build/fuzz-run
rm -rf "$run"
mkdir -p "$run"

# Undefined behaviour is built to stop the fuzzer; libgsf 1.14 leaks a
# directory entry of some damaged compound files, which is not ours to fix.
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp
# A hang is an input that takes longer than this many seconds.
per_input_timeout=30

fuzz_one() {
    local fuzzer=$1 name
    name=$(basename "$fuzzer")
    mkdir -p "$run/$name"
    local status=0 asan_options=
    # glib is built without frame pointers, so the quick unwinder stops at
    # g_malloc and a leak inside libgsf cannot be told from one of ours. The
    # full unwinder costs the workbook target about two thirds of its speed.
    if [ "$name" = biff_fuzzer ]; then asan_options=fast_unwind_on_malloc=0; fi
    ASAN_OPTIONS=$asan_options "$fuzzer" -max_total_time="$seconds" -timeout="$per_input_timeout" \
        -artifact_prefix="$run/$name-" "$run/$name" "tests/data/fuzz/$name" \
        >"$run/$name.log" 2>&1 || status=$?
    echo "$status" >"$run/$name.status"
}

fuzzers=("$build"/fuzz/*_fuzzer)
[ -x "${fuzzers[0]}" ] || { echo "fuzz.sh: no fuzz targets in $build/fuzz" >&2; exit 1; }
for fuzzer in "${fuzzers[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    fuzz_one "$fuzzer" &
done
wait

failed=0
for fuzzer in "${fuzzers[@]}"; do
    name=$(basename "$fuzzer")
    status=$(cat "$run/$name.status")
    runs=$(grep -o '^Done [0-9]* runs' "$run/$name.log" | grep -o '[0-9]*' || echo 0)
    if [ "$status" = 0 ]; then
        echo "fuzz: $name: $runs runs in ${seconds}s, no fault" >&2
    else
        echo "fuzz: $name FAILED (exit $status); the end of $run/$name.log:" >&2
        tail -n 80 "$run/$name.log" >&2
        ls "$run/$name"-* 2>/dev/null | sed 's/^/fuzz: saved input: /' >&2 || true
        failed=1
    fi
done
exit "$failed"
