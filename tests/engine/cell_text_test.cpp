// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cell_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace lexavo {
namespace {

// Expected texts are those of a language whose float repr is the shortest
// round-trip form with the same switch to exponent notation.
TEST(RealNumberText, ShortestRoundTripForm) {
    // Plain notation covers magnitudes from 1e-4 up to, but not including, 1e16, and the rows sit
    // on both sides of each limit. Between 2^53 and 2^54 doubles are 2 apart, so
    // 9999999999999998.0 is the last one before 1e16. The sum 0.1 + 0.2 needs all its digits,
    // because "0.3" would read back as a different double.
    struct Case {
        const char* why;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {"whole value keeps one digit after the point", 42.0, "42.0"},
        {"fraction", 0.5, "0.5"},
        {"negative", -3.25, "-3.25"},
        {"zero", 0.0, "0.0"},
        {"negative zero keeps its sign", -0.0, "-0.0"},
        {"date serial", 45306.0, "45306.0"},
        {"below 1e-4 switches to exponent", 1e-05, "1e-05"},
        {"just below 1e-4", 9.9999e-05, "9.9999e-05"},
        {"1e-4 itself is plain", 0.0001, "0.0001"},
        {"1e16 switches to exponent", 1e16, "1e+16"},
        {"exponent with mantissa", 1.5e16, "1.5e+16"},
        {"largest plain magnitude", 9999999999999998.0, "9999999999999998.0"},
        {"shortest digits, not all 17", 123456789012345678.0, "1.2345678901234568e+17"},
        {"binary fraction shows its error", 0.1 + 0.2, "0.30000000000000004"},
        {"three-digit exponent", 1e100, "1e+100"},
        {"negative tiny", -1e-100, "-1e-100"},
        {"smallest subnormal", 5e-324, "5e-324"},
        {"largest double", 1.7976931348623157e308, "1.7976931348623157e+308"},
        {"mixed digits", 1234.5678, "1234.5678"},
        {"infinity", std::numeric_limits<double>::infinity(), "inf"},
        {"negative infinity", -std::numeric_limits<double>::infinity(), "-inf"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(real_number_text(c.value), c.expected) << c.why;
}

// The spelling decides the type: a point or an exponent makes the number real, so "42.0" keeps its
// ".0" and "1E3" becomes "1000.0". Anything else is a whole number whose digits must not pass
// through a double: 123456789012345678901 would come back as 123456789012345683968.
TEST(StoredNumberText, WholeNumbersKeepTheirDigits) {
    struct Case {
        const char* why;
        const char* stored;
        const char* expected;
    };
    const Case cases[] = {
        {"whole number reads as digits", "42", "42"},
        {"negative whole number", "-17", "-17"},
        {"leading zeros dropped", "0042", "42"},
        {"negative zero is zero", "-0", "0"},
        {"plus sign dropped", "+5", "5"},
        {"beyond a double's exact range: digits as written", "123456789012345678901",
         "123456789012345678901"},
        {"a point makes it real", "42.0", "42.0"},
        {"real with fraction", "3.25", "3.25"},
        {"exponent makes it real", "1E3", "1000.0"},
        {"small exponent", "1.5e-7", "1.5e-07"},
        {"real beyond the double range", "1e400", "inf"},
        {"surrounding blanks", " 7 ", "7"},
    };
    for (const auto& c : cases) EXPECT_EQ(stored_number_text(c.stored), c.expected) << c.why;

    // Text that is not entirely a number throws instead of yielding its readable start. "inf" is
    // refused as input, although the overflowing "1e400" above produces it as output.
    for (const char* bad : {"", "-", "abc", "4 2", "1.2.3", "0x10", "inf"})
        EXPECT_THROW((void)stored_number_text(bad), std::runtime_error) << bad;
    EXPECT_DOUBLE_EQ(stored_number_value("45306"), 45306.0);
    EXPECT_THROW((void)stored_number_value("12a"), std::runtime_error);
}

// Neighbouring ids pin the edges of the ranges: 13 and 14, 22 and 23, then 45, 46 and 47, where
// the elapsed format sits between two date formats.
TEST(NumberFormatKind, BuiltinFormats) {
    struct Case {
        int id;
        NumberFormatKind expected;
    };
    const Case cases[] = {
        {0, NumberFormatKind::plain},      {1, NumberFormatKind::plain},
        {13, NumberFormatKind::plain},     {14, NumberFormatKind::date_time},
        {18, NumberFormatKind::date_time}, {22, NumberFormatKind::date_time},
        {23, NumberFormatKind::plain},     {31, NumberFormatKind::date_time},
        {37, NumberFormatKind::plain},     {45, NumberFormatKind::date_time},
        {46, NumberFormatKind::elapsed},   {47, NumberFormatKind::date_time},
        {49, NumberFormatKind::plain},     {57, NumberFormatKind::date_time},
        {164, NumberFormatKind::plain},
    };
    for (const auto& c : cases) EXPECT_EQ(builtin_number_format_kind(c.id), c.expected) << c.id;
}

// Brackets have two meanings. Around hour, minute or second letters, in either case, they mean
// elapsed time; a colour or locale tag in brackets is passed over, so "[$-409]mmmm d, yyyy" is
// still a date and the "d" in "[Red]" does not make one.
TEST(NumberFormatKind, FormatCodes) {
    struct Case {
        const char* code;
        NumberFormatKind expected;
    };
    const Case cases[] = {
        {"yyyy-mm-dd", NumberFormatKind::date_time},
        {"dd/mm/yyyy hh:mm", NumberFormatKind::date_time},
        {"h:mm AM/PM", NumberFormatKind::date_time},
        {"[$-409]mmmm d, yyyy", NumberFormatKind::date_time},
        {"[h]:mm:ss", NumberFormatKind::elapsed},
        {"[mm]:ss", NumberFormatKind::elapsed},
        {"[SS]", NumberFormatKind::elapsed},
        {"General", NumberFormatKind::plain},
        {"0.00", NumberFormatKind::plain},
        {"0.00E+00", NumberFormatKind::plain},
        {"#,##0 \"days\"", NumberFormatKind::plain},  // quoted letters are not codes
        {"0\\h", NumberFormatKind::plain},            // nor escaped ones
        {"[Red]0.00", NumberFormatKind::plain},       // nor colours
        {"_(* #,##0_)", NumberFormatKind::plain},
        {"@", NumberFormatKind::plain},
        {"0.00;[Red]dd", NumberFormatKind::plain},  // only the first section decides
        {"\"open", NumberFormatKind::plain},        // unclosed quote: nothing to show
    };
    for (const auto& c : cases) EXPECT_EQ(number_format_code_kind(c.code), c.expected) << c.code;
}

// In the 1900 system serial 60 stands for 29 February 1900, a day that never existed. Serials 1 to
// 59 therefore count from 31 December 1899, while 60 and above, and negative ones, count from 30
// December 1899; that puts both 59 and 60 on 28 February. The 1904 system counts from 1 January
// 1904, which is 1462 days after 30 December 1899.
TEST(DateTimeText, SerialDaysInBothSystems) {
    struct Case {
        const char* why;
        double serial;
        DateSystem system;
        const char* expected;
    };
    constexpr auto d1900 = DateSystem::from_1900;
    constexpr auto d1904 = DateSystem::from_1904;
    // For 45306.123456 the fraction is 10666.5984 seconds, or 02:57:46.5984, rounded to .598 and
    // printed with six digits. Rounding comes before the choice between time alone and full date:
    // 0.999999999 becomes serial 1 and so shows a date.
    const Case cases[] = {
        {"a plain date", 45306, d1900, "2024-01-15 00:00:00"},
        {"noon", 45306.5, d1900, "2024-01-15 12:00:00"},
        {"fraction rounded to milliseconds", 45306.123456, d1900, "2024-01-15 02:57:46.598000"},
        {"serial 1", 1, d1900, "1900-01-01 00:00:00"},
        {"59 and 60 are the same day", 59, d1900, "1900-02-28 00:00:00"},
        {"60", 60, d1900, "1900-02-28 00:00:00"},
        {"61", 61, d1900, "1900-03-01 00:00:00"},
        {"below one day: the time alone", 0.5, d1900, "12:00:00"},
        {"zero is midnight", 0, d1900, "00:00:00"},
        {"time with milliseconds", 0.25 + 0.5 / 86400, d1900, "06:00:00.500000"},
        {"rounds up to a whole day", 0.999999999, d1900, "1900-01-01 00:00:00"},
        {"before the epoch", -1, d1900, "1899-12-29 00:00:00"},
        {"the last day", 2958465, d1900, "9999-12-31 00:00:00"},
        {"after the year 9999", 2958466, d1900, "#VALUE!"},
        {"before the year 1", -693594, d1900, "#VALUE!"},
        {"the first day", -693593, d1900, "0001-01-01 00:00:00"},
        {"1904 system", 45306 - 1462, d1904, "2024-01-15 00:00:00"},
        {"1904 system has no phantom day", 59, d1904, "1904-02-29 00:00:00"},
        {"1904 time alone", 0.75, d1904, "18:00:00"},
        {"huge", 1e300, d1900, "#VALUE!"},
        {"not a number", std::nan(""), d1900, "#VALUE!"},
    };
    // A serial outside the years 1 to 9999 gives the text "#VALUE!", not an exception, and so do
    // NaN and huge values.
    for (const auto& c : cases) EXPECT_EQ(date_time_text(c.serial, c.system), c.expected) << c.why;
}

// Days are rounded down and the remainder stays positive: minus one hour is -1 day plus 23 hours,
// hence "-1 day, 23:00:00". The day part is left out when it is zero, and fractional digits appear
// only when there are some.
TEST(ElapsedTimeText, Durations) {
    struct Case {
        double days;
        const char* expected;
    };
    const Case cases[] = {
        {26.0 / 24, "1 day, 2:00:00"},
        {3, "3 days, 0:00:00"},
        {0.5 / 24, "0:30:00"},
        {0, "0:00:00"},
        {1.5 / 86400, "0:00:01.500000"},
        {-1.0 / 24, "-1 day, 23:00:00"},
        {-3, "-3 days, 0:00:00"},
        {1e12, "#VALUE!"},
        {std::numeric_limits<double>::infinity(), "#VALUE!"},
    };
    for (const auto& c : cases) EXPECT_EQ(elapsed_time_text(c.days), c.expected) << c.days;
}

// A zone suffix is dropped without shifting the clock: 08:30 at +02:00 stays 08:30. Missing
// seconds read as zero, a fraction is padded to six digits, and a date stored without a time gains
// none.
TEST(IsoDateText, StoredDates) {
    struct Case {
        const char* stored;
        const char* expected;
    };
    const Case cases[] = {
        {"2024-01-15", "2024-01-15"},
        {"2024-01-15T08:30:00", "2024-01-15 08:30:00"},
        {"2024-01-15T08:30:00Z", "2024-01-15 08:30:00"},
        {"2024-01-15T08:30:00.25+02:00", "2024-01-15 08:30:00.250000"},
        {"2024-01-15T08:30", "2024-01-15 08:30:00"},
        {"08:30:05", "08:30:05"},
        {"2024-02-29", "2024-02-29"},
    };
    for (const auto& c : cases) EXPECT_EQ(iso_date_text(c.stored), c.expected) << c.stored;

    // Unlike a serial out of range, malformed text throws. Dates are checked against the calendar,
    // so 29 February passes for 2024 above but not for 2023, and trailing characters are refused.
    for (const char* bad : {"", "2023-02-29", "2024-13-01", "2024-01-15T25:00:00", "15.01.2024",
                            "2024-01-15T08:30:00junk", "45306"})
        EXPECT_THROW((void)iso_date_text(bad), std::runtime_error) << bad;
}

// Booleans come out as digits, not words, and error codes as their decimal value: 0x2A is 2 * 16 +
// 10 = 42.
TEST(LegacyCellText, BooleansAndErrorCodes) {
    EXPECT_EQ(legacy_boolean_text(true), "1");
    EXPECT_EQ(legacy_boolean_text(false), "0");
    EXPECT_EQ(legacy_error_text(0x07), "7");   // #DIV/0!
    EXPECT_EQ(legacy_error_text(0x2A), "42");  // #N/A
    EXPECT_EQ(legacy_error_text(0x00), "0");   // #NULL!
}

}  // namespace
}  // namespace lexavo
