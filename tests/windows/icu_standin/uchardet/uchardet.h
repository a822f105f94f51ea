// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The encoding detector's interface as the decoder uses it, for the Windows
// test program (see unicode/standin.h): no detector is ever made.

#include <cstddef>

struct uchardet;
using uchardet_t = uchardet*;

uchardet_t uchardet_new();
void uchardet_delete(uchardet_t detector);
int uchardet_handle_data(uchardet_t detector, const char* data, std::size_t length);
void uchardet_data_end(uchardet_t detector);
const char* uchardet_get_charset(uchardet_t detector);
