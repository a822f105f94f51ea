// Feeds arbitrary parts to the .xlsx search. The input is split at "|||"
// into a worksheet, the shared strings, the styles and the workbook part;
// they are packed into a zip archive, so the mutations reach the XML readers
// instead of failing the archive's checksums. Every outcome must be a result
// line or none, never a crash or a hang.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/engine/ooxml_fixture.h"
#include "search.h"

namespace {

constexpr std::string_view separator = "|||";

std::vector<std::string> split(std::string_view input) {
    std::vector<std::string> parts;
    while (parts.size() < 3) {
        const std::size_t at = input.find(separator);
        if (at == std::string_view::npos) break;
        parts.emplace_back(input.substr(0, at));
        input.remove_prefix(at + separator.size());
    }
    parts.emplace_back(input);
    return parts;
}

const std::string workbook_rels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/styles\" Target=\"styles.xml\"/></Relationships>";

const std::string default_workbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("xlsx_fuzzer_" + std::to_string(getpid()) + ".xlsx"))
            .string();
    const auto parts = split(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<lexavo::testing::ZipEntry> entries = {
        {"_rels/.rels", lexavo::testing::package_rels("xl/workbook.xml")},
        {"xl/_rels/workbook.xml.rels", workbook_rels},
        {"xl/worksheets/sheet1.xml", parts[0]},
        {"xl/workbook.xml", parts.size() > 3 ? parts[3] : default_workbook}};
    if (parts.size() > 1) entries.push_back({"xl/sharedStrings.xml", parts[1]});
    if (parts.size() > 2) entries.push_back({"xl/styles.xml", parts[2]});
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string zip = lexavo::testing::make_zip(entries);
        out.write(zip.data(), static_cast<std::streamsize>(zip.size()));
    }
    lexavo::ResultMap map;
    (void)lexavo::search_string_in_file(path, "needle", map);
    return 0;
}
