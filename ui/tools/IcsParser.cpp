/*
 * Turns the text of an iCalendar feed into events with absolute start and end times. The reader
 * cuts the feed into event blocks, keeps the few content lines it needs from each, and stores a
 * plain event at once but sets a recurring series aside. Series are expanded after the last block,
 * within a window from one day before `now` to 366 days after it, and slotted back in feed order;
 * plain events are not limited to that window. The single-value reader at the end is also the
 * fallback for times that the basic form does not cover.
 */
#include "IcsParser.h"

#include "IcsRecurrence.h"
#include "IcsValue.h"
#include "IcsZone.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

namespace bk::tools {
namespace {

constexpr std::string_view kBeginEvent = "BEGIN:VEVENT";
constexpr std::string_view kEndEvent = "END:VEVENT";
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;
// The length of a leap year, so that looking a year ahead never falls a day short.
constexpr std::int64_t kYear = 366 * kDay;
constexpr auto npos = std::string_view::npos;

// Finds every occurrence of a pattern in the feed from left to right, remembering its last answer so
// that the feed is searched once per pattern however the blocks fall.
class Finder {
public:
    Finder(std::string_view text, std::string_view what) : m_text(text), m_what(what) {}
    // Positions must not go backwards between calls, because a remembered hit at or after `pos` is
    // returned without a search. With a hit at 900, calls from 100 and 500 both answer 900; a miss
    // is remembered for good.
    std::size_t from(std::size_t pos)
    {
        if (!m_searched || (m_hit != npos && m_hit < pos)) {
            m_searched = true;
            m_hit = npos;
            if (pos < m_text.size()) {
                const void *hit =
                    memmem(m_text.data() + pos, m_text.size() - pos, m_what.data(), m_what.size());
                if (hit)
                    m_hit = std::size_t(static_cast<const char *>(hit) - m_text.data());
            }
        }
        return m_hit;
    }

private:
    std::string_view m_text;
    std::string_view m_what;
    std::size_t m_hit = npos;
    bool m_searched = false;
};

// One kept content line: a view into the feed, or into its own unfolded copy when it was folded.
// Only the few lines the parser keeps are ever copied.
class Line {
public:
    Line() = default;
    // Not copyable, because the text may be a view into this object's own unfolded string and a
    // copy would still point into the original.
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;
    // An unfolded line is kept as a view, so the feed must outlive it. Setting a slot again
    // replaces its text: when a property is repeated in an event, the last one counts.
    void set(std::string_view raw, bool folded)
    {
        if (folded) {
            m_unfolded = unfold(raw);
            m_text = m_unfolded;
        } else {
            m_text = raw;
        }
        m_set = true;
    }
    bool isSet() const { return m_set; }
    std::string_view text() const { return m_text; }
    IcsProperty property() const { return splitProperty(m_text); }

private:
    std::string_view m_text;
    std::string m_unfolded;
    bool m_set = false;
};

// The name must be followed by its parameters or its value, so "DTSTARTX:1" is not taken for
// DTSTART. The length test comes first because both the comparison and the look at the next
// character rely on it.
bool startsWithName(std::string_view line, std::string_view name)
{
    return line.size() > name.size() && std::memcmp(line.data(), name.data(), name.size()) == 0 &&
           (line[name.size()] == ';' || line[name.size()] == ':');
}

// Folds only the letters a to z, so the result does not depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'a' && x <= 'z' ? char(x - 32) : x) == (y >= 'a' && y <= 'z' ? char(y - 32) : y);
           });
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

CalendarTime fromSeconds(std::int64_t s)
{
    return CalendarTime::fromMSecsSinceEpoch(s * 1000);
}

// A date-time property read with its zone: the wall-clock value and the clock it runs on.
struct ZonedTime {
    IcsTimeValue value;
    const IcsZone *zone = nullptr;
    CalendarTime instant; // also set for values only the general reader understands
    // Callers test this before they use the zone, which stays null when only the general reader
    // understood the value.
    bool isBasic() const { return value.isValid(); }
};

