// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The per-format branches of search_string_in_file. Each one runs inside the
// dispatch's error guard: a failure it does not turn into its own error text
// leaves it as an exception, which the guard turns into "Error reading ...".

#include <string>

#include "lexavo/search.h"

namespace lexavo {

SearchResult search_plain_text(const std::string& file_path, const std::string& search_string,
                               ResultMap& map);  // .txt and .csv
SearchResult search_html(const std::string& file_path, const std::string& search_string,
                         ResultMap& map);
SearchResult search_docx(const std::string& file_path, const std::string& search_string,
                         ResultMap& map);
SearchResult search_xlsx(const std::string& file_path, const std::string& search_string,
                         ResultMap& map);
SearchResult search_xls(const std::string& file_path, const std::string& search_string,
                        ResultMap& map);
SearchResult search_pptx(const std::string& file_path, const std::string& search_string,
                         ResultMap& map);
SearchResult search_pdf(const std::string& file_path, const std::string& search_string,
                        ResultMap& map);

}  // namespace lexavo
