// SPDX-License-Identifier: AGPL-3.0-or-later
// Text forms of cell values. Numbers go through std::to_chars, which gives the
// shortest digits that read back as the same double and never looks at the
// process locale (a GUI program sets one in which the decimal point may be a
// comma).

#include "cell_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "lexavo/ascii.h"

namespace lexavo {
namespace {

constexpr long long ms_per_day = 86'400'000;
// Plain notation from 1e-4 up to, not including, 1e16.
constexpr int plain_min_exponent = -4;
constexpr int plain_end_exponent = 16;
// Longer spans overflow the day count of a duration.
constexpr double max_duration_days = 999'999'999.0;
// Far beyond the year 9999 in either date system, small enough for exact days.
constexpr double max_serial_magnitude = 1e9;

std::string_view trim_ascii(std::string_view s) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

[[noreturn]] void throw_not_a_number(std::string_view stored) {
    throw std::runtime_error("invalid number \"" + std::string(stored.substr(0, 40)) + "\"");
}

bool is_whole_number_text(std::string_view s) {
    // One pass: find_first_of would search the set once per character.
    for (const char c : s) {
        if (c == '.' || c == 'e' || c == 'E') return false;
    }
    return true;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
long long days_from_civil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

struct CivilDate {
    long long year;
    unsigned month;
    unsigned day;
};

CivilDate civil_from_days(long long z) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<long long>(yoe) + era * 400 + (m <= 2), m, d};
}

// A cell's text form built in place, without a string per piece: numbers
// and dates are formatted for every cell of a workbook, so no printf and no
// temporaries here. Every form this file makes fits (the longest, a duration
// of 999999999 days with microseconds, takes 32 characters).
class ShortText {
public:
    void put(char c) { buf_[size_++] = c; }
    void put(std::string_view s) {
        s.copy(buf_.data() + size_, s.size());
        size_ += s.size();
    }
    // A non-negative number with at least `width` digits.
    void padded(long long v, int width) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0);
        for (; n < width; ++n) digits[n] = '0';
        while (n > 0) buf_[size_++] = digits[--n];
    }
    [[nodiscard]] std::string str() const { return std::string(buf_.data(), size_); }

private:
    std::array<char, 64> buf_;
    std::size_t size_ = 0;
};

void put_date(ShortText& out, long long year, unsigned month, unsigned day) {
    out.padded(year, 4);
    out.put('-');
    out.padded(month, 2);
    out.put('-');
    out.padded(day, 2);
}

// ".ffffff" for a fraction of a second, nothing for whole seconds.
void put_microseconds(ShortText& out, long long microseconds) {
    if (microseconds == 0) return;
    out.put('.');
    out.padded(microseconds, 6);
}

// A time of day from milliseconds after midnight; hours padded to two digits.
void put_clock(ShortText& out, long long ms, bool pad_hours) {
    const long long seconds = ms / 1000;
    out.padded(seconds / 3600, pad_hours ? 2 : 1);
    out.put(':');
    out.padded(seconds / 60 % 60, 2);
    out.put(':');
    out.padded(seconds % 60, 2);
    put_microseconds(out, ms % 1000 * 1000);
}

bool is_leap_year(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(long long y, unsigned m) {
    static constexpr std::array<unsigned, 12> days = {31, 28, 31, 30, 31, 30,
                                                      31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap_year(y) ? 29 : days[m - 1];
}

// Reads exactly `count` digits at `pos`; false when they are not there.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t count, unsigned& out) {
    if (pos + count > s.size()) return false;
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<unsigned>(c - '0');
    }
    pos += count;
    return true;
}

bool read_char(std::string_view s, std::size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// "HH:MM[:SS[.fff...]]" at `pos`, as "HH:MM:SS[.ffffff]".
bool read_iso_time(std::string_view s, std::size_t& pos, ShortText& out) {
    unsigned h, m, sec = 0;
    if (!read_digits(s, pos, 2, h) || !read_char(s, pos, ':') || !read_digits(s, pos, 2, m))
        return false;
    long long microseconds = 0;
    if (read_char(s, pos, ':')) {
        if (!read_digits(s, pos, 2, sec)) return false;
        if (read_char(s, pos, '.') || read_char(s, pos, ',')) {
            long long scale = 100000;
            const std::size_t first = pos;
            for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos) {
                microseconds += (s[pos] - '0') * scale;
                scale /= 10;
            }
            if (pos == first) return false;
        }
    }
    if (h > 23 || m > 59 || sec > 59) return false;
    put_clock(out, (h * 3600LL + m * 60 + sec) * 1000, true);
    put_microseconds(out, microseconds);
    return true;
}