// The value's own form decides the clock: a trailing Z wins over any TZID, and a TZID counts only
// for a floating time. For a zone five hours behind UTC, 20240304T090000 becomes 14:00 UTC. The
// result points into `zones`, which must therefore outlive it.
ZonedTime readZonedValue(std::string_view value, std::string_view tzid, IcsZones &zones)
{
    ZonedTime t;
    t.value = readBasicTime(value);
    switch (t.value.kind) {
    case IcsTimeValue::Kind::Utc:
        t.zone = &zones.utc();
        break;
    case IcsTimeValue::Kind::Floating:
        t.zone = tzid.empty() ? &zones.local() : &zones.named(tzid);
        break;
    case IcsTimeValue::Kind::Date: // a date is the same day wherever the reader is
        t.zone = &zones.local();
        break;
    case IcsTimeValue::Kind::Invalid:
        t.instant = parseIcsDateTime(value);
        return t;
    }
    t.instant = fromSeconds(t.zone->toUtc(t.value.wall));
    return t;
}

ZonedTime readZoned(const Line &line, IcsZones &zones)
{
    const IcsProperty p = line.property();
    return readZonedValue(p.value, parameter(p.params, "TZID"), zones);
}

// How long each occurrence lasts: calendar days on the event's own clock plus exact seconds.
struct Span {
    // When false, occurrences get an invalid end instead of a guessed one.
    bool valid = true;
    std::int64_t days = 0;
    // One hour is what remains when an event gives neither an end nor a readable duration.
    std::int64_t seconds = kHour;

    CalendarTime endOf(const ZonedTime &start, std::int64_t startUtc) const
    {
        if (!valid)
            return {};
        if (days == 0 || !start.isBasic())
            return fromSeconds(startUtc + seconds);
        // Days are added on the wall clock and only then turned back into UTC. A one-day event
        // starting at 09:00 on the eve of the clocks going forward ends at 09:00 the next day,
        // although only 23 hours have passed.
        const std::int64_t startWall = start.zone->toWall(startUtc);
        return fromSeconds(start.zone->toUtc(startWall + days * kDay) + seconds);
    }
};

// A series waiting for its occurrences until the whole feed is read, since the instances that
// replace some of them may stand anywhere in it.
struct Series {
    std::size_t position = 0; // plain events before it
    QString summary;
    std::optional<QString> location;
    ZonedTime start;
    Span span;
    // Owned strings, not views: the text of a folded line lives in its block, which is gone by the
    // time the series is expanded.
    std::string rule;
    std::string uid;
    std::vector<std::int64_t> extraStarts;  // RDATE
    std::vector<std::int64_t> excluded;     // EXDATE
    std::vector<std::int64_t> excludedDays; // EXDATE given as dates, as wall-clock days
};

// Serves a single call of read(), which moves the collected events out. The feed must stay alive
// until that call returns.
class FeedReader {
public:
    FeedReader(std::string_view feed, CalendarTime now) : m_feed(feed), m_now(now) {}

    std::vector<CalendarEvent> read()
    {
        Finder begins(m_feed, kBeginEvent), ends(m_feed, kEndEvent);
        std::size_t begin = begins.from(0);
        while (begin != npos) {
            const std::size_t blockStart = begin + kBeginEvent.size();
            const std::size_t next = begins.from(blockStart);
            // A block ends at its own END, at the next BEGIN or at the end of the feed, whichever
            // comes first, so an event that was never closed does not swallow the one after it.
            std::size_t blockEnd = next == npos ? m_feed.size() : next;
            const std::size_t end = ends.from(blockStart);
            if (end != npos && end < blockEnd)
                blockEnd = end;
            readBlock(m_feed.substr(blockStart, blockEnd - blockStart));
            begin = next;
        }
        return m_series.empty() ? std::move(m_events) : withSeries();
    }

private:
    struct Block {
        Line summary, start, end, duration, location, status, uid, rule, recurrenceId;
        std::vector<ZonedTime> extraStarts, excluded;
    };

