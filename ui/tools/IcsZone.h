#pragma once

#include <QTimeZone>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bk::tools {

// Days since 1970-01-01 of a proleptic Gregorian date (no range check).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
    int year;
    int month;
    int day;
};

constexpr CivilDate civilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2)), static_cast<int>(m),
            static_cast<int>(d)};
}

constexpr int daysInMonth(int year, int month)
{
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Turns wall-clock times of one zone into instants. A wall-clock time is counted in seconds as if the
// zone were UTC. Looking up a zone's offset through Qt costs microseconds, so the stretches between
// the zone's transitions are kept once looked up: a feed's thousands of times mostly fall in a few.
class IcsZone {
public:
    static std::unique_ptr<IcsZone> utc();
    // The computer's own zone, as it is when this is called.
    static std::unique_ptr<IcsZone> local();
    static std::unique_ptr<IcsZone> named(QTimeZone zone);

    // The instant (seconds since the epoch) of a wall-clock time. A time that the clocks skip (the
    // hour lost when summer time begins) is read with the offset from before the change, so 02:30
    // becomes 03:30 summer time; a time that happens twice (the hour repeated in autumn) is the first.
    std::int64_t toUtc(std::int64_t wall) const;
    // The wall-clock time of an instant.
    std::int64_t toWall(std::int64_t utc) const { return utc + offsetAt(utc); }

private:
    struct Stretch {
        std::int64_t from; // first second with this offset
        std::int64_t to;   // first second after it
        int offset;
    };
    IcsZone() = default;
    int offsetAt(std::int64_t utc) const;
    Stretch lookUp(std::int64_t utc) const;

    bool m_fixed = true; // UTC, or a zone Qt cannot read (then read as UTC)
    QTimeZone m_zone;
    mutable std::vector<Stretch> m_stretches; // sorted, not overlapping
    mutable std::size_t m_last = 0;
};

// The zones a feed names in its TZID parameters, each looked up once per feed.
class IcsZones {
public:
    IcsZones();
    const IcsZone &utc() const { return *m_utc; }
    const IcsZone &local() const { return *m_local; }
    // The zone a TZID names: an IANA name, a Windows name, either one behind a path prefix as some
    // calendar programs write it ("/mozilla.org/20050126_1/America/New_York"). A name that none of
    // these knows is read as the computer's own zone, as if there were no TZID.
    const IcsZone &named(std::string_view tzid);

private:
    std::unique_ptr<IcsZone> m_utc;
    std::unique_ptr<IcsZone> m_local;
    std::unordered_map<std::string, std::unique_ptr<IcsZone>> m_named; // null: unknown name
};

} // namespace bk::tools
