#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace bk::tools {

// One content line cut into its parts: NAME;PARAM=...;PARAM="...":value. The views point into the
// line they were read from.
struct IcsProperty {
    std::string_view name;
    std::string_view params; // from the first ';' up to the colon that ends them; empty if none
    std::string_view value;
};

// Splits a line. The value begins after the first colon that is not inside a quoted parameter value,
// so a TZID such as "(UTC-05:00) Eastern Time" keeps its colon; a line whose quote never closes falls
// back to its first colon. A line with no colon at all is all value.
IcsProperty splitProperty(std::string_view line);

// The first value of a parameter (TZID, VALUE, ...) without its quotes; empty when absent.
std::string_view parameter(std::string_view params, std::string_view name);

// Removes the folds of a content line: a line break followed by one space or tab.
std::string unfold(std::string_view folded);

// A TEXT value as people wrote it: \, \; \\ and \n (or \N) stand for a comma, a semicolon, a
// backslash and a line break. Any other backslash pair stands for its second character.
QString unescapeText(std::string_view text);

// A date or date-time value as written, before any zone is applied.
struct IcsTimeValue {
    enum class Kind { Invalid, Date, Floating, Utc };
    Kind kind = Kind::Invalid;
    std::int64_t wall = 0; // seconds since 1970-01-01T00:00 on the value's own clock
    bool isValid() const { return kind != Kind::Invalid; }
};

// The basic forms of the feed format: YYYYMMDD, YYYYMMDDTHHMMSS, YYYYMMDDTHHMMSSZ. A field out of
// range (month 13, the 31st of a 30-day month, hour 24) gives an invalid value, never a rolled-over
// date; second 60, a leap second, is read as the start of the next minute.
IcsTimeValue readBasicTime(std::string_view text);

// A length of time as DURATION writes it ("PT1H30M", "P1D", "P2W", "P1DT12H"). Days and weeks are
// calendar days, which last 23 or 25 hours across a change of summer time; hours, minutes and
// seconds are exact. A negative or unreadable duration gives nothing.
struct IcsDuration {
    bool valid = false;
    std::int64_t days = 0;
    std::int64_t seconds = 0;
};
IcsDuration readDuration(std::string_view text);

} // namespace bk::tools