// "Z", "+HH", "+HH:MM" or "+HHMM" (or "-"), or nothing.
bool skip_zone(std::string_view s, std::size_t& pos) {
    if (read_char(s, pos, 'Z')) return true;
    if (!read_char(s, pos, '+') && !read_char(s, pos, '-')) return true;
    unsigned h, m;
    if (!read_digits(s, pos, 2, h)) return false;
    read_char(s, pos, ':');
    if (pos < s.size() && !read_digits(s, pos, 2, m)) return false;
    return true;
}

// "[h]", "[mm]", "[ss]" and the like: a count of hours, minutes or seconds
// that does not wrap at a day.
bool is_elapsed_code(std::string_view bracketed) {
    if (bracketed.empty()) return false;
    const char first = ascii_lower(bracketed[0]);
    if (first != 'h' && first != 'm' && first != 's') return false;
    for (char c : bracketed) {
        if (ascii_lower(c) != first) return false;
    }
    return true;
}

}  // namespace

std::string real_number_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // Shortest scientific form: [-]d[.ddd]e(+|-)dd.
    std::array<char, 32> buf{};
    const auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
    ShortText out;
    if (sci.front() == '-') {
        out.put('-');
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    // The digits are the first one and those after the point.
    const char first = sci[0];
    const std::string_view rest = e > 1 ? sci.substr(2, e - 2) : std::string_view();
    const std::size_t digit_count = 1 + rest.size();
    const auto digits = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) out.put(i == 0 ? first : rest[i - 1]);
    };
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    if (exponent >= plain_min_exponent && exponent < plain_end_exponent) {
        if (exponent < 0) {
            out.put("0.");
            for (int i = -exponent - 1; i > 0; --i) out.put('0');
            digits(0, digit_count);
        } else {
            const auto int_len = static_cast<std::size_t>(exponent) + 1;
            if (digit_count <= int_len) {
                digits(0, digit_count);
                for (std::size_t i = digit_count; i < int_len; ++i) out.put('0');
                out.put(".0");
            } else {
                digits(0, int_len);
                out.put('.');
                digits(int_len, digit_count);
            }
        }
        return out.str();
    }
    out.put(first);
    if (!rest.empty()) {
        out.put('.');
        out.put(rest);
    }
    out.put('e');
    out.put(exponent < 0 ? '-' : '+');
    out.padded(std::abs(exponent), 2);
    return out.str();
}

double stored_number_value(std::string_view stored) {
    std::string_view s = trim_ascii(stored);
    // from_chars takes no leading plus sign.
    if (!s.empty() && s.front() == '+' && s.size() > 1 && s[1] != '-') s.remove_prefix(1);
    if (s.empty()) throw_not_a_number(stored);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ptr != s.data() + s.size()) throw_not_a_number(stored);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: infinity, or zero for a tiny one.
        const bool negative = s.front() == '-';
        const std::size_t e = s.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
        return negative ? -value : value;
    }
    if (ec != std::errc()) throw_not_a_number(stored);
    return value;
}

std::string stored_number_text(std::string_view stored) {
    const std::string_view s = trim_ascii(stored);
    if (!is_whole_number_text(s)) return real_number_text(stored_number_value(s));

    std::size_t pos = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) pos = 1;
    if (pos == s.size()) throw_not_a_number(stored);
    for (std::size_t i = pos; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') throw_not_a_number(stored);
    }
    // Any number of digits: a whole number is read as written, not as a double.
    while (pos + 1 < s.size() && s[pos] == '0') ++pos;
    std::string digits(s.substr(pos));
    if (negative && digits != "0") digits.insert(0, 1, '-');
    return digits;
}

NumberFormatKind builtin_number_format_kind(int format_id) {
    if (format_id == 46) return NumberFormatKind::elapsed;  // [h]:mm:ss
    const bool date_or_time =
        (format_id >= 14 && format_id <= 22) || (format_id >= 45 && format_id <= 47) ||
        // The East Asian date and time formats.
        (format_id >= 27 && format_id <= 36) || (format_id >= 50 && format_id <= 58);
    return date_or_time ? NumberFormatKind::date_time : NumberFormatKind::plain;
}

