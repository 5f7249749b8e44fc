#include "IcsZone.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace bk::tools {
namespace {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kEver = std::numeric_limits<std::int64_t>::min();
// Beyond year ±9999 on either side Qt's arithmetic has no use for us; times there stay fixed-offset.
constexpr std::int64_t kFirstSecond = -62135596800LL; // 0001-01-01
constexpr std::int64_t kLastSecond = 253402300799LL;  // 9999-12-31T23:59:59
constexpr std::int64_t kDay = 86400;
// Longer than any zone's names are; the 10 KB TZID of a broken feed is not looked up at all.
constexpr std::size_t kLongestZoneName = 128;

bool isPlausibleZoneName(std::string_view name)
{
    if (name.empty() || name.size() > kLongestZoneName)
        return false;
    // Qt reads an IANA name as a file under the zone database: keep paths inside it.
    if (name.find("..") != std::string_view::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::string_view("/_+-. ()&,:").find(c) != std::string_view::npos;
    });
}

QTimeZone zoneNamed(std::string_view name)
{
    if (!isPlausibleZoneName(name))
        return {};
    const QByteArray id(name.data(), qsizetype(name.size()));
    // Windows names have spaces, which no IANA name has; Qt would read some of them as a POSIX rule.
    if (name.find(' ') == std::string_view::npos && name.find('(') == std::string_view::npos) {
        QTimeZone zone(id);
        if (zone.isValid())
            return zone;
    }
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(id);
    if (!iana.isEmpty()) {
        QTimeZone zone(iana);
        if (zone.isValid())
            return zone;
    }
    return {};
}

} // namespace

std::unique_ptr<IcsZone> IcsZone::utc()
{
    return std::unique_ptr<IcsZone>(new IcsZone);
}

std::unique_ptr<IcsZone> IcsZone::local()
{
    return named(QTimeZone::systemTimeZone());
}

std::unique_ptr<IcsZone> IcsZone::named(QTimeZone zone)
{
    std::unique_ptr<IcsZone> z(new IcsZone);
    if (zone.isValid()) {
        z->m_fixed = false;
        z->m_zone = std::move(zone);
    }
    return z;
}

IcsZone::Stretch IcsZone::lookUp(std::int64_t utc) const
{
    const std::int64_t at = std::clamp(utc, kFirstSecond, kLastSecond);
    const QDateTime when = QDateTime::fromSecsSinceEpoch(at, Qt::UTC);
    Stretch s{kEver, kNever, m_zone.offsetFromUtc(when)};
    const QTimeZone::OffsetData before = m_zone.previousTransition(when.addSecs(1));
    if (before.atUtc.isValid() && before.atUtc.toSecsSinceEpoch() <= at)
        s.from = before.atUtc.toSecsSinceEpoch();
    const QTimeZone::OffsetData after = m_zone.nextTransition(when);
    if (after.atUtc.isValid() && after.atUtc.toSecsSinceEpoch() > at)
        s.to = after.atUtc.toSecsSinceEpoch();
    if (utc < kFirstSecond)
        s = {kEver, kFirstSecond, s.offset};
    else if (utc > kLastSecond)
        s = {kLastSecond + 1, kNever, s.offset};
    return s;
}

int IcsZone::offsetAt(std::int64_t utc) const
{
    if (m_fixed)
        return 0;
    if (m_last < m_stretches.size() && m_stretches[m_last].from <= utc && utc < m_stretches[m_last].to)
        return m_stretches[m_last].offset;
    auto it = std::upper_bound(m_stretches.begin(), m_stretches.end(), utc,
                               [](std::int64_t t, const Stretch &s) { return t < s.from; });
    if (it != m_stretches.begin() && utc < std::prev(it)->to) {
        m_last = std::size_t(std::prev(it) - m_stretches.begin());
        return std::prev(it)->offset;
    }
    Stretch s = lookUp(utc);
    // Keep the list free of overlaps even if the zone data disagrees with itself.
    if (it != m_stretches.begin())
        s.from = std::max(s.from, std::prev(it)->to);
    if (it != m_stretches.end())
        s.to = std::min(s.to, it->from);
    if (s.from > utc || s.to <= utc)
        s = {utc, utc + 1, s.offset};
    it = m_stretches.insert(it, s);
    m_last = std::size_t(it - m_stretches.begin());
    return s.offset;
}

std::int64_t IcsZone::toUtc(std::int64_t wall) const
{
    if (m_fixed)
        return wall;
    // A zone changes its offset at most once within a day around any time, so the offsets a day
    // before and a day after are the only candidates.
    const int before = offsetAt(wall - kDay);
    const int after = offsetAt(wall + kDay);
    const std::int64_t early = wall - before;
    const std::int64_t late = wall - after;
    const bool earlyFits = offsetAt(early) == before;
    const bool lateFits = offsetAt(late) == after;
    if (earlyFits && lateFits)
        return std::min(early, late);
    if (earlyFits)
        return early;
    if (lateFits)
        return late;
    return early; // skipped by the clocks
}

IcsZones::IcsZones() : m_utc(IcsZone::utc()), m_local(IcsZone::local()) {}

const IcsZone &IcsZones::named(std::string_view tzid)
{
    if (tzid.size() > kLongestZoneName)
        return *m_local;
    auto it = m_named.find(std::string(tzid));
    if (it == m_named.end()) {
        QTimeZone zone = zoneNamed(tzid);
        // "/mozilla.org/20050126_1/America/New_York", "/citadel.org/20190914_1/Europe/Berlin": the
        // zone's name follows some path; try each tail in turn.
        for (std::size_t slash = tzid.find('/'); !zone.isValid() && slash != std::string_view::npos;
             slash = tzid.find('/', slash + 1))
            zone = zoneNamed(tzid.substr(slash + 1));
        it = m_named.emplace(std::string(tzid), zone.isValid() ? IcsZone::named(std::move(zone)) : nullptr)
                 .first;
    }
    return it->second ? *it->second : *m_local;
}

} // namespace bk::tools
