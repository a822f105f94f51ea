// SPDX-License-Identifier: AGPL-3.0-or-later
// The .docx branch of search_string_in_file and its WordprocessingML reader:
// the body paragraphs of the main document, streamed from the package.

#include "docx.h"

#include <stdexcept>

#include "file_io.h"

namespace lexavo {
namespace {

constexpr std::string_view word_ns = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view strict_word_ns = "http://purl.oclc.org/ooxml/wordprocessingml/main";

// Depths of the elements the reader looks at, the root element being 1.
constexpr int body_depth = 2;
constexpr int paragraph_depth = 3;
constexpr int paragraph_child_depth = 4;

bool is_word(const ooxml::XmlName& name, std::string_view local) {
    return name.local == local && (name.ns == word_ns || name.ns == strict_word_ns);
}

// Hands each body paragraph's text to the sink. Only runs that stand directly
// in the paragraph or in one of its hyperlinks are read; every other container
// (tables, content controls, tracked insertions, simple fields, text boxes
// inside drawings) is passed over by depth.
class DocumentHandler : public ooxml::XmlHandler {
public:
    DocumentHandler(std::string_view part, const UnitSink& sink) : part_(part), sink_(sink) {}

    void start_element(const ooxml::XmlName& name,
                       const ooxml::XmlAttributes& attributes) override {
        ++depth_;
        if (depth_ == 1) {
            if (!is_word(name, "document")) {
                throw std::runtime_error(std::string(part_) +
                                         " is not a WordprocessingML document");
            }
        } else if (depth_ == body_depth) {
            in_body_ = is_word(name, "body");
        } else if (depth_ == paragraph_depth) {
            in_paragraph_ = in_body_ && is_word(name, "p");
        } else if (in_paragraph_ && depth_ == paragraph_child_depth) {
            if (is_word(name, "r")) run_depth_ = depth_;
            in_hyperlink_ = is_word(name, "hyperlink");
        } else if (in_hyperlink_ && depth_ == paragraph_child_depth + 1 && is_word(name, "r")) {
            run_depth_ = depth_;
        } else if (run_depth_ != 0 && depth_ == run_depth_ + 1 && wanted_) {
            run_content(name, attributes);
        }
    }

    void end_element(const ooxml::XmlName&) override {
        if (depth_ == run_depth_ + 1) in_text_ = false;
        if (depth_ == run_depth_) run_depth_ = 0;
        if (depth_ == paragraph_child_depth) in_hyperlink_ = false;
        if (depth_ == paragraph_depth && in_paragraph_) {
            in_paragraph_ = false;
            if (wanted_) wanted_ = sink_(text_.text());
            text_.clear();
        }
        if (depth_ == body_depth) in_body_ = false;
        --depth_;
    }

    void characters(std::string_view piece) override {
        if (in_text_) text_.append(piece);
    }

private:
    // A child of a run: text, or one of the marks that stand for a character.
    void run_content(const ooxml::XmlName& name, const ooxml::XmlAttributes& attributes) {
        if (name.ns != word_ns && name.ns != strict_word_ns) return;
        if (name.local == "t") {
            in_text_ = true;
        } else if (name.local == "tab") {
            text_.append('\t');
        } else if (name.local == "br") {
            // Page and column breaks add nothing; a text-wrapping one is a
            // line feed, also when it has no type.
            std::optional<std::string_view> type = attributes.get(name.ns, "type");
            if (!type || *type == "textWrapping") text_.append('\n');
        } else if (name.local == "cr") {
            text_.append('\n');
        } else if (name.local == "noBreakHyphen") {
            text_.append('-');
        }
    }

    std::string_view part_;
    const UnitSink& sink_;
    UnitText text_{"paragraph"};
    int depth_ = 0;
    int run_depth_ = 0;  // depth of the run being read, 0 outside one
    bool in_body_ = false;
    bool in_paragraph_ = false;
    bool in_hyperlink_ = false;
    bool in_text_ = false;
    bool wanted_ = true;  // false once the sink wants no more paragraphs
};

}  // namespace

void read_docx_paragraphs(const ooxml::Package& package, const UnitSink& sink) {
    const std::string document = package.main_part();
    DocumentHandler handler(document, sink);
    package.parse_part(document, handler);
}

SearchResult search_docx(const std::string& file_path, const std::string& search_string,
                         ResultMap& map) {
    const ooxml::Package package = ooxml::Package::from_bytes(read_file_bytes(file_path));
    UnitSearch search(file_path, search_string, map);
    read_docx_paragraphs(package, search.sink());
    return search.result();
}

}  // namespace lexavo
