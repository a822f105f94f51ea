// SPDX-License-Identifier: AGPL-3.0-or-later
// The system's default text encoding on POSIX: the code set of the user's locale.

#include <langinfo.h>
#include <locale.h>

#include <string>

#include "encoding.h"

namespace lexavo {

std::string system_default_encoding() {
    static const std::string name = [] {
        locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (loc == static_cast<locale_t>(0)) return std::string("UTF-8");
        std::string codeset = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
        // The plain C/POSIX locale reports ASCII; files here are UTF-8.
        if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII")
            return std::string("UTF-8");
        return codeset;
    }();
    return name;
}

}  // namespace lexavo
