// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The text forms of spreadsheet cell values: what a workbook search lowers and
// tests for each cell. Pure functions on values, shared by .xlsx and .xls.

#include <cstdint>
#include <string>
#include <string_view>

namespace lexavo {

// The shortest decimal text that reads back as the same double. Plain
// notation with at least one digit after the point when the magnitude is 0 or
// in [1e-4, 1e16) ("42.0", "0.5", "-0.0"); otherwise mantissa, "e", sign and
// at least two exponent digits ("1e-05", "1.5e+16"). Non-finite values read
// "inf", "-inf" and "nan".
[[nodiscard]] std::string real_number_text(double value);

// The text of a number as a worksheet stores it ("42", "-3.5", "1E-3"). One
// without a point and without an exponent is a whole number and reads as its
// decimal digits ("042" reads "42"); any other is a real number. Throws
// std::runtime_error when the text is not a number.
[[nodiscard]] std::string stored_number_text(std::string_view stored);

// The value of a number as a worksheet stores it. Throws std::runtime_error
// when the text is not a number.
[[nodiscard]] double stored_number_value(std::string_view stored);

// How a cell's number format shows a number.
enum class NumberFormatKind {
    plain,      // as a number
    date_time,  // as a date, a time of day, or both
    elapsed,    // as a duration ([h]:mm:ss and the like)
};

// The kind of one of the numbered formats every workbook knows without
// declaring them; plain for the numbers that are not date or time formats.
[[nodiscard]] NumberFormatKind builtin_number_format_kind(int format_id);

// The kind of a format code such as "yyyy-mm-dd", "[h]:mm" or "0.00". Only the
// first section (the one for positive numbers) decides; quoted text, escaped
// characters and bracketed colours, conditions and locales are not codes.
[[nodiscard]] NumberFormatKind number_format_code_kind(std::string_view format_code);

// Where serial day numbers count from.
enum class DateSystem {
    from_1900,  // serial n is n days after 1899-12-30, one day more for 0 < n < 60
    from_1904,  // serial n is n days after 1904-01-01
};

// A serial day number as "YYYY-MM-DD HH:MM:SS", the fraction of a day rounded
// to whole milliseconds and a fraction of a second shown as "." + six digits;
// a value in [0, 1) as the time of day alone ("12:30:00"). A date outside the
// years 1 to 9999 reads "#VALUE!".
[[nodiscard]] std::string date_time_text(double serial, DateSystem system);

// A number of days as a duration: "0:30:00", "1 day, 2:00:00",
// "3 days, 0:00:00"; below zero the days count down and the time of day stays
// positive ("-1 day, 23:00:00"). Rounded to whole milliseconds; a duration
// that is not finite or spans more than 999999999 days reads "#VALUE!".
[[nodiscard]] std::string elapsed_time_text(double days);

// A date stored as ISO 8601 text: "2024-01-15" stays the date alone,
// "2024-01-15T08:30:00" reads "2024-01-15 08:30:00", "08:30:00" the time
// alone; a fraction of a second as "." + six digits; a zone suffix is
// dropped. Throws std::runtime_error when the text is not such a date.
[[nodiscard]] std::string iso_date_text(std::string_view stored);

// The legacy workbook forms: booleans as "1" / "0", errors as their code
// numbers (7 for #DIV/0!, 42 for #N/A, ...).
[[nodiscard]] std::string legacy_boolean_text(bool value);
[[nodiscard]] std::string legacy_error_text(std::uint8_t code);

}  // namespace lexavo
