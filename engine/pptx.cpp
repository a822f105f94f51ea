// SPDX-License-Identifier: AGPL-3.0-or-later
// The .pptx branch of search_string_in_file and its PresentationML reader:
// the text of each slide's own shapes, slides in presentation order.

#include "pptx.h"

#include <optional>
#include <stdexcept>

#include "file_io.h"

namespace lexavo {
namespace {

// Turns a presentation package into a run of shape texts and searches them one at a time. The
// presentation part is parsed first for its ordered slide ids, which are resolved through its
// relationships to part names before the first slide is opened. Each slide then gets its own
// streaming handler, which tracks element depth and gathers the text of one shape at a time for
// the sink. A single flag, owned by the slide loop and shared by the handlers, records that the
// sink has had enough.
constexpr std::string_view presentation_ns =
    "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr std::string_view strict_presentation_ns =
    "http://purl.oclc.org/ooxml/presentationml/main";
constexpr std::string_view drawing_ns = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view strict_drawing_ns = "http://purl.oclc.org/ooxml/drawingml/main";

// Depths of the elements the reader looks at, the root element (p:sld) being 1.
constexpr int shape_tree_depth = 3;
// With p:cSld at depth 2, the levels spell one path: p:sld, p:cSld, p:spTree, p:sp, p:txBody, a:p,
// a:r or a:fld, a:t. A shape inside a group starts at depth 5 or deeper, so it never matches
// shape_depth.
constexpr int shape_depth = 4;
constexpr int text_body_depth = 5;
constexpr int paragraph_depth = 6;
constexpr int run_depth = 7;
constexpr int text_depth = 8;

// Compares the namespace URI, not the prefix, and accepts both the transitional and the strict
// form of the format.
bool is_presentation(const ooxml::XmlName& name, std::string_view local) {
    return name.local == local && (name.ns == presentation_ns || name.ns == strict_presentation_ns);
}

bool is_drawing(const ooxml::XmlName& name, std::string_view local) {
    return name.local == local && (name.ns == drawing_ns || name.ns == strict_drawing_ns);
}

// Hands the text of each shape that stands directly in the slide's shape tree
// and carries a text frame (p:sp: autoshapes, text boxes, placeholders) to the
// sink. Pictures, graphic frames, connectors and groups are passed over with
// everything inside them.
class SlideHandler : public ooxml::XmlHandler {
public:
    SlideHandler(std::string_view part, const UnitSink& sink, bool& wanted)
        : part_(part), sink_(sink), wanted_(wanted) {}

    // Each level's flag is set only if its parent's flag is set, so in_text_ implies the whole
    // path above it. An element at the right depth under the wrong parent therefore leaves its
    // flag false, and so do its descendants.
    void start_element(const ooxml::XmlName& name, const ooxml::XmlAttributes&) override {
        ++depth_;
        switch (depth_) {
            case 1:
                if (!is_presentation(name, "sld")) {
                    throw std::runtime_error(std::string(part_) + " is not a slide");
                }
                break;
            case 2:
                in_common_data_ = is_presentation(name, "cSld");
                break;
            case shape_tree_depth:
                in_tree_ = in_common_data_ && is_presentation(name, "spTree");
                break;
            case shape_depth:
                in_shape_ = in_tree_ && is_presentation(name, "sp");
                paragraphs_ = 0;
                break;
            case text_body_depth:
                in_text_body_ = in_shape_ && is_presentation(name, "txBody");
                break;
            case paragraph_depth:
                // The counter is tested before it is raised, so the separator goes in front of
                // every paragraph but the first: paragraphs "a", "" and "b" give "a\n\nb", with no
                // trailing line feed.
                in_paragraph_ = in_text_body_ && is_drawing(name, "p");
                // A shape's paragraphs are joined by a line feed.
                if (in_paragraph_ && wanted_ && paragraphs_++ > 0) text_.append('\n');
                break;
            case run_depth:
                in_run_ = in_paragraph_ && (is_drawing(name, "r") || is_drawing(name, "fld"));
                // A line break inside a paragraph reads as a vertical tab.
                if (in_paragraph_ && wanted_ && is_drawing(name, "br")) text_.append('\v');
                break;
            case text_depth:
                in_text_ = in_run_ && is_drawing(name, "t");
                break;
            default:
                break;
        }
    }

    // Runs before the depth is lowered, so an element's end sees the same depth_ as its start and
    // clears the flag that start set.
    void end_element(const ooxml::XmlName&) override {
        switch (depth_) {
            case 2:
                in_common_data_ = false;
                break;
            case shape_tree_depth:
                in_tree_ = false;
                break;
            case shape_depth:
                // Once the sink has returned false it is not called again, for this slide or a
                // later one. A p:sp without a text body still reaches it, with empty text.
                if (in_shape_ && wanted_) wanted_ = sink_(text_.text());
                in_shape_ = false;
                text_.clear();
                break;
            case text_body_depth:
                in_text_body_ = false;
                break;
            case paragraph_depth:
                in_paragraph_ = false;
                break;
            case run_depth:
                in_run_ = false;
                break;
            case text_depth:
                in_text_ = false;
                break;
            default:
                break;
        }
        --depth_;
    }

