// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The formats the program searches, as the format table gives them: the path
// endings with their kinds. The dispatch reads the same table for each
// format's search; the walk, the split of a run's files and the main window's
// title read it here.

#include <span>
#include <string>
#include <string_view>

namespace lexavo {

// How a run searches a file of the format.
enum class FormatKind {
    ordinary,    // in the run's thread pool, by search_string_in_file
    legacy_doc,  // one at a time through a Word-compatible application
    legacy_ppt,  // one at a time through a PowerPoint-compatible application
};

struct Format {
    std::string_view extension;  // the path ending, with its dot
    FormatKind kind;
};

// Every supported format, in the order the program names them: .txt .pdf
// .docx .xlsx .xls .html .csv .pptx .doc .ppt. No extension ends another,
// so a path has at most one format and the order never decides it.
[[nodiscard]] std::span<const Format> supported_formats();

// The format whose extension ends the whole path text, or null. Case-
// sensitive on purpose: only these exact endings are searched, so REPORT.TXT
// and page.htm are passed over.
[[nodiscard]] const Format* format_of(std::string_view path);

// The extensions in the table's order, joined by ", " (".txt, .pdf, ...").
[[nodiscard]] std::string extension_list();

}  // namespace lexavo
