#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Compiles every Windows-only source with the MinGW-w64 cross compiler, so
# that the Windows implementations of the platform layer stay buildable, and
# compiles the Windows resource scripts with windres.
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=x86_64-w64-mingw32-g++-posix
windres=x86_64-w64-mingw32-windres
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

status=0
while IFS= read -r src; do
    if ! "$cxx" -std=c++20 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -Iengine/include -Iengine -Iapp -Iapp/run \
            -c "$src" -o "$out/$(basename "$src").o"; then
        echo "check_windows: $src does not compile" >&2
        status=1
    fi
done < <(find engine app -name '*_windows.cpp' | sort)

while IFS= read -r rc; do
    if ! "$windres" -I "$(dirname "$rc")" -I app "$rc" -O coff -o "$out/$(basename "$rc").res"; then
        echo "check_windows: $rc does not compile" >&2
        status=1
    fi
done < <(find app -name '*.rc' 2>/dev/null | sort)
exit $status
