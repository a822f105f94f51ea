// SPDX-License-Identifier: AGPL-3.0-or-later
#include "progress_text.h"

#include <gtest/gtest.h>

#include <chrono>

namespace lexavo {
namespace {

// Checks three text formatters against whole expected strings, so a change in wording, spacing or
// rounding fails: the progress line, the log line and the clock stamp. Each works only from the
// values passed in, which lets the tests use fixed inputs instead of the current time.
TEST(ProgressLine, PercentWithOneDecimalRoundedFromTheExactDouble) {
    struct Case {
        const char* why;
        int n;
        int total;
        const char* expected;
    };
    // 1/16 is 6.25% and binary floating point holds it exactly, so it is a true tie: rounding half
    // up would print 6.3, while rounding to even prints 6.2. In the row for 29, 0.29 * 100 comes
    // out just under 29, and cutting off digits would print 28.9.
    const Case cases[] = {
        {"6.25 exactly: tie goes to the even digit", 1, 16, "Прогресс: 1/16 (6.2%)"},
        {"18.75 exactly: tie goes to the even digit", 3, 16, "Прогресс: 3/16 (18.8%)"},
        {"exact half written as is", 3, 8, "Прогресс: 3/8 (37.5%)"},
        {"repeating fraction", 2, 3, "Прогресс: 2/3 (66.7%)"},
        {"product just below 29", 29, 100, "Прогресс: 29/100 (29.0%)"},
        {"last file", 8, 8, "Прогресс: 8/8 (100.0%)"},
        {"large counts without grouping", 12345, 1234567, "Прогресс: 12345/1234567 (1.0%)"},
        {"tiny share", 1, 3000, "Прогресс: 1/3000 (0.0%)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progress_line(c.n, c.total), c.expected) << c.why;
    }
}

TEST(ProgressLogLine, StampInBracketsThenMessageThenOneLineFeed) {
    EXPECT_EQ(progress_log_line("09:05:03", "Запуск"), "[09:05:03] Запуск\n");
    // An empty message keeps the blank after the bracket.
    EXPECT_EQ(progress_log_line("14:00:00", ""), "[14:00:00] \n");
    // The message is kept exactly, line feeds and leading blanks included.
    EXPECT_EQ(progress_log_line("00:00:00", "  a\nb\n"), "[00:00:00]   a\nb\n\n");
}

TEST(LocalTimeStamp, TwoDigitsEachInLocalTime) {
    // The tests run with TZ=UTC, so local time is UTC here.
    using namespace std::chrono;
    const sys_days day = year{2024} / March / 1;
    struct Case {
        seconds since_midnight;
        const char* expected;
    };
    const Case cases[] = {
        {hours{9} + minutes{5} + seconds{3}, "09:05:03"},
        {hours{14}, "14:00:00"},
        {seconds{0}, "00:00:00"},
        {hours{23} + minutes{59} + seconds{59}, "23:59:59"},
    };
    for (const auto& c : cases) {
        // The extra 999 ms must be dropped, not rounded: 23:59:59.999 stays 23:59:59 and does not
        // become 00:00:00.
        EXPECT_EQ(local_time_stamp(day + c.since_midnight + milliseconds{999}), c.expected);
    }
}

}  // namespace
}  // namespace lexavo
