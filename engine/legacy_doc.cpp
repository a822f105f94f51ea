// SPDX-License-Identifier: AGPL-3.0-or-later
// search_doc_file: a legacy Word document, read through a Word-compatible
// application's automation.

#include <optional>
#include <utility>

#include "legacy_frame.h"
#include "lexavo/legacy.h"
#include "lexavo/text.h"
#include "text_chunks.h"

namespace lexavo {
namespace {

using automation::Object;
using automation::Value;

// A `Text` that is empty gives no text; one of another kind is a failure.
std::optional<std::string> text_or_none(const Value& value) {
    if (value.is_empty()) return std::nullopt;
    return value.text();
}

std::optional<std::string> content_text(const Object& doc) {
    return text_or_none(doc.get("Content").object().get("Text"));
}

std::optional<std::string> whole_range_text(const Object& doc) {
    return text_or_none(doc.call("Range").object().get("Text"));
}

std::optional<std::string> range_to_content_end_text(const Object& doc) {
    const Value end = doc.get("Content").object().get("End");
    return text_or_none(doc.call("Range", {Value(0), end}).object().get("Text"));
}

std::optional<std::string> paragraph_texts(const Object& doc) {
    const Object paragraphs = doc.get("Paragraphs").object();
    const auto items = paragraphs.enumerate();
    std::string joined;
    bool first = true;
    while (const auto paragraph = items->next()) {
        if (!first) joined += '\n';
        joined += paragraph->object().get("Range").object().get("Text").text();
        first = false;
    }
    return joined;
}

// Applications differ in which of these give the text of an old document,
// so each is tried in turn.
constexpr std::optional<std::string> (*text_methods[])(const Object&) = {
    content_text, whole_range_text, range_to_content_end_text, paragraph_texts};

SearchResult search_document(const std::string& file_path, const std::string& search_string,
                             const Object& doc, ResultMap& map) {
    // The first text that is not blank; else the last that a getter gave.
    std::optional<std::string> full_text;
    for (const auto method : text_methods) {
        std::optional<std::string> text;
        try {
            text = method(doc);
        } catch (...) {
            continue;
        }
        full_text = std::move(text);
        if (full_text && !is_blank(*full_text)) break;
    }
    if (!full_text || full_text->empty()) {
        return ResultLine::error("Error reading content from " + file_path);
    }
    return search_text(std::move(*full_text), file_path, search_string, map);
}

const legacy::Application& word() {
    static const legacy::Application app{
        {"Word.Application", "Word.Application.16", "Word.Application.15", "Word.Application.14",
         "Word.Application.12"},
        "Documents",
        "Ошибка: совместимое приложение Word не найдено. Установите Microsoft Office или WPS.",
        // A protected document then fails at once instead of waiting for a
        // password in a window nobody sees; read-only asks nothing about
        // the file being in use.
        {{"PasswordDocument", Value(std::string(legacy_password_sentinel))},
         {"ReadOnly", Value(true)},
         {"ConfirmConversions", Value(false)}},
        {{"SaveChanges", Value(false)}}};
    return app;
}

}  // namespace

SearchResult search_doc_file(const std::string& file_path, const std::string& search_string,
                             const LegacyOptions& options) {
    return legacy::search_legacy_file(
        file_path, word(), options, [&](const Object& doc, ResultMap& map) {
            return search_document(file_path, search_string, doc, map);
        });
}

SearchResult search_doc_file(const std::string& file_path, const std::string& search_string) {
    return search_doc_file(file_path, search_string, LegacyOptions{});
}

}  // namespace lexavo
