// SPDX-License-Identifier: AGPL-3.0-or-later
// Tests of the format table.

#include "lexavo/formats.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace lexavo {
namespace {

TEST(Formats, ListedInTheOrderTheWindowNamesThem) {
    // The whole string is compared, so adding, removing or reordering a format changes this line
    // too.
    EXPECT_EQ(extension_list(), ".txt, .pdf, .docx, .xlsx, .xls, .html, .csv, .pptx, .doc, .ppt");
}

TEST(Formats, EachPathHasTheFormatOfItsWholeEnding) {
    struct Case {
        const char* path;
        std::optional<std::string_view> extension;  // none: no format
        // Rows that leave the kind out expect ordinary; in this table only .doc and .ppt have a
        // kind of their own.
        FormatKind kind = FormatKind::ordinary;
    };
    const Case cases[] = {
        {"report.doc", ".doc", FormatKind::legacy_doc},
        {"report.docx", ".docx"},  // not .doc
        {"deck.ppt", ".ppt", FormatKind::legacy_ppt},
        {"deck.pptx", ".pptx"},  // not .ppt
        {"book.xls", ".xls"},
        {"book.xlsx", ".xlsx"},  // not .xls
        {"page.html", ".html"},
        {"page.htm", std::nullopt},
        {"REPORT.DOC", std::nullopt},  // endings are case-sensitive
        {"a.doc.bak", std::nullopt},
        {"folder.pdf/inner", std::nullopt},
        {".csv", ".csv"},
    };
    for (const Case& c : cases) {
        const Format* format = format_of(c.path);
        // Without a format there is no extension or kind to compare, so a null pointer is the
        // whole expectation.
        if (!c.extension) {
            EXPECT_EQ(format, nullptr) << c.path;
            continue;
        }
        // Fatal, because the next checks read through the pointer.
        ASSERT_NE(format, nullptr) << c.path;
        EXPECT_EQ(format->extension, *c.extension) << c.path;
        EXPECT_EQ(format->kind, c.kind) << c.path;
    }
}

}  // namespace
}  // namespace lexavo
