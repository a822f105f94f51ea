#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs every Debian 12 package that building and testing Lexavo needs.
# Only missing packages are installed; runs as root or through sudo.
set -euo pipefail

packages=(
    # build
    cmake g++ ninja-build pkg-config
    # GUI toolkit
    qt6-base-dev qt6-qpa-plugins
    # text decoding and detection
    libicu-dev libuchardet-dev
    # OOXML packages, OLE2 workbooks
    libzip-dev libexpat1-dev libgsf-1-dev
    # PDF text (static MuPDF and the libraries it needs but does not declare)
    libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libjpeg-dev
    libharfbuzz-dev libfreetype-dev zlib1g-dev
    # tests
    libgtest-dev libgmock-dev zip
    # sanitizers and fuzzers
    clang libclang-rt-14-dev
    # the source format check
    clang-format
    # fonts: Cyrillic, "Arial" and "Consolas" stand-ins, the two pictographs
    fonts-liberation2 fonts-dejavu-core fonts-noto-color-emoji fonts-droid-fallback
    # Windows compile checks, and the Windows tests run under Wine
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine64
    # screenshots
    xvfb xauth imagemagick
    # the benchmark (bench/run.sh) and the hostile run (bench/hostile.sh): their
    # scripts, and the tools the benchmark runs side by side
    python3 ripgrep poppler-utils unzip
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

echo "setup: installing ${missing[*]}" >&2
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
