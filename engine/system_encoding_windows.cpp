// SPDX-License-Identifier: AGPL-3.0-or-later
// The system's default text encoding on Windows: the ANSI code page.

#include <windows.h>

#include <string>

#include "encoding.h"

namespace lexavo {

std::string system_default_encoding() { return windows_code_page_encoding(GetACP()); }

}  // namespace lexavo
