// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The one table of the formats the program searches. Each row is
//     row(extension, kind, search)
// with the path ending (its dot included), its FormatKind, and the search of
// an ordinary file of the format (declared in the reader's header; no_search
// for the legacy kinds, which a run searches through automation). Rows stand
// in the order the program names the formats.
//
// formats.cpp expands the table into the endings and kinds, which need no
// reader, so that a program with the walk alone links without them;
// search.cpp expands it into the dispatch. A new format is its reader and a
// row here, with the reader's header among those below.

#include "docx.h"
#include "pdf.h"
#include "plain_text.h"
#include "pptx.h"
#include "xls.h"
#include "xlsx.h"

// clang-format off
#define LEXAVO_FORMAT_TABLE(row)                \
    row(".txt",  ordinary,   search_plain_text) \
    row(".pdf",  ordinary,   search_pdf)        \
    row(".docx", ordinary,   search_docx)       \
    row(".xlsx", ordinary,   search_xlsx)       \
    row(".xls",  ordinary,   search_xls)        \
    row(".html", ordinary,   search_html)       \
    row(".csv",  ordinary,   search_plain_text) \
    row(".pptx", ordinary,   search_pptx)       \
    row(".doc",  legacy_doc, no_search)         \
    row(".ppt",  legacy_ppt, no_search)
// clang-format on
