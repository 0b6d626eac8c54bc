/*
 * Writes a time point as RFC 3339 UTC text and reads back a day or an RFC 3339 time with a zone.
 * Parsing checks the fixed field positions with Digits, then reads an optional fraction and a
 * required zone, and converts the local fields to UTC.
 */
#include "platform/UtcTime.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace ostrel {

namespace {

// `count` decimal digits at `at`; false when any is not a digit.
bool Digits(std::string_view text, size_t at, size_t count, int& value) {
    // The bounds test comes before any indexing, so a short text fails here instead of reading
    // past its end.
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        // The cast keeps bytes above 127 from reaching isdigit as negative values.
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

std::optional<std::chrono::sys_days> Day(int year, int month, int day) {
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // ok() refuses days the calendar lacks, such as a 30th of February or month 13.
    if (!date.ok()) {
        return std::nullopt;
    }
    return std::chrono::sys_days(date);
}

}  // namespace

std::string Rfc3339Utc(SystemTime when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    // gmtime_r fills the caller's struct, so calls from several threads do not share a result.
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::optional<SystemTime> ParseDayOrRfc3339(std::string_view text) {
    int year = 0, month = 0, day = 0;
    // Digits does its own bounds checks; the size test covers the direct reads of text[4] and
    // text[7].
    if (!Digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' ||
        !Digits(text, 5, 2, month) || text[7] != '-' || !Digits(text, 8, 2, day)) {
        return std::nullopt;
    }
    const auto date = Day(year, month, day);
    if (!date) {
        return std::nullopt;
    }
    // A bare day is its start, midnight UTC.
    if (text.size() == 10) {
        return SystemTime(*date);
    }
    int hour = 0, minute = 0, second = 0;
    // The size test comes before text[13] and text[16] are read; a second of 60 is let through for
    // a leap second.
    if ((text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !Digits(text, 11, 2, hour) ||
        text.size() < 20 || text[13] != ':' || !Digits(text, 14, 2, minute) || text[16] != ':' ||
        !Digits(text, 17, 2, second) || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    size_t at = 19;
    std::chrono::nanoseconds fraction{0};
    if (at < text.size() && text[at] == '.') {
        ++at;
        const size_t start = at;
        // Each digit divides the scale by ten: ".5" adds 5 × 100000000 ns, that is 500 ms. Digits
        // past the ninth are consumed but add nothing.
        long long scale = 1'000'000'000;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            if (at - start < 9) {
                scale /= 10;
                fraction += std::chrono::nanoseconds((text[at] - '0') * scale);
            }
            ++at;
        }
        // A dot with no digits after it is refused.
        if (at == start) {
            return std::nullopt;
        }
    }
    std::chrono::minutes offset{0};
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int offsetHours = 0, offsetMinutes = 0;
        // The test at + 3 < size guards the read of the colon; Digits checks the minutes' bounds.
        if (!Digits(text, at + 1, 2, offsetHours) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !Digits(text, at + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        offset =
            std::chrono::minutes((offsetHours * 60 + offsetMinutes) * (text[at] == '-' ? -1 : 1));
        // Skips the six characters of "+hh:mm".
        at += 6;
    } else {
        // A time without a zone is refused.
        return std::nullopt;
    }
    // Anything left after the zone makes the whole text invalid.
    if (at != text.size()) {
        return std::nullopt;
    }
    const auto local = SystemTime(*date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
                       std::chrono::seconds(second);
    // Subtracting the offset turns local time into UTC: 18:05:09.5+01:00 gives 17:05:09.5; the
    // cast drops any part finer than the system clock's tick.
    return std::chrono::time_point_cast<SystemTime::duration>(local - offset + fraction);
}

}  // namespace ostrel
