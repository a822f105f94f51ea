// SPDX-License-Identifier: AGPL-3.0-or-later
// search_ppt_file: a legacy PowerPoint presentation, walked shape by shape
// through a PowerPoint-compatible application's automation.

#include "legacy_frame.h"
#include "lexavo/legacy.h"
#include "lexavo/text.h"
#include "unit_search.h"

namespace lexavo {
namespace {

using automation::Object;
using automation::Value;

// The path when one shape's text holds the search string. A failure inside
// a shape skips that shape, one elsewhere in a slide skips the rest of the
// slide; only the walk over the slides themselves fails the search.
SearchResult search_presentation(const std::string& file_path, const std::string& search_string,
                                 const Object& ppt, ResultMap& map) {
    UnitSearch search(file_path, search_string, map);
    const Object slides = ppt.get("Slides").object();
    const auto slide_items = slides.enumerate();
    while (const auto slide = slide_items->next()) {
        try {
            const Object shapes = slide->object().get("Shapes").object();
            const auto shape_items = shapes.enumerate();
            while (const auto shape_value = shape_items->next()) {
                const Object& shape = shape_value->object();
                if (!shape.get("HasTextFrame").is_true()) continue;
                const Object text_frame = shape.get("TextFrame").object();
                if (!text_frame.get("HasText").is_true()) continue;
                try {
                    const std::string raw = text_frame.get("TextRange").object().get("Text").text();
                    // The context is cut from the trimmed text.
                    const std::string_view trimmed = trim(raw);
                    if (trimmed.empty()) continue;
                    if (!search.unit(trimmed)) return search.result();
                } catch (...) {
                    // Not reported: the next shape is tested.
                }
            }
        } catch (...) {
            // Not reported: the next slide is walked.
        }
    }
    return search.result();
}

const legacy::Application& powerpoint() {
    static const legacy::Application app{
        {"PowerPoint.Application", "PowerPoint.Application.16", "PowerPoint.Application.15",
         "PowerPoint.Application.14", "PowerPoint.Application.12"},
        "Presentations",
        "Ошибка: Не найдено совместимое приложение PowerPoint. Установите Microsoft Office или "
        "WPS.",
        // msoTrue: PowerPoint's booleans are numbers.
        {{"ReadOnly", Value(-1)}},
        {}};
    return app;
}

}  // namespace

SearchResult search_ppt_file(const std::string& file_path, const std::string& search_string,
                             const LegacyOptions& options) {
    return legacy::search_legacy_file(
        file_path, powerpoint(), options, [&](const Object& ppt, ResultMap& map) {
            return search_presentation(file_path, search_string, ppt, map);
        });
}

SearchResult search_ppt_file(const std::string& file_path, const std::string& search_string) {
    return search_ppt_file(file_path, search_string, LegacyOptions{});
}

}  // namespace lexavo
