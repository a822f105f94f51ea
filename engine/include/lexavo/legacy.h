// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The searches of legacy .doc and .ppt files, which the program does not read
// itself: an office application is started through automation for each file,
// opens it and hands back its text.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "lexavo/automation.h"
#include "lexavo/result_map.h"
#include "lexavo/search.h"

namespace lexavo {

// The password that a .doc is opened with, so that a protected one fails
// instead of asking for it. No user would choose it, and it guards nothing.
inline constexpr std::string_view legacy_password_sentinel = "lexavo: not a password 5c1e8f3a92d7";

// Blocks the calling thread for the time given.
using SleepFunction = std::function<void(std::chrono::milliseconds)>;

// What a legacy search works with. The defaults are the platform's
// automation, real sleeps and the global results map; tests hand in a fake
// host, a recording sleep and a map of their own.
struct LegacyOptions {
    automation::AutomationHost* host = nullptr;  // none: the platform's
    SleepFunction sleep;                         // none: std::this_thread::sleep_for
    ResultMap* map = nullptr;                    // none: resultdic
};

// Searches a legacy Word document for `search_string` (trimmed, lower case,
// not empty) through a new instance of a Word-compatible application, which
// opens it read-only, with a password that fails a protected document, and
// with document macros turned off (an instance of the user's gets its macro
// setting back after Close). Gives the path on a match (its context already
// stored), an error text when the file is missing or locked, no application
// can be started, the document does not open or gives no text, or anything
// else fails; no value when the text does not contain the search string.
// Never throws. The document is closed unsaved and the instance quit before
// it returns, and every automation object it obtained is released. The
// calling thread must have joined a COM apartment.
[[nodiscard]] SearchResult search_doc_file(const std::string& file_path,
                                           const std::string& search_string);
[[nodiscard]] SearchResult search_doc_file(const std::string& file_path,
                                           const std::string& search_string,
                                           const LegacyOptions& options);

// Searches a legacy PowerPoint presentation shape by shape, as
// search_doc_file does a document: the path when one shape's text contains
// the search string (the context taken from that shape alone), an error
// text, or no value. It opens the presentation read-only with macros off;
// its Open takes no password. Never throws.
[[nodiscard]] SearchResult search_ppt_file(const std::string& file_path,
                                           const std::string& search_string);
[[nodiscard]] SearchResult search_ppt_file(const std::string& file_path,
                                           const std::string& search_string,
                                           const LegacyOptions& options);

}  // namespace lexavo