    // Joins physical lines into logical ones before looking at them. The block starts right behind
    // the BEGIN text, so its first line is normally just the rest of that line, which comes out
    // empty and is skipped.
    void readBlock(std::string_view block)
    {
        Block b;
        int depth = 0; // inside a component nested in the event (an alarm)
        std::size_t pos = 0;
        const std::size_t size = block.size();
        const char *data = block.data();
        while (pos < size) {
            const std::size_t lineStart = pos;
            std::size_t lineEnd = size;
            bool folded = false;
            for (;;) {
                const void *lf = std::memchr(data + pos, '\n', size - pos);
                if (!lf) {
                    lineEnd = pos = size;
                    break;
                }
                lineEnd = std::size_t(static_cast<const char *>(lf) - data);
                pos = lineEnd + 1;
                // A line break followed by a space or tab is a fold, so the logical line runs on.
                // Its inner breaks stay in the slice and are removed by unfold() only if the line
                // is kept.
                if (pos < size && (data[pos] == ' ' || data[pos] == '\t')) {
                    folded = true;
                    continue;
                }
                // The comparison with the line's start keeps an empty line from looking at the
                // character before it.
                if (lineEnd > lineStart && data[lineEnd - 1] == '\r')
                    --lineEnd;
                break;
            }
            readLine(block.substr(lineStart, lineEnd - lineStart), folded, depth, b);
        }
        finishBlock(b);
    }

    void readLine(std::string_view raw, bool folded, int &depth, Block &b)
    {
        if (raw.empty())
            return;
        std::string_view line = raw;
        std::string unfoldedName;
        if (folded) {
            // The name is whole in the first physical line unless the fold fell inside it.
            const std::size_t lf = raw.find('\n');
            // A fold such as "DTST", line break, space, "ART:2024..." leaves no separator in the
            // first piece. The names below could not match it, so the whole line is unfolded
            // first.
            if (raw.substr(0, lf).find_first_of(";:") == npos) {
                unfoldedName = unfold(raw);
                line = unfoldedName;
                folded = false; // `line` is unfolded now
            }
        }
        auto keep = [&](Line &slot) {
            // A copy is needed when `line` is this function's own unfolded text, or is still folded.
            if (!unfoldedName.empty())
                slot.set(line, true);
            else
                slot.set(line, folded);
        };
        // Nesting is followed before anything else, since BEGIN and END must be counted inside
        // nested components too. Only END returns under 'E': EXDATE shares the letter and has to
        // reach the second switch.
        switch (line[0]) {
        case 'B':
            if (line.substr(0, 6) == "BEGIN:")
                ++depth;
            return;
        case 'E':
            if (line.substr(0, 4) == "END:") {
                // Kept from going below zero: after a stray END at -1, the next alarm would bring
                // the depth only to 0 and its lines would be read as the event's own.
                depth = std::max(0, depth - 1);
                return;
            }
            break;
        default:
            break;
        }
        // An alarm may carry its own SUMMARY or DURATION, which would otherwise replace the
        // event's.
        if (depth > 0)
            return;
        switch (line[0]) {
        case 'S':
            if (startsWithName(line, "SUMMARY"))
                keep(b.summary);
            else if (startsWithName(line, "STATUS"))
                keep(b.status);
            break;
        case 'D':
            if (startsWithName(line, "DTSTART"))
                keep(b.start);
            else if (startsWithName(line, "DTEND"))
                keep(b.end);
            else if (startsWithName(line, "DURATION"))
                keep(b.duration);
            break;
        case 'L':
            if (startsWithName(line, "LOCATION"))
                keep(b.location);
            break;
        case 'U':
            if (startsWithName(line, "UID"))
                keep(b.uid);
            break;
        case 'R':
            if (startsWithName(line, "RRULE"))
                keep(b.rule);
            else if (startsWithName(line, "RECURRENCE-ID"))
                keep(b.recurrenceId);
            else if (startsWithName(line, "RDATE"))
                readTimeList(line, folded, b.extraStarts);
            break;
        case 'E':
            if (startsWithName(line, "EXDATE"))
                readTimeList(line, folded, b.excluded);
            break;
        default:
            break;
        }
    }