    void characters(std::string_view piece) override {
        // Appends, so text that arrives in several calls or runs joins without a gap. White space
        // between elements is dropped because in_text_ is false there.
        if (in_text_ && wanted_) text_.append(piece);
    }

private:
    std::string_view part_;
    const UnitSink& sink_;
    bool& wanted_;  // false once the sink wants no more shapes; shared by all slides
    UnitText text_{"shape"};
    int depth_ = 0;
    int paragraphs_ = 0;           // paragraphs of the current shape so far
    bool in_common_data_ = false;  // in p:cSld
    bool in_tree_ = false;
    bool in_shape_ = false;
    bool in_text_body_ = false;
    bool in_paragraph_ = false;
    bool in_run_ = false;
    bool in_text_ = false;
};

// Collects the r:id of every slide id in the presentation's slide id list.
class SlideListHandler : public ooxml::XmlHandler {
public:
    SlideListHandler(std::string_view part, std::size_t max_items, std::vector<std::string>& ids)
        : part_(part), max_items_(max_items), ids_(ids) {}

    // A wrong root element does not throw here; it is only remembered, and slide_parts asks
    // found_presentation() once parsing is over.
    void start_element(const ooxml::XmlName& name,
                       const ooxml::XmlAttributes& attributes) override {
        ++depth_;
        if (depth_ == 1) {
            is_presentation_ = is_presentation(name, "presentation");
        } else if (depth_ == 2) {
            in_list_ = is_presentation(name, "sldIdLst");
        } else if (depth_ == 3 && in_list_ && is_presentation(name, "sldId")) {
            // Checked before adding, so exactly max_items_ ids are accepted: with a limit of 3,
            // the fourth p:sldId throws.
            if (ids_.size() >= max_items_) {
                throw std::runtime_error("too many slides in " + std::string(part_));
            }
            // An entry without an r:id is still added, so that slide_parts looks it up instead of
            // the slide being skipped unnoticed.
            ids_.emplace_back(attributes.relationship_id().value_or(""));
        }
    }
    void end_element(const ooxml::XmlName&) override {
        if (depth_ == 2) in_list_ = false;
        --depth_;
    }
    [[nodiscard]] bool found_presentation() const { return is_presentation_; }

private:
    std::string_view part_;
    std::size_t max_items_;
    std::vector<std::string>& ids_;
    int depth_ = 0;
    bool in_list_ = false;
    bool is_presentation_ = false;
};

}  // namespace

// Returns part names in list order, without removing duplicates: two ids that lead to the same
// part yield it twice.
std::vector<std::string> slide_parts(const ooxml::Package& package,
                                     std::string_view presentation_part) {
    std::vector<std::string> ids;
    SlideListHandler handler(presentation_part, package.limits().max_list_items, ids);
    package.parse_part(presentation_part, handler);
    if (!handler.found_presentation()) {
        throw std::runtime_error(std::string(presentation_part) + " is not a presentation");
    }
    const ooxml::Relationships rels = package.relationships(presentation_part);
    std::vector<std::string> parts;
    parts.reserve(ids.size());
    for (const std::string& id : ids) {
        const ooxml::Relationship* slide = rels.by_id(id);
        // An external target has no part in the package to parse, so it fails just as an unknown
        // id does.
        if (!slide || slide->external) {
            throw std::runtime_error("slide " + id + " has no relationship in " +
                                     ooxml::relationship_part_name(presentation_part));
        }
        parts.push_back(slide->target);
    }
    return parts;
}

// The loop does not stop when `wanted` turns false: the remaining slides are still parsed, with
// their text ignored, so a later part that is not a slide throws even after a match.
void read_pptx_shapes(const ooxml::Package& package, const UnitSink& sink) {
    const std::string presentation = package.main_part();
    bool wanted = true;
    for (const std::string& slide : slide_parts(package, presentation)) {
        SlideHandler handler(slide, sink, wanted);
        package.parse_part(slide, handler);
    }
}

// An exception from reading the shapes leaves before result() is reached, so the caller gets the
// error and no search result, even if an earlier shape matched.
SearchResult search_pptx(const std::string& file_path, const std::string& search_string,
                         ResultMap& map) {
    const ooxml::Package package = ooxml::Package::from_bytes(read_file_bytes(file_path));
    UnitSearch search(file_path, search_string, map);
    read_pptx_shapes(package, search.sink());
    return search.result();
}

}  // namespace lexavo
