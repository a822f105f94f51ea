#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs the tests of the Windows sources under Wine: cross-builds
# tests/windows with MinGW-w64 into build-wine, then runs the program in a
# fresh Wine prefix in a temporary folder, once in the default code page and
# once each in the Cyrillic and Korean ones. Fails on any failed test.
# Arguments are passed to the test program (--gtest_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake -S tests/windows -B build-wine -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/tests/windows/mingw.cmake" >/dev/null
cmake --build build-wine
program=$PWD/build-wine/windows_tests.exe

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
work=$(mktemp -d)
export WINEPREFIX=$work/prefix
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    chmod -R u+rwx "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# No debugging chatter, no Mono or Gecko installers, and every BSTR through
# the task allocator so that the tests' allocator spy sees it.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" OANOCACHE=1

# Root reads every file whatever its mode; without these capabilities the
# permission bits refuse root too, as they refuse a user on Windows. Every
# Wine process, the wine server included, starts under the reduced set.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --bounding-set=-dac_override,-dac_read_search --)
fi

"${as_user[@]}" "$wine" wineboot --init 2>/dev/null
"$wineserver" -w

# What the tests cannot make from inside Wine: a folder nobody may list or
# enter, and a drive letter mapped to a folder.
dos_path() { printf 'Z:%s' "${1//\//\\}"; }
mkdir -p "$work/walk/closed" "$work/mapped"
echo "inside" >"$work/walk/closed/inside.doc"
chmod 000 "$work/walk/closed"
ln -s "$work/mapped" "$WINEPREFIX/dosdevices/m:"
export LEXAVO_CLOSED_FOLDER
LEXAVO_CLOSED_FOLDER=$(dos_path "$work/walk/closed")
export LEXAVO_MAPPED_DRIVE=M: LEXAVO_MAPPED_TARGET
LEXAVO_MAPPED_TARGET=$(dos_path "$work/mapped")

# Wine takes the ANSI code page from the locale variables; the locales
# need not be installed.
run() {
    local locale=$1 acp=$2
    shift 2
    "${as_user[@]}" env LANG=C.UTF-8 LC_ALL="$locale" LEXAVO_EXPECTED_ACP="$acp" \
        "$wine" "$program" "$@"
}

run "" 1252 "$@"
# The system's default encoding under two more ANSI code pages.
run ru_RU.UTF-8 1251 --gtest_filter='SystemEncoding.*'
run ko_KR.UTF-8 949 --gtest_filter='SystemEncoding.*'
"$wineserver" -w
