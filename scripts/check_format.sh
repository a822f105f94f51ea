#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Fails when a tracked C++ source differs from .clang-format. The generated
# icon data (app/icon.cpp) is left out: its layout is the generator's.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | grep -zv '^app/icon\.cpp$' | xargs -0 clang-format --dry-run --Werror
