// SPDX-License-Identifier: AGPL-3.0-or-later
// The searches a run of the program calls.

#include "search_task.h"

#include "lexavo/legacy.h"

namespace lexavo {

// Bundles the searches and memory estimate that a run's pool and legacy phases call, all sharing
// one results map.
Searches program_searches(ResultMap& map) {
    LegacyOptions legacy;
    // Must come before the lambdas, which copy `legacy` and with it this pointer.
    legacy.map = &map;
    // Matched by position: doc and ppt share one type, so swapping them would still compile.
    return {
        [&map](const std::string& path, const std::string& search_string) {
            return search_string_in_file(path, search_string, map);
        },
        [legacy](const std::string& path, const std::string& search_string) {
            return search_doc_file(path, search_string, legacy);
        },
        [legacy](const std::string& path, const std::string& search_string) {
            return search_ppt_file(path, search_string, legacy);
        },
        [](const std::string& path) { return estimated_search_memory(path); },
        &program_memory_budget(),
    };
}

}  // namespace lexavo
