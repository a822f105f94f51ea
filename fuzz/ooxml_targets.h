// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The bodies of the OOXML fuzz targets, shared by the fuzzers and by the test
// that replays their corpora (tests/data/fuzz/<target>/).
//
// An input whose first byte is even is a whole package. One whose first byte
// is odd is the XML of a single part (the main document, a slide, or a
// relationship part), wrapped here into an otherwise sound package, so that
// mutations reach the XML handlers instead of the zip checksums.

#include <stdexcept>
#include <string>
#include <string_view>

#include "docx.h"
#include "ooxml.h"
#include "ooxml_fixture.h"
#include "pptx.h"
#include "target_checks.h"

namespace lexavo::fuzzing {

// Small enough that one input never takes long.
inline ooxml::Limits fuzz_limits() {
    ooxml::Limits limits;
    limits.max_part_bytes = 8u << 20;
    limits.max_total_bytes = 16u << 20;
    return limits;
}

// Hands every unit to the search's test until one matches, as a search does.
inline Outcome read_units(void (*read)(const ooxml::Package&, const UnitSink&),
                          const std::string& bytes) {
    try {
        const ooxml::Package package = ooxml::Package::from_bytes(bytes, fuzz_limits());
        bool matched = false;
        read(package, [&](std::string_view text) {
            matched = unit_matches(text);
            return !matched;
        });
        return matched ? Outcome::matched : Outcome::read;
    } catch (const std::runtime_error&) {
        return Outcome::rejected;
    }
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
inline Outcome run_ooxml_target(std::string_view input) {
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
        (void)slide_parts(package, main);
        return Outcome::read;
    } catch (const std::runtime_error&) {
        return Outcome::rejected;
    }
}

inline Outcome run_docx_target(std::string_view input) {
    const std::string bytes = as_package(input, [](const std::string& xml) {
        return lexavo::testing::make_zip(
            {{"_rels/.rels", lexavo::testing::package_rels("word/document.xml")},
             {"word/document.xml", xml}});
    });
    return read_units(read_docx_paragraphs, bytes);
}

inline Outcome run_pptx_target(std::string_view input) {
    const std::string bytes = as_package(input, [](const std::string& xml) {
        // Two places in the presentation name the same slide.
        return lexavo::testing::pptx_package({xml}, {0, 0});
    });
    return read_units(read_pptx_shapes, bytes);
}

}  // namespace lexavo::fuzzing
