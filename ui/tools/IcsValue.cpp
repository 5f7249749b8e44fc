/*
 * Turns the raw text of an iCalendar feed into properties, parameters, plain text, times and
 * durations. Folded lines have to be joined before a line is split at its colon, since a fold can
 * fall inside a name, a parameter or a value. The parameter part of a split line is then searched
 * by name, while the value goes to the reader for its kind. The functions share no state, and
 * malformed input gives an empty or default result instead of an error.
 */
#include "IcsValue.h"

#include "IcsZone.h"

#include <limits>

namespace bk::tools {
namespace {

// True for empty text too, so callers check the length first.
bool isDigits(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Checks neither digits nor overflow: callers pass at most four characters that isDigits has
// accepted.
int number(std::string_view digits)
{
    int n = 0;
    for (char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = char(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

// DTSTART;X="a:b":2024 gives the name DTSTART, the params ;X="a:b" and the value 2024, because a
// colon inside quotes does not end the parameters. The params keep their leading semicolon, which
// parameter() needs to find the first name. A line without a colon comes back whole as the value.
IcsProperty splitProperty(std::string_view line)
{
    IcsProperty p;
    const auto nameEnd = line.find_first_of(";:");
    p.name = line.substr(0, nameEnd);
    if (nameEnd == std::string_view::npos) {
        p.value = line;
        return p;
    }
    std::size_t i = nameEnd;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted)
            break;
    }
    if (i == line.size()) {
        // An unclosed quote: the first colon ends the parameters after all.
        i = line.find(':', nameEnd);
        if (i == std::string_view::npos) {
            p.value = line;
            return p;
        }
    }
    p.params = line.substr(nameEnd, i - nameEnd);
    p.value = line.substr(i + 1);
    return p;
}

// Gives the first value of the first parameter with that name, without its quotes. The result is a
// view into `params`, and is empty both for a missing parameter and for an empty value.
std::string_view parameter(std::string_view params, std::string_view name)
{
    std::size_t i = 0;
    while (i < params.size()) {
        // params: (";" name "=" value ("," value)*)*
        if (params[i] != ';') {
            ++i;
            continue;
        }
        const std::size_t nameStart = i + 1;
        const std::size_t eq = params.find_first_of("=;", nameStart);
        if (eq == std::string_view::npos)
            return {};
        // A name without '=' has no value; the search resumes at the semicolon that ended it.
        if (params[eq] == ';') {
            i = eq;
            continue;
        }
        const bool wanted = equalsIgnoringCase(params.substr(nameStart, eq - nameStart), name);
        std::size_t v = eq + 1;
        std::string_view value;
        if (v < params.size() && params[v] == '"') {
            const std::size_t close = params.find('"', v + 1);
            value = params.substr(v + 1,
                                  close == std::string_view::npos ? std::string_view::npos : close - v - 1);
            i = close == std::string_view::npos ? params.size() : close + 1;
        } else {
            const std::size_t end = params.find_first_of(";,", v);
            value = params.substr(v, end == std::string_view::npos ? std::string_view::npos : end - v);
            i = end == std::string_view::npos ? params.size() : end;
        }
        if (wanted)
            return value;
        // Skip further values of a list parameter up to the next ';' outside quotes.
        bool quoted = false;
        // In ;A="x","y;B=z";C=1 the semicolon within the second value must not start a parameter
        // B.
        while (i < params.size() && (quoted || params[i] != ';')) {
            if (params[i] == '"')
                quoted = !quoted;
            ++i;
        }
    }
    return {};
}

// Drops each line break together with the one space or tab after it; other line breaks stay. It
// works on bytes, so a UTF-8 character split by a fold becomes whole again.
std::string unfold(std::string_view folded)
{
    std::string out;
    out.reserve(folded.size());
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const char c = folded[i];
        if (c == '\r' && i + 2 < folded.size() && folded[i + 1] == '\n' &&
            (folded[i + 2] == ' ' || folded[i + 2] == '\t')) {
            i += 2;
            continue;
        }
        if (c == '\n' && i + 1 < folded.size() && (folded[i + 1] == ' ' || folded[i + 1] == '\t')) {
            i += 1;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

QString unescapeText(std::string_view text)
{
    if (text.find('\\') == std::string_view::npos)
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // The escaped character is consumed with its backslash, so two backslashes and an n give a
        // backslash and an n, not a line break. A lone backslash at the end is kept.
        if (c == '\\' && i + 1 < text.size()) {
            c = text[++i];
            if (c == 'n' || c == 'N')
                c = '\n';
        }
        out.push_back(c);
    }
    return QString::fromStdString(out);
}

// Accepts exactly YYYYMMDD, YYYYMMDDTHHMMSS or the latter with a Z. The kind is set only once all
// checks for that form have passed, so rejected text returns the default value.
IcsTimeValue readBasicTime(std::string_view text)
{
    IcsTimeValue t;
    if (text.size() < 8 || !isDigits(text.substr(0, 8)))
        return t;
    const int year = number(text.substr(0, 4)), month = number(text.substr(4, 2)),
              day = number(text.substr(6, 2));
    // Year 0 is no year of the calendar the feeds use.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return t;
    const std::int64_t midnight = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400;
    if (text.size() == 8) {
        t.kind = IcsTimeValue::Kind::Date;
        t.wall = midnight;
        return t;
    }
    const bool utc = text.size() == 16 && text[15] == 'Z';
    // The length test has to come first: substr(9, 6) throws on text shorter than nine characters.
    if ((text.size() != 15 && !utc) || text[8] != 'T' || !isDigits(text.substr(9, 6)))
        return t;
    const int hour = number(text.substr(9, 2)), minute = number(text.substr(11, 2)),
              second = number(text.substr(13, 2));
    // Second 60 is let through for leap seconds; 23:59:60 comes out as the next midnight.
    if (hour > 23 || minute > 59 || second > 60)
        return t;
    t.kind = utc ? IcsTimeValue::Kind::Utc : IcsTimeValue::Kind::Floating;
    t.wall = midnight + hour * 3600 + minute * 60 + second;
    return t;
}

// P1DT2H gives 1 day and 7200 seconds, P2W gives 14 days. Days and seconds are summed separately,
// and repeated units add up. A leading minus is not accepted.
IcsDuration readDuration(std::string_view text)
{
    IcsDuration d;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '+')
        ++i;
    if (i >= text.size() || text[i] != 'P')
        return d;
    ++i;
    bool inTime = false, any = false;
    // Far beyond any calendar (10 000 years), and far from overflowing when turned into milliseconds.
    constexpr std::int64_t kLimit = std::int64_t(10000) * 366 * 86400;
    while (i < text.size()) {
        if (text[i] == 'T' && !inTime) {
            inTime = true;
            ++i;
            continue;
        }
        std::int64_t n = 0;
        const std::size_t digitsStart = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            n = n * 10 + (text[i] - '0');
            // Checked after every digit, so a long run of digits is refused before `n` can
            // overflow.
            if (n > kLimit)
                return {};
            ++i;
        }
        if (i == digitsStart || i == text.size())
            return {};
        const char unit = text[i++];
        if (!inTime && unit == 'W')
            d.days += n * 7;
        else if (!inTime && unit == 'D')
            d.days += n;
        else if (inTime && unit == 'H')
            d.seconds += n * 3600;
        else if (inTime && unit == 'M')
            d.seconds += n * 60;
        else if (inTime && unit == 'S')
            d.seconds += n;
        else
            return {};
        // Stays false for a bare P or PT, which are therefore not valid durations.
        any = true;
    }
    // Each number was limited alone; this limits the sums, after weeks, hours and minutes have
    // been multiplied out.
    if (d.days > kLimit / 86400 || d.seconds > kLimit)
        return {};
    d.valid = any;
    return d;
}

} // namespace bk::tools