NumberFormatKind number_format_code_kind(std::string_view code) {
    bool date_or_time = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        switch (c) {
            case ';':  // the end of the first section
                return date_or_time ? NumberFormatKind::date_time : NumberFormatKind::plain;
            case '"': {
                const std::size_t close = code.find('"', i + 1);
                if (close == std::string_view::npos) return NumberFormatKind::plain;
                i = close;
                break;
            }
            case '\\':  // an escaped character, shown as itself
            case '_':   // the width of the next character
            case '*':   // the next character fills the cell
                ++i;
                break;
            case '[': {
                const std::size_t close = code.find(']', i + 1);
                if (close == std::string_view::npos) return NumberFormatKind::plain;
                if (is_elapsed_code(code.substr(i + 1, close - i - 1)))
                    return NumberFormatKind::elapsed;
                i = close;  // a colour, a condition or a locale
                break;
            }
            default:
                switch (ascii_lower(c)) {
                    case 'd':
                    case 'm':
                    case 'y':
                    case 'h':
                    case 's':
                        date_or_time = true;
                        break;
                    default:
                        break;
                }
        }
    }
    return date_or_time ? NumberFormatKind::date_time : NumberFormatKind::plain;
}

std::string date_time_text(double serial, DateSystem system) {
    if (!std::isfinite(serial) || std::fabs(serial) >= max_serial_magnitude) return "#VALUE!";
    const double whole_days = std::floor(serial);
    auto days = static_cast<long long>(whole_days);
    long long ms = std::llround((serial - whole_days) * static_cast<double>(ms_per_day));
    if (serial >= 0 && serial < 1 && ms < ms_per_day) {
        ShortText out;
        put_clock(out, ms, true);
        return out.str();
    }
    // The 1900 system counts a 29 February 1900 that never was: serials
    // before it are one day later than a plain count from 1899-12-30 gives.
    if (system == DateSystem::from_1900 && serial > 0 && serial < 60) ++days;
    if (ms >= ms_per_day) {
        ++days;
        ms -= ms_per_day;
    }
    const long long epoch = system == DateSystem::from_1900 ? days_from_civil(1899, 12, 30)
                                                            : days_from_civil(1904, 1, 1);
    const CivilDate date = civil_from_days(epoch + days);
    if (date.year < 1 || date.year > 9999) return "#VALUE!";
    ShortText out;
    put_date(out, date.year, date.month, date.day);
    out.put(' ');
    put_clock(out, ms, true);
    return out.str();
}

std::string elapsed_time_text(double days) {
    if (!std::isfinite(days) || std::fabs(days) > max_duration_days) return "#VALUE!";
    const long long total_ms = std::llround(days * static_cast<double>(ms_per_day));
    long long whole_days = total_ms / ms_per_day;
    long long ms = total_ms % ms_per_day;
    if (ms < 0) {
        --whole_days;
        ms += ms_per_day;
    }
    ShortText out;
    if (whole_days != 0) {
        if (whole_days < 0) out.put('-');
        out.padded(whole_days < 0 ? -whole_days : whole_days, 1);
        out.put(whole_days == 1 || whole_days == -1 ? " day, " : " days, ");
    }
    put_clock(out, ms, false);
    return out.str();
}

std::string iso_date_text(std::string_view stored) {
    const std::string_view s = trim_ascii(stored);
    const auto invalid = [&] {
        return std::runtime_error("invalid date \"" + std::string(s.substr(0, 40)) + "\"");
    };
    std::size_t pos = 0;
    ShortText out;
    if (s.size() > 2 && s[2] == ':') {  // a time of day alone
        if (!read_iso_time(s, pos, out) || !skip_zone(s, pos) || pos != s.size()) throw invalid();
        return out.str();
    }
    unsigned y, m, d;
    if (!read_digits(s, pos, 4, y) || !read_char(s, pos, '-') || !read_digits(s, pos, 2, m) ||
        !read_char(s, pos, '-') || !read_digits(s, pos, 2, d) || y < 1 || m < 1 || m > 12 ||
        d < 1 || d > days_in_month(y, m))
        throw invalid();
    put_date(out, y, m, d);
    if (pos == s.size()) return out.str();
    if (!read_char(s, pos, 'T') && !read_char(s, pos, ' ')) throw invalid();
    out.put(' ');
    if (!read_iso_time(s, pos, out) || !skip_zone(s, pos) || pos != s.size()) throw invalid();
    return out.str();
}

std::string legacy_boolean_text(bool value) { return value ? "1" : "0"; }

std::string legacy_error_text(std::uint8_t code) { return std::to_string(code); }

}  // namespace lexavo
