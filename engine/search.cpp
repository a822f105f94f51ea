// SPDX-License-Identifier: AGPL-3.0-or-later
// search_string_in_file: the dispatch by ending and the outer error guard.

#include "lexavo/search.h"

#include <exception>

#include "formats.h"

namespace lexavo {

SearchResult search_string_in_file(const std::string& file_path, const std::string& search_string,
                                   ResultMap& map) {
    try {
        // Case-sensitive on purpose: only these exact endings are searched,
        // so REPORT.TXT and page.htm are passed over.
        if (ends_with(file_path, ".txt")) return search_plain_text(file_path, search_string, map);
        if (ends_with(file_path, ".html")) return search_html(file_path, search_string, map);
        if (ends_with(file_path, ".csv")) return search_plain_text(file_path, search_string, map);
        if (ends_with(file_path, ".docx")) return search_docx(file_path, search_string, map);
        if (ends_with(file_path, ".xlsx")) return search_xlsx(file_path, search_string, map);
        if (ends_with(file_path, ".xls")) return search_xls(file_path, search_string, map);
        if (ends_with(file_path, ".pptx")) return search_pptx(file_path, search_string, map);
        if (ends_with(file_path, ".pdf")) return search_pdf(file_path, search_string, map);
        return std::nullopt;
    } catch (const std::exception& e) {
        return ResultLine::error("Error reading " + file_path + ": " + e.what());
    } catch (...) {
        return ResultLine::error("Error reading " + file_path + ": unknown error");
    }
}

}  // namespace lexavo
