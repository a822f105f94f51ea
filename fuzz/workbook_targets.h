// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The bodies of the workbook fuzz targets, shared by the fuzzers and by the
// test that replays their corpora (tests/data/fuzz/<target>/). Every outcome
// must be a result or a failure with a reason, never a crash or a hang.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml.h"
#include "ooxml_fixture.h"
#include "ooxml_targets.h"
#include "target_checks.h"
#include "xls.h"
#include "xlsx.h"

namespace lexavo::fuzzing {

// A compound file when the input starts with its signature, otherwise a
// workbook stream. Every text and sheet name read is UTF-8, and each sheet's
// cells come in reading order, one per position, text cells naming a text.
inline Outcome run_biff_target(std::string_view input) {
    BiffWorkbook book;
    try {
        book = input.starts_with("\xD0\xCF\x11\xE0") ? read_xls_workbook(input)
                                                     : parse_biff_workbook(input);
    } catch (const std::runtime_error&) {
        return Outcome::rejected;
    }
    for (const std::string& text : book.strings) {
        require(is_valid_utf8(text), "a text of the workbook is not UTF-8");
    }
    bool matched = false;
    for (const BiffSheet& sheet : book.sheets) {
        require(is_valid_utf8(sheet.name), "a sheet name is not UTF-8");
        const BiffCell* previous = nullptr;
        for (const BiffCell& cell : sheet.cells) {
            require(previous == nullptr || previous->row < cell.row ||
                        (previous->row == cell.row && previous->col < cell.col),
                    "the cells of a sheet are out of reading order");
            previous = &cell;
            if (cell.value.kind != BiffValue::Kind::text) continue;
            require(cell.value.text < book.strings.size(), "a text cell names no text");
            matched = matched || unit_matches(book.strings[cell.value.text]);
        }
    }
    return matched ? Outcome::matched : Outcome::read;
}

// The cells of the package in `bytes`, searched as the .xlsx search does; a
// match keeps the workbook's fixed context.
inline Outcome search_workbook(std::string bytes) {
    return search_in_memory(
        [&](UnitSearch& search) {
            const ooxml::Package package =
                ooxml::Package::from_bytes(std::move(bytes), fuzz_limits());
            read_xlsx_cells(package, [&](std::string_view sheet, std::string_view text) {
                require(is_valid_utf8(sheet), "a sheet name is not UTF-8");
                require(is_valid_utf8(text), "a unit is not UTF-8");
                return search.cell(sheet, text);
            });
        },
        Wording{{}, true});
}

// An input that starts as a zip archive does is a whole package. Any other is
// split at "|||" into a worksheet, the shared strings, the styles and the
// workbook part; they are packed into a zip archive, so that mutations reach
// the XML readers instead of the archive's checksums.
inline Outcome run_xlsx_target(std::string_view input) {
    if (input.starts_with("PK\x03\x04")) return search_workbook(std::string(input));

    static const std::string workbook_rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/styles\" Target=\"styles.xml\"/></Relationships>";
    static const std::string default_workbook =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    constexpr std::string_view separator = "|||";

    std::vector<std::string> parts;
    while (parts.size() < 3) {
        const std::size_t at = input.find(separator);
        if (at == std::string_view::npos) break;
        parts.emplace_back(input.substr(0, at));
        input.remove_prefix(at + separator.size());
    }
    parts.emplace_back(input);

    std::vector<lexavo::testing::ZipEntry> entries = {
        {"_rels/.rels", lexavo::testing::package_rels("xl/workbook.xml")},
        {"xl/_rels/workbook.xml.rels", workbook_rels},
        {"xl/worksheets/sheet1.xml", parts[0]},
        {"xl/workbook.xml", parts.size() > 3 ? parts[3] : default_workbook}};
    if (parts.size() > 1) entries.push_back({"xl/sharedStrings.xml", parts[1]});
    if (parts.size() > 2) entries.push_back({"xl/styles.xml", parts[2]});

    return search_workbook(lexavo::testing::make_zip(entries));
}

}  // namespace lexavo::fuzzing