    // RDATE and EXDATE: a comma-separated list, on as many lines as the feed likes.
    void readTimeList(std::string_view line, bool folded, std::vector<ZonedTime> &out)
    {
        // Declared outside the condition because `line`, and every view cut from it below, may
        // point into it.
        std::string copy;
        if (folded) {
            copy = unfold(line);
            line = copy;
        }
        const IcsProperty p = splitProperty(line);
        const std::string_view tzid = parameter(p.params, "TZID");
        std::string_view rest = p.value;
        // Each round takes the text up to the next comma, and the line's TZID applies to every
        // item. Items that are empty or not in the basic form are skipped without giving up the
        // rest of the list.
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            std::string_view item = rest.substr(0, comma);
            rest = comma == npos ? std::string_view() : rest.substr(comma + 1);
            item = trimmed(item.substr(0, item.find('/'))); // a PERIOD's start
            const ZonedTime t = readZonedValue(item, tzid, m_zones);
            if (t.isBasic())
                out.push_back(t);
        }
    }

    // DTEND takes precedence over DURATION. It needs a start in the basic form, as both callers
    // ensure, because the span is later applied on that start's zone.
    Span spanOf(const Block &b, const ZonedTime &start)
    {
        Span span;
        if (b.end.isSet()) {
            const ZonedTime end = readZoned(b.end, m_zones);
            // An end that is present but unreadable makes the span invalid; it does not fall back
            // to one hour.
            span.valid = end.instant.isValid() && start.instant.isValid();
            if (span.valid && start.value.kind == IcsTimeValue::Kind::Date &&
                end.value.kind == IcsTimeValue::Kind::Date) {
                // Two dates are counted in calendar days, so an all-day event keeps its length
                // across a clock change: 20240304 to 20240306 is 2 days and 0 seconds.
                span.days = (end.value.wall - start.value.wall) / kDay;
                span.seconds = 0;
            } else if (span.valid) {
                span.seconds = (end.instant.toMSecsSinceEpoch() - start.instant.toMSecsSinceEpoch()) / 1000;
            }
        } else if (b.duration.isSet()) {
            const IcsDuration d = readDuration(trimmed(b.duration.property().value));
            // An unreadable duration leaves the default hour in place.
            if (d.valid) {
                span.days = d.days;
                span.seconds = d.seconds;
            }
        }
        return span;
    }

    // Decides what a block becomes: nothing without a summary and a start, a replacement for one
    // occurrence of a series, a series, or a plain event. A replacement needs a UID to be tied to
    // its series. Without a valid `now` there is no window to expand into, so a recurring event is
    // kept as a single plain one.
    void finishBlock(Block &b)
    {
        if (!b.summary.isSet() || !b.start.isSet())
            return;
        const std::string_view summaryText = b.summary.property().value;
        if (summaryText.empty() || b.start.property().value.empty())
            return;
        const bool cancelled =
            b.status.isSet() && equalsIgnoringCase(trimmed(b.status.property().value), "CANCELLED");
        const ZonedTime start = readZoned(b.start, m_zones);
        const std::string_view uid = b.uid.isSet() ? trimmed(b.uid.property().value) : std::string_view();

        if (b.recurrenceId.isSet() && !uid.empty()) {
            // One instance of a series, moved, changed or cancelled: the series leaves out the
            // occurrence it replaces.
            const ZonedTime original = readZoned(b.recurrenceId, m_zones);
            if (original.instant.isValid())
                m_replaced[std::string(uid)].push_back(original.instant.toMSecsSinceEpoch() / 1000);
        } else if ((b.rule.isSet() || !b.extraStarts.empty()) && start.isBasic() && m_now.isValid()) {
            // A cancelled series is dropped as a whole, with all its occurrences.
            if (!cancelled)
                addSeries(b, start, uid);
            return;
        }
        // Tested only after the replaced start has been noted: a cancelled instance adds no event,
        // but its occurrence must still disappear from the series.
        if (cancelled)
            return;

        CalendarEvent event;
        event.summary = unescapeText(summaryText);
        event.start = start.instant;
        // A start that only the general reader understood has no zone to count days on, so it
        // takes the end as written or, failing that, one hour.
        if (start.isBasic())
            event.end = spanOf(b, start).endOf(start, start.instant.toMSecsSinceEpoch() / 1000);
        else if (b.end.isSet())
            event.end = readZoned(b.end, m_zones).instant;
        else
            event.end = start.instant.plusMSecs(kHour * 1000);
        setLocation(event.location, b.location);
        m_events.push_back(std::move(event));
    }

    // A missing or empty LOCATION leaves the optional unset, so it never holds an empty value
    // taken straight from the feed.
    static void setLocation(std::optional<QString> &location, const Line &line)
    {
        if (!line.isSet())
            return;
        const std::string_view text = line.property().value;
        if (!text.empty())
            location = unescapeText(text);
    }

    void addSeries(Block &b, const ZonedTime &start, std::string_view uid)
    {
        Series s;
        // Remembers the place in feed order: a series read after three plain events gets 3 and is
        // later expanded between the third and the fourth.
        s.position = m_events.size();
        s.summary = unescapeText(b.summary.property().value);
        setLocation(s.location, b.location);
        s.start = start;
        s.span = spanOf(b, start);
        if (b.rule.isSet())
            s.rule = std::string(trimmed(b.rule.property().value));
        s.uid = std::string(uid);
        for (const ZonedTime &t : b.extraStarts)
            s.extraStarts.push_back(t.instant.toMSecsSinceEpoch() / 1000);
        for (const ZonedTime &t : b.excluded) {
            // A bare date excluded from a timed series strikes out the whole day, so it is kept as
            // a day number: 20240304 becomes 19786, counted from 1970. In a series of dates it
            // equals the occurrence's own start and is compared as an instant.
            if (t.value.kind == IcsTimeValue::Kind::Date && start.value.kind != IcsTimeValue::Kind::Date)
                s.excludedDays.push_back(t.value.wall / kDay);
            else
                s.excluded.push_back(t.instant.toMSecsSinceEpoch() / 1000);
        }
        // Sorted for the look-ups of each occurrence: a feed may list thousands of exceptions.
        std::sort(s.excluded.begin(), s.excluded.end());
        std::sort(s.excludedDays.begin(), s.excludedDays.end());
        m_series.push_back(std::move(s));
    }

    // The occurrences of one series that overlap the window, each with the series' text and length.
    void expand(const Series &s, std::vector<CalendarEvent> &out)
    {
        const std::int64_t now = m_now.toMSecsSinceEpoch() / 1000;
        // Everything here is in UTC seconds. The reach below counts a day as 25 hours, since a
        // clock change can lengthen one: a two-day span looks back 180000 seconds, or 50 hours,
        // before the window.
        const std::int64_t windowFrom = now - kDay, windowTo = now + kYear;
        // Starts this far before the window may still be under way inside it.
        const std::int64_t reach =
            s.span.valid ? std::max<std::int64_t>(0, s.span.days * (kDay + kHour) + s.span.seconds) : 0;
        const IcsZone &zone = *s.start.zone;
        std::vector<std::int64_t> starts;
        if (!s.rule.empty())
            starts = expandRule(s.rule, s.start.value, zone, windowFrom - reach, windowTo, m_budget);
        else
            starts.push_back(s.start.instant.toMSecsSinceEpoch() / 1000);
        // An RDATE may repeat a start the rule already gave, and removing duplicates keeps it from
        // showing twice. The ascending order also lets the loop below stop at the first start past
        // the window.
        starts.insert(starts.end(), s.extraStarts.begin(), s.extraStarts.end());
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

        const auto replaced = m_replaced.find(s.uid);
        std::size_t kept = 0;
        for (const std::int64_t t : starts) {
            // The limit counts events actually added, so excluded, replaced or finished
            // occurrences do not use it up.
            if (t > windowTo || kept >= IcsRecurrenceLimits::kOccurrencesPerSeries)
                break;
            if (std::binary_search(s.excluded.begin(), s.excluded.end(), t))
                continue;
            if (!s.excludedDays.empty()) {
                const std::int64_t wall = zone.toWall(t);
                // Rounds down for times before 1970 as well: one second before it, wall is -1 and
                // the day is -1, where plain division would give 0.
                const std::int64_t day = wall >= 0 ? wall / kDay : (wall - kDay + 1) / kDay;
                if (std::binary_search(s.excludedDays.begin(), s.excludedDays.end(), day))
                    continue;
            }
            if (replaced != m_replaced.end() && !s.uid.empty() &&
                std::binary_search(replaced->second.begin(), replaced->second.end(), t))
                continue;
            CalendarEvent event;
            event.summary = s.summary;
            event.start = fromSeconds(t);
            event.end = s.span.endOf(s.start, t);
            // Starts were taken from before the window to catch events still under way; those
            // already over when it opens are dropped here.
            if (event.end.isValid() && event.end.toMSecsSinceEpoch() / 1000 <= windowFrom)
                continue;
            event.location = s.location;
            out.push_back(std::move(event));
            ++kept;
        }
    }

    // Merges plain events and expanded series in feed order, so the result is not sorted by time.
    std::vector<CalendarEvent> withSeries()
    {
        // expand() looks these lists up by binary search, and they are complete only now that
        // every block has been read.
        for (auto &[uid, starts] : m_replaced)
            std::sort(starts.begin(), starts.end());
        std::vector<CalendarEvent> out;
        out.reserve(m_events.size() + m_series.size() * 8);
        std::size_t next = 0;
        // Runs one past the last plain event so that series standing after all of them are
        // expanded too.
        for (std::size_t i = 0; i <= m_events.size(); ++i) {
            for (; next < m_series.size() && m_series[next].position == i; ++next)
                expand(m_series[next], out);
            if (i < m_events.size())
                out.push_back(std::move(m_events[i]));
        }
        return out;
    }

    std::string_view m_feed;
    CalendarTime m_now;
    // Series hold pointers to zones obtained from here, so it has to live until they have been
    // expanded.
    IcsZones m_zones;
    std::vector<CalendarEvent> m_events;
    std::vector<Series> m_series;
    std::unordered_map<std::string, std::vector<std::int64_t>> m_replaced; // UID: replaced starts
    int m_budget = IcsRecurrenceLimits::kStepsPerFeed;
};

