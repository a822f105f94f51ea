// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Builds OOXML packages for tests from XML strings, with the same zip library
// the readers use, so every fixture is readable text in the test itself.

#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lexavo/search.h"

namespace lexavo::testing {

struct ZipEntry {
    std::string name;
    std::string bytes;
};

// A zip archive holding the entries in order, deflated.
inline std::string make_zip(const std::vector<ZipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) throw std::runtime_error("zip_source_buffer_create failed");
    zip_source_keep(buffer);  // read the archive back after zip_close
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        throw std::runtime_error("zip_open_from_source failed");
    }
    for (const ZipEntry& entry : entries) {
        zip_source_t* data = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        if (!data || zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
            if (data) zip_source_free(data);
            zip_discard(archive);
            zip_source_free(buffer);
            throw std::runtime_error("zip_file_add failed for " + entry.name);
        }
    }
    if (zip_close(archive) < 0) {
        zip_discard(archive);
        zip_source_free(buffer);
        throw std::runtime_error("zip_close failed");
    }
    std::string out;
    zip_stat_t stat;
    if (zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
        out.resize(stat.size);
        const zip_int64_t got = zip_source_read(buffer, out.data(), out.size());
        out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

inline constexpr const char* xml_declaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// A package relationship part pointing at `main_part` as the office document.
inline std::string package_rels(const std::string& main_part) {
    return std::string(xml_declaration) +
           "<Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
           "officeDocument\" Target=\"" +
           main_part + "\"/></Relationships>";
}

// A minimal content types part; the readers do not need it, but real
// packages always have one.
inline std::string content_types() {
    return std::string(xml_declaration) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
}

// The namespace declarations a WordprocessingML document part carries.
inline constexpr const char* word_namespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

// The document part with `body` (the XML inside w:body).
inline std::string word_document(const std::string& body) {
    return std::string(xml_declaration) + "<w:document " + word_namespaces + "><w:body>" + body +
           "</w:body></w:document>";
}

// A .docx package whose main document holds `body`, plus any extra entries.
inline std::string docx_package(const std::string& body, std::vector<ZipEntry> extra = {}) {
    std::vector<ZipEntry> entries = {{"[Content_Types].xml", content_types()},
                                     {"_rels/.rels", package_rels("word/document.xml")},
                                     {"word/document.xml", word_document(body)}};
    for (ZipEntry& entry : extra) entries.push_back(std::move(entry));
    return make_zip(entries);
}

// The namespace declarations a PresentationML part carries.
inline constexpr const char* presentation_namespaces =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// A slide part whose shape tree holds `shapes`.
inline std::string slide_xml(const std::string& shapes) {
    return std::string(xml_declaration) + "<p:sld " + presentation_namespaces +
           "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
           "</p:nvGrpSpPr><p:grpSpPr/>" +
           shapes + "</p:spTree></p:cSld></p:sld>";
}

// A shape with a text body holding `paragraphs` (the a:p elements).
inline std::string text_shape(const std::string& paragraphs, int id = 2) {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) +
           "\" name=\"TextBox\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr/>"
           "<p:txBody><a:bodyPr/><a:lstStyle/>" +
           paragraphs + "</p:txBody></p:sp>";
}

// A paragraph of one run.
inline std::string text_paragraph(const std::string& text) {
    return "<a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" + text + "</a:t></a:r></a:p>";
}

// A .pptx package whose slides, in presentation order, are `slides` (each a
// whole slide part). Slide i is stored as ppt/slides/slide<i+1>.xml; `order`
// lists which stored slide comes at each place (empty: stored order).
inline std::string pptx_package(const std::vector<std::string>& slides, std::vector<int> order = {},
                                std::vector<ZipEntry> extra = {}) {
    if (order.empty()) {
        for (std::size_t i = 0; i < slides.size(); ++i) order.push_back(static_cast<int>(i));
    }
    std::string list;
    for (std::size_t place = 0; place < order.size(); ++place) {
        list += "<p:sldId id=\"" + std::to_string(256 + place) + "\" r:id=\"rId" +
                std::to_string(order[place] + 2) + "\"/>";
    }
    std::string rels = std::string(xml_declaration) +
                       "<Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" "
                       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships/slideMaster\" Target=\"slideMasters/slideMaster1.xml\"/>";
    for (std::size_t i = 0; i < slides.size(); ++i) {
        rels += "<Relationship Id=\"rId" + std::to_string(i + 2) +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "slide\" Target=\"slides/slide" +
                std::to_string(i + 1) + ".xml\"/>";
    }
    rels += "</Relationships>";
    std::vector<ZipEntry> entries = {
        {"[Content_Types].xml", content_types()},
        {"_rels/.rels", package_rels("ppt/presentation.xml")},
        {"ppt/presentation.xml", std::string(xml_declaration) + "<p:presentation " +
                                     presentation_namespaces + "><p:sldIdLst>" + list +
                                     "</p:sldIdLst></p:presentation>"},
        {"ppt/_rels/presentation.xml.rels", rels}};
    for (std::size_t i = 0; i < slides.size(); ++i) {
        entries.push_back({"ppt/slides/slide" + std::to_string(i + 1) + ".xml", slides[i]});
    }
    for (ZipEntry& entry : extra) entries.push_back(std::move(entry));
    return make_zip(entries);
}

// One search of a file and whether it should match.
struct SearchCase {
    const char* search;
    bool found;
};

// Searches the file once per case, each into a fresh map, and checks that it
// gives the path exactly when it should match.
inline void expect_searches(const std::string& path, const std::vector<SearchCase>& cases) {
    for (const SearchCase& c : cases) {
        ResultMap map;
        const SearchResult got = search_string_in_file(path, c.search, map);
        EXPECT_EQ(got, c.found ? SearchResult(ResultLine::match(path)) : std::nullopt)
            << c.search << ": " << (got ? got->text : "no result line");
    }
}

// Searches every path for `search` on `thread_count` threads at once, all
// storing into `map`; returns how many gave their path.
inline int search_on_threads(const std::vector<std::string>& paths, std::size_t thread_count,
                             const std::string& search, ResultMap& map) {
    std::atomic<int> matches{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = t; i < paths.size(); i += thread_count) {
                if (search_string_in_file(paths[i], search, map) == ResultLine::match(paths[i])) {
                    ++matches;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    return matches;
}

}  // namespace lexavo::testing
