// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The texts of the progress log: the time-stamped log line, the prefixes of
// a file's outcome and the progress line logged for every counted file.

#include <chrono>
#include <string>
#include <string_view>

namespace lexavo {

// Before the path of a file with a match.
inline const std::string match_prefix = "  ✓ Найдено совпадение в: ";
// Before an error text, or the text made from a failed search.
inline const std::string failure_prefix = "  ✗ ";
// Before the path of a legacy file without a match.
inline const std::string no_match_prefix = "  - Совпадения не найдены в: ";

// "HH:MM:SS" of `when` in local time, each field two digits.
[[nodiscard]] std::string local_time_stamp(std::chrono::system_clock::time_point when);

// "[" + stamp + "] " + message + one line feed; the message is kept unchanged.
[[nodiscard]] std::string progress_log_line(std::string_view stamp, std::string_view message);

// "Прогресс: n/total (p%)" where p = n / total * 100 in double precision,
// written with one decimal: the exact value of the double rounded, ties to
// even. `total` must not be 0.
[[nodiscard]] std::string progress_line(int n, int total);

}  // namespace lexavo