// Empty text is not a number. The length is not checked, so a slice cut short by the end of the
// text can still pass.
bool isDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only and does not guard against overflow; its callers pass four at most.
int number(std::string_view digits)
{
    int n = 0;
    for (char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

// The general reader: ISO 8601 extended forms, as some hand-made or exported feeds write them.
// YYYY-MM-DD is midnight UTC; YYYY-MM-DDTHH:MM[:SS[.fff]] with Z or an offset (±HH:MM, ±HHMM, ±HH)
// is that instant, and without either the wall-clock time here. Fields out of range are unreadable.
CalendarTime readExtendedForm(std::string_view text)
{
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' || !isDigits(text.substr(0, 4)) ||
        !isDigits(text.substr(5, 2)) || !isDigits(text.substr(8, 2)))
        return {};
    const int year = number(text.substr(0, 4)), month = number(text.substr(5, 2)),
              day = number(text.substr(8, 2));
    // The month is checked before daysInMonth() is asked about it.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return {};
    const std::int64_t midnight = daysFromCivil(year, unsigned(month), unsigned(day)) * kDay;
    if (text.size() == 10)
        return fromSeconds(midnight);
    if (text.size() < 16 || text[10] != 'T' || text[13] != ':' || !isDigits(text.substr(11, 2)) ||
        !isDigits(text.substr(14, 2)))
        return {};
    const int hour = number(text.substr(11, 2)), minute = number(text.substr(14, 2));
    int second = 0, ms = 0;
    std::size_t i = 16;
    if (i < text.size() && text[i] == ':') {
        // The length test is needed besides the digits: in "09:00:5" the slice holds one digit and
        // would pass alone.
        if (!isDigits(text.substr(i + 1, 2)) || text.size() < i + 3)
            return {};
        second = number(text.substr(i + 1, 2));
        i += 3;
        if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
            std::size_t digits = 0;
            // Digits past the third are read but ignored, and the loop after it fills up short
            // fractions: ".5" gives 500 ms and ".1239" gives 123.
            for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
                if (digits < 3)
                    ms = ms * 10 + (text[i] - '0');
            if (digits == 0)
                return {};
            for (; digits < 3; ++digits)
                ms *= 10;
        }
    }
    // Second 60 is let through for leap seconds and simply runs on into the next minute: 23:59:60
    // becomes midnight of the next day.
    if (hour > 23 || minute > 59 || second > 60)
        return {};
    const std::int64_t wall = midnight + hour * kHour + minute * 60 + second;
    const std::string_view zone = text.substr(i);
    std::int64_t utc = 0;
    if (zone.empty()) {
        utc = IcsZone::local()->toUtc(wall);
    } else if (zone == "Z") {
        utc = wall;
    } else if ((zone[0] == '+' || zone[0] == '-') && zone.size() >= 3) {
        std::string_view hh = zone.substr(1, 2), mm;
        // The length tells the offset forms apart: six characters with a colon, five without,
        // three for hours alone, where the minutes stay empty and count as 0.
        if (zone.size() == 6 && zone[3] == ':')
            mm = zone.substr(4, 2);
        else if (zone.size() == 5)
            mm = zone.substr(3, 2);
        else if (zone.size() != 3)
            return {};
        if (!isDigits(hh) || (!mm.empty() && !isDigits(mm)) || number(hh) > 23 || number(mm) > 59)
            return {};
        const std::int64_t offset = number(hh) * kHour + number(mm) * 60;
        // An offset says how far the clock is ahead of UTC, so it is taken off: 09:00+02:00 is
        // 07:00 UTC.
        utc = zone[0] == '+' ? wall - offset : wall + offset;
    } else {
        return {};
    }
    return CalendarTime::fromMSecsSinceEpoch(utc * 1000 + ms);
}

