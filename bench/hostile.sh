#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The hostile run: installs what is missing, builds lexavo-bench (Release, in
# build-release/) unless --bench names one, writes the hostile corpus for the
# seed unless it is already there, and runs bench/hostile_run.py over it.
#
#   bash bench/hostile.sh [--huge] [--threads N] [--seed N] [--timeout S]
#                         [--ceiling MiB] [--whole-ceiling MiB] [--bench PATH] [--dir DIR]
#
# --huge adds the multi-gigabyte texts (about 16 GB of disk). The corpus and
# the figures of the last run (last-run.tsv, last-run.json) are kept in DIR,
# build-hostile/ by default. The exit status is 0 when every target holds.
set -euo pipefail
cd "$(dirname "$0")/.."

huge=0 seed=15 dir=build-hostile bench="" run_args=()
while [ $# -gt 0 ]; do
    case $1 in
        --huge) huge=1 ;;
        --seed) seed=$2; shift ;;
        --dir) dir=$2; shift ;;
        --bench) bench=$2; shift ;;
        --threads|--timeout|--ceiling|--whole-ceiling) run_args+=("$1" "$2"); shift ;;
        *) echo "usage: bash bench/hostile.sh [--huge] [--threads N] [--seed N] [--timeout S]" \
                "[--ceiling MiB] [--whole-ceiling MiB] [--bench PATH] [--dir DIR]" >&2; exit 2 ;;
    esac
    shift
done

bash scripts/setup.sh
if [ -z "$bench" ]; then
    # The same release build as the benchmark's (bench/run.sh).
    if [ ! -f build-release/CMakeCache.txt ]; then
        cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    if ! log=$(cmake --build build-release --target lexavo-bench 2>&1); then
        printf '%s\n' "$log" >&2
        exit 1
    fi
    bench=build-release/bench/lexavo-bench
fi

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
generator=bench/hostile_corpus.py
# A corpus is made again when the generator, the seed or its place changes
# (the external-entity cases name a file of the corpus by its full path).
# `need_gb` is the disk it takes; the old corpus is removed first.
corpus() {
    local out=$1 need_gb=$2 key free_kb old_kb
    shift 2
    key="$(cat "$generator" bench/writers.py | sha256sum | cut -c1-16) seed=$seed $out $*"
    if [ "$(cat "$out/.stamp" 2>/dev/null)" != "$key" ]; then
        free_kb=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
        old_kb=$(du -sk "$out" 2>/dev/null | cut -f1 || echo 0)
        if [ $((free_kb + old_kb)) -lt $(((need_gb + 2) * 1024 * 1024)) ]; then
            echo "hostile: $out needs about $need_gb GB; $dir has $(((free_kb + old_kb) / 1024 / 1024)) GB" >&2
            exit 2
        fi
        python3 "$generator" --out "$out" --seed "$seed" "$@"
        echo "$key" >"$out/.stamp"
    fi
}
corpus "$dir/corpus-seed$seed" 1
run_args+=(--corpus "$dir/corpus-seed$seed")
if [ $huge = 1 ]; then
    corpus "$dir/huge-seed$seed" 16 --huge
    run_args+=(--huge-corpus "$dir/huge-seed$seed")
fi

exec python3 bench/hostile_run.py --bench "$bench" "${run_args[@]}"
