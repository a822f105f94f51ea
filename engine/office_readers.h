// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The WordprocessingML and PresentationML readers over the OOXML package
// layer.

#include <functional>
#include <string>
#include <string_view>

#include "ooxml.h"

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

}  // namespace lexavo
