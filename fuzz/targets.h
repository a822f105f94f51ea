// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Every fuzz target body. The target X_fuzzer runs lexavo::fuzzing::run_X_target
// on each input, and its corpus is tests/data/fuzz/X_fuzzer/.

#include "ooxml_targets.h"
#include "pdf_target.h"
#include "text_target.h"
#include "workbook_targets.h"
