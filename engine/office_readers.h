#pragma once
// The WordprocessingML and PresentationML readers over the OOXML package
// layer, and the read-whole search that the .docx and .pptx branches share.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ooxml.h"
#include "result_map.h"
#include "search.h"
#include "text.h"

namespace lexavo {

// Receives the text of each unit in document order. Returning false says that
// no more texts are wanted; the reader still parses every part it reads to its
// end, so damage after the first match is still reported.
using UnitSink = std::function<bool(std::string_view text)>;

// The paragraphs that stand directly in the main document's body. Reads
// _rels/.rels and the main document part. Throws when the package has no
// main part, the main part is not a WordprocessingML document, or a part it
// reads is damaged.
void read_docx_paragraphs(const ooxml::Package& package, const UnitSink& sink);

// The text of every text-carrying shape of every slide, slides in
// presentation order and shapes in each slide's order. Reads the package
// relationships, the presentation part and its relationships, and every
// slide. Throws when the main part is not a presentation, a slide is missing
// or is not a slide, or a part it reads is damaged.
void read_pptx_shapes(const ooxml::Package& package, const UnitSink& sink);

// Runs `read` over the package, lowering each unit and keeping the first one
// that contains `search_string`. Only once the reader has returned, so every
// part it read has parsed cleanly, is the match stored in `map` and the path
// returned; no match gives no result line.
template <typename Reader>
[[nodiscard]] SearchResult search_read_whole(const ooxml::Package& package, Reader read,
                                             const std::string& file_path,
                                             const std::string& search_string, ResultMap& map) {
    std::optional<std::string> matched;
    read(package, [&](std::string_view text) {
        std::string lowered = to_lower(text);
        if (lowered.find(search_string) == std::string::npos) return true;
        matched = std::move(lowered);
        return false;
    });
    if (!matched) return std::nullopt;
    result_add_to_dic(search_string, file_path, *matched, map);
    return ResultLine::match(file_path);
}

}  // namespace lexavo
