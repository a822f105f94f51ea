// SPDX-License-Identifier: AGPL-3.0-or-later
// The texts of the progress log.

#include "progress_text.h"

#include <charconv>
#include <ctime>
#include <system_error>

namespace lexavo {

std::string local_time_stamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[16];
    const std::size_t length = std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return std::string(text, length);
}

std::string progress_log_line(std::string_view stamp, std::string_view message) {
    std::string line;
    line.reserve(stamp.size() + message.size() + 4);
    line += '[';
    line += stamp;
    line += "] ";
    line += message;
    line += '\n';
    return line;
}

std::string progress_line(int n, int total) {
    // Quotient first, then the product, as the log always showed it: 29 of
    // 100 gives 28.999999999999996, written 29.0.
    const double progress_percent = static_cast<double>(n) / total * 100.0;
    // to_chars rounds the exact binary value, ties to even, and ignores the
    // locale (printf might write a decimal comma).
    char percent[32];
    const auto written = std::to_chars(percent, percent + sizeof percent, progress_percent,
                                       std::chars_format::fixed, 1);
    std::string line = "Прогресс: ";
    line += std::to_string(n);
    line += '/';
    line += std::to_string(total);
    line += " (";
    if (written.ec == std::errc()) line.append(percent, written.ptr);
    line += "%)";
    return line;
}

}  // namespace lexavo
