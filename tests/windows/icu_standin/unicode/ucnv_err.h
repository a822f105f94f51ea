// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
#include "ucnv.h"
