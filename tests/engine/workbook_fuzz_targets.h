// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The bodies of the workbook fuzz targets, shared by the fuzzers and by the
// tests that replay the inputs which once found a fault
// (tests/data/fuzz/<target>/). Every outcome must be a result or a
// failure with a reason, never a crash or a hang.

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "biff.h"
#include "ooxml_fixture.h"
#include "search.h"

namespace lexavo::fuzzing {

// A compound file when the input starts with its signature, otherwise a
// workbook stream.
inline void run_biff_target(std::string_view input) {
    try {
        if (input.starts_with("\xD0\xCF\x11\xE0")) {
            (void)read_xls_workbook(input);
        } else {
            (void)parse_biff_workbook(input);
        }
    } catch (const std::runtime_error&) {
    }
}

// The input is split at "|||" into a worksheet, the shared strings, the
// styles and the workbook part; they are packed into a zip archive, so that
// mutations reach the XML readers instead of the archive's checksums. The
// search reads files, so the package goes through a temporary file.
inline void run_xlsx_target(std::string_view input) {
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

    // One name per process and thread: fuzzers may run as several jobs.
    static const std::string process_tag = std::to_string(std::random_device{}());
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("lexavo_xlsx_target_" + process_tag + "_" +
          std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) + ".xlsx"))
            .string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string zip = lexavo::testing::make_zip(entries);
        out.write(zip.data(), static_cast<std::streamsize>(zip.size()));
    }
    ResultMap map;
    (void)search_string_in_file(path, "needle", map);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace lexavo::fuzzing
