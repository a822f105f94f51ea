// SPDX-License-Identifier: AGPL-3.0-or-later
// The system's default text encoding on Windows: the ANSI code page.

#include <windows.h>

#include <string>

#include "encoding.h"

namespace lexavo {

std::string system_default_encoding() {
    const UINT acp = GetACP();
    if (acp == CP_UTF8) return "UTF-8";
    return "cp" + std::to_string(acp);
}

}  // namespace lexavo
