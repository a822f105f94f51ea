// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The bodies of the OOXML fuzz targets, shared by the fuzzers and by the test
// that replays the inputs which once found a fault (tests/data/fuzz/<target>/).
//
// An input whose first byte is even is a whole package. One whose first byte
// is odd is the XML of a single part (the main document, a slide, or a
// relationship part), wrapped here into an otherwise sound package, so that
// mutations reach the XML handlers instead of the zip checksums.

#include <stdexcept>
#include <string>
#include <string_view>

#include "office_readers.h"
#include "ooxml.h"
#include "ooxml_fixture.h"
#include "text.h"

namespace lexavo::fuzzing {

// Small enough that one input never takes long.
inline ooxml::Limits fuzz_limits() {
    ooxml::Limits limits;
    limits.max_part_bytes = 8u << 20;
    limits.max_total_bytes = 16u << 20;
    return limits;
}

// Lowers every unit and looks for a fixed term, as a search would.
inline bool sink_unit(std::string_view text) {
    return to_lower(text).find("needle") == std::string::npos;
}

inline std::string as_package(std::string_view input, std::string (*wrap)(const std::string&)) {
    if (input.empty() || (static_cast<unsigned char>(input[0]) & 1) == 0) {
        return std::string(input);
    }
    return wrap(std::string(input.substr(1)));
}

// Every layer operation over the package: main part, relationships of the
// package and of the main part, a full parse of the main part with a handler
// that reads every attribute, and the slide list when there is one.
inline void run_ooxml_target(std::string_view input) {
    class Toucher : public ooxml::XmlHandler {
    public:
        void start_element(const ooxml::XmlName& name, const ooxml::XmlAttributes& a) override {
            size_ += name.ns.size() + name.local.size();
            size_ += a.get({}, "id").value_or("").size();
        }
        void characters(std::string_view text) override { size_ += text.size(); }
        std::size_t size_ = 0;
    };
    const std::string bytes = as_package(input, [](const std::string& xml) {
        // The input is the package relationships themselves.
        return lexavo::testing::make_zip({{"_rels/.rels", xml}, {"a/b.xml", "<b/>"}});
    });
    try {
        const ooxml::Package package = ooxml::Package::from_bytes(bytes, fuzz_limits());
        (void)package.relationships("");
        const std::string main = package.main_part();
        (void)package.relationships(main);
        Toucher toucher;
        package.parse_part(main, toucher);
        (void)ooxml::slide_parts(package, main);
    } catch (const std::runtime_error&) {
    }
}

inline void run_docx_target(std::string_view input) {
    const std::string bytes = as_package(input, [](const std::string& xml) {
        return lexavo::testing::make_zip(
            {{"_rels/.rels", lexavo::testing::package_rels("word/document.xml")},
             {"word/document.xml", xml}});
    });
    try {
        const ooxml::Package package = ooxml::Package::from_bytes(bytes, fuzz_limits());
        read_docx_paragraphs(package, sink_unit);
    } catch (const std::runtime_error&) {
    }
}

inline void run_pptx_target(std::string_view input) {
    const std::string bytes = as_package(input, [](const std::string& xml) {
        // Two places in the presentation name the same slide.
        return lexavo::testing::pptx_package({xml}, {0, 0});
    });
    try {
        const ooxml::Package package = ooxml::Package::from_bytes(bytes, fuzz_limits());
        read_pptx_shapes(package, sink_unit);
    } catch (const std::runtime_error&) {
    }
}

}  // namespace lexavo::fuzzing
