#include "IcsRecurrence.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>

namespace bk::tools {
namespace {

constexpr std::int64_t kDay = 86400;

icaltimetype toIcal(std::int64_t wall, bool isDate)
{
    const std::int64_t days = wall >= 0 ? wall / kDay : (wall - kDay + 1) / kDay;
    const std::int64_t secs = wall - days * kDay;
    const CivilDate date = civilFromDays(days);
    icaltimetype t = icaltime_null_time();
    t.year = date.year;
    t.month = date.month;
    t.day = date.day;
    if (isDate) {
        t.is_date = 1;
    } else {
        t.hour = int(secs / 3600);
        t.minute = int(secs / 60 % 60);
        t.second = int(secs % 60);
    }
    return t;
}

std::int64_t fromIcal(const icaltimetype &t)
{
    return daysFromCivil(t.year, unsigned(t.month), unsigned(t.day)) * kDay + t.hour * 3600 + t.minute * 60 +
           t.second;
}

bool has(const short *list)
{
    return list[0] != ICAL_RECURRENCE_ARRAY_MAX;
}

// Rules libical would search through for a very long time without finding an occurrence, or that
// make every step of a fine rule a search: these give the first occurrence alone.
bool worthExpanding(const icalrecurrencetype &r)
{
    if (r.freq == ICAL_NO_RECURRENCE || r.interval < 1 || r.rscale)
        return false;
    const bool narrowed = has(r.by_second) || has(r.by_minute) || has(r.by_hour) || has(r.by_day) ||
                          has(r.by_month_day) || has(r.by_year_day) || has(r.by_week_no) || has(r.by_month) ||
                          has(r.by_set_pos);
    // An hourly, minutely or secondly rule with filters steps through every hour, minute or second of
    // the window looking for matches; calendar programs never write one.
    if (r.freq <= ICAL_HOURLY_RECURRENCE && narrowed)
        return false;
    if (has(r.by_month_day)) {
        // A day that no month of the rule has (the 30th of February) sends libical searching
        // through the centuries, whatever the UNTIL.
        bool possible = false;
        for (int month = 1; month <= 12 && !possible; ++month) {
            bool monthAllowed = !has(r.by_month);
            for (int i = 0; i < ICAL_BY_MONTH_SIZE && r.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
                monthAllowed = monthAllowed || r.by_month[i] == month;
            if (!monthAllowed)
                continue;
            const int longest = daysInMonth(2000, month); // a leap year: February has its 29th
            for (int i = 0; i < ICAL_BY_MONTHDAY_SIZE && r.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
                possible = possible || (r.by_month_day[i] != 0 && std::abs(r.by_month_day[i]) <= longest);
        }
        if (!possible)
            return false;
    }
    return true;
}

void quietLibical()
{
    static std::once_flag once;
    // A rule it cannot read must not end the program.
    std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
}

} // namespace

std::vector<std::int64_t> expandRule(std::string_view rule, IcsTimeValue start, const IcsZone &zone,
                                     std::int64_t windowFrom, std::int64_t windowTo, int &budget)
{
    std::vector<std::int64_t> out;
    const bool isDate = start.kind == IcsTimeValue::Kind::Date;
    const std::int64_t first = zone.toUtc(start.wall);
    auto inWindow = [&](std::int64_t t) { return t >= windowFrom && t <= windowTo; };
    if (inWindow(first))
        out.push_back(first);

    if (budget <= 0)
        return out;
    // Setting up libical's iterator costs about as much as a few steps.
    budget -= 10;
    quietLibical();
    const std::string text(rule);
    icalrecurrencetype r = icalrecurrencetype_from_string(text.c_str());
    const bool expand = worthExpanding(r);
    free(r.rscale);
    r.rscale = nullptr;
    if (!expand)
        return out;

    // COUNT is counted here, from the first occurrence, so that libical can always be given an end.
    const int count = r.count;
    r.count = 0;
    std::int64_t until = std::numeric_limits<std::int64_t>::max();
    if (!icaltime_is_null_time(r.until) && r.until.year > 0 && r.until.month > 0 && r.until.day > 0) {
        if (r.until.is_date) // the whole day counts
            until = zone.toUtc(fromIcal(r.until) + kDay) - 1;
        else
            until = icaltime_is_utc(r.until) ? fromIcal(r.until) : zone.toUtc(fromIcal(r.until));
    }
    // libical keeps searching for a match until the rule's UNTIL (or for centuries without one), so
    // it gets one that ends the search a day past the window.
    const std::int64_t lastWall = zone.toWall(windowTo) + kDay;
    if (lastWall <= start.wall)
        return out;
    r.until = toIcal(lastWall, isDate);

    icalrecur_iterator *it = icalrecur_iterator_new(r, toIcal(start.wall, isDate));
    if (!it)
        return out;
    // Without a count nothing before the window matters: jump to it.
    const std::int64_t fromWall = zone.toWall(windowFrom) - kDay;
    if (count == 0 && fromWall > start.wall)
        icalrecur_iterator_set_start(it, toIcal(fromWall, isDate));

    int produced = 1; // the first occurrence
    for (int steps = 0; steps < IcsRecurrenceLimits::kStepsPerSeries && budget > 0; ++steps) {
        --budget;
        const icaltimetype next = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(next))
            break;
        const std::int64_t wall = fromIcal(next);
        if (wall <= start.wall)
            continue;
        if (count > 0 && produced >= count)
            break;
        ++produced;
        const std::int64_t t = zone.toUtc(wall);
        if (t > until || t > windowTo)
            break;
        if (t >= windowFrom) {
            out.push_back(t);
            if (out.size() >= IcsRecurrenceLimits::kOccurrencesPerSeries)
                break;
        }
    }
    icalrecur_iterator_free(it);
    return out;
}

} // namespace bk::tools