// The compact form is tried first. The two forms treat a bare date differently: 20240304 is
// midnight on the local clock, 2024-03-04 is midnight UTC.
CalendarTime readOneForm(std::string_view text)
{
    const IcsTimeValue value = readBasicTime(text);
    switch (value.kind) {
    case IcsTimeValue::Kind::Utc:
        return fromSeconds(value.wall);
    case IcsTimeValue::Kind::Date:
    case IcsTimeValue::Kind::Floating:
        return fromSeconds(IcsZone::local()->toUtc(value.wall));
    case IcsTimeValue::Kind::Invalid:
        break;
    }
    return readExtendedForm(text);
}

} // namespace

CalendarTime parseIcsDateTime(std::string_view value)
{
    // A value that still carries a parameter's text ("TZID=X:20240304T090000") is read after its last
    // colon; the whole text is tried first so that the extended form's own colons keep their time.
    const CalendarTime whole = readOneForm(value);
    // Only the text after the colon is read, so a TZID in front of it has no effect and a floating
    // time counts as local.
    const std::size_t colon = value.rfind(':');
    if (whole.isValid() || colon == npos)
        return whole;
    return readOneForm(value.substr(colon + 1));
}

// The feed is needed only during the call. An invalid `now` leaves recurring events unexpanded.
std::vector<CalendarEvent> parseIcsEvents(std::string_view feed, CalendarTime now)
{
    return FeedReader(feed, now).read();
}

} // namespace bk::tools
