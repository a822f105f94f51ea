// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The frame that the .doc and .ppt searches share: the file checks, the
// application, the open with its retry, the outer guard and the clean-up.
// Each search adds what it does with the opened file.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lexavo/automation.h"
#include "lexavo/legacy.h"

namespace lexavo::legacy {

// What one office application differs in.
struct Application {
    std::vector<std::string> versions;  // ProgIDs, in the order they are tried
    std::string collection;             // the application's property whose Open opens a file
    std::string no_application_text;    // the result when no instance can be created
    // The named arguments of Open. An application that does not know one of
    // them is asked with the file name alone.
    std::vector<std::pair<std::string, automation::Value>> open_arguments;
    // The named arguments of the opened file's Close.
    std::vector<std::pair<std::string, automation::Value>> close_arguments;
};

// Searches the opened file (a document or a presentation) and records a
// match in the map. Throws for failures the outer guard reports.
using SearchOpened = std::function<SearchResult(const automation::Object& opened, ResultMap& map)>;

// Runs one legacy search around `search_opened`. Never throws.
[[nodiscard]] SearchResult search_legacy_file(const std::string& file_path,
                                              const Application& application,
                                              const LegacyOptions& options,
                                              const SearchOpened& search_opened);

}  // namespace lexavo::legacy
