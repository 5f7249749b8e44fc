/*
 * Fetches a calendar feed through the host and turns it into the next meeting, its countdown and
 * the texts and colours shown for them. Address changes, replies and clock ticks alter the state
 * inside updating(), which then starts or stops the clock, chooses the next event again and emits
 * the signals for what differs. The text and colour getters only read the event and minutes chosen
 * there, so a change made outside updating() would leave them stale.
 */
#include "CalendarWatcher.h"

#include "CalendarText.h"
#include "IcsParser.h"

#include <QLocale>
#include <QtMath>

#include <limits>

namespace bk::tools {

namespace {

constexpr int kBadgeMinutes = 15;

// Whether `a` goes before `b` in the order of starts. An unreadable start goes after every
// readable one and ties with another unreadable one, so the feed's order decides among those.
bool startsBefore(const CalendarEvent &a, const CalendarEvent &b)
{
    if (a.start.isValid() != b.start.isValid())
        return a.start.isValid();
    return a.start < b.start;
}

// The earliest-starting event still to end after `now`; the first in the feed among equal starts.
std::optional<std::size_t> nextEventIndex(const std::vector<CalendarEvent> &events, CalendarTime now)
{
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Written as a negated > because comparisons with an unreadable end are false: such an
        // event is skipped here, where a test for end <= now would let it through. An event ending
        // exactly now is over.
        if (!(events[i].end > now))
            continue;
        // A meeting already running still counts: at 9:45 one from 9:00 to 10:00 goes before one
        // from 9:30 to 10:30, and gives way to it at 10:00.
        if (!best || startsBefore(events[i], events[*best]))
            best = i;
    }
    return best;
}

CalendarTime clockNow(const Scheduler &scheduler)
{
    return CalendarTime::fromMSecsSinceEpoch(qRound64(scheduler.now()));
}

} // namespace

CalendarWatcher::CalendarWatcher(HostCall &host, Scheduler &scheduler, QObject *parent)
    : QObject(parent), m_host(host), m_scheduler(scheduler), m_now(clockNow(scheduler))
{}

// The outputs are noted before `change` and compared after chooseNext(), so no handler runs while
// m_next may still point into the old list. m_next is an index: after a new feed, index 0 can be a
// different meeting with the same minutes left, which the comparison alone would miss.
template <typename Change> void CalendarWatcher::updating(Change change, bool eventsReplaced)
{
    const bool wasLoading = isLoading();
    const std::optional<QString> oldError = m_error;
    const QString oldPage = pageState();
    const std::optional<std::size_t> oldNext = m_next;
    const std::optional<int> oldMinutes = m_minutes;
    change();
    // The clock moves only what the events show: without any, it has nothing to count down and
    // would wake the program every second for nothing.
    if (m_events.empty())
        m_clock.cancel();
    else if (!m_clock.active())
        m_clock = m_scheduler.every(clockIntervalMs, [this] { tick(); });
    chooseNext();
    if (wasLoading != isLoading())
        emit isLoadingChanged();
    if (oldError != m_error)
        emit errorChanged();
    if (eventsReplaced || oldNext != m_next || oldMinutes != m_minutes)
        emit nextEventChanged();
    if (oldPage != pageState())
        emit pageStateChanged();
}

void CalendarWatcher::chooseNext()
{
    m_next = nextEventIndex(m_events, m_now);
    m_minutes = m_next ? minutesUntilStart(m_now, m_events[*m_next].start) : std::nullopt;
}

void CalendarWatcher::setAddress(const QString &address)
{
    if (address == m_address)
        return;
    updating(
        [&] {
            m_address = address;
            // Whatever is still on its way belongs to the old address.
            ++m_addressGeneration;
            m_inFlight = 0;
            m_fetchTimer.cancel();
            m_events.clear();
            m_error.reset();
        },
        true);
    emit addressChanged();
    if (m_address.isEmpty())
        return;
    fetch();
    m_fetchTimer = m_scheduler.every(fetchIntervalMs, [this] { fetch(); });
}

void CalendarWatcher::refresh()
{
    fetch();
}

void CalendarWatcher::fetch()
{
    if (m_address.isEmpty()) {
        updating(
            [&] {
                m_events.clear();
                m_error.reset();
            },
            true);
        return;
    }
    updating([&] {
        ++m_inFlight;
        m_error.reset();
    });
    const quint64 generation = m_addressGeneration;
    m_host.call(QStringLiteral("fetch_ics"), {{"url", m_address.toStdString()}}, this,
                [this, generation](const HostResult &result) {
                    // Returns without lowering m_inFlight, which setAddress() has already reset.
                    // Otherwise a late reply for the old address could take the count from 1 to 0
                    // while the new address's fetch is still running.
                    if (generation != m_addressGeneration)
                        return;
                    if (!result.ok) {
                        updating([&] {
                            --m_inFlight;
                            m_error = result.error;
                        });
                        return;
                    }
                    // A successful reply that is not a string is read as an empty feed, and the
                    // result replaces the events like any other.
                    const std::string feed =
                        result.value.is_string() ? result.value.get<std::string>() : std::string();
                    // A clock at rest has not moved since the last events went.
                    if (!m_clock.active())
                        m_now = clockNow(m_scheduler);
                    std::vector<CalendarEvent> events = parseIcsEvents(feed, m_now);
                    updating(
                        [&] {
                            --m_inFlight;
                            m_events = std::move(events);
                        },
                        true);
                });
}

void CalendarWatcher::tick()
{
    updating([&] { m_now = clockNow(m_scheduler); });
}

std::optional<CalendarEvent> CalendarWatcher::nextEvent() const
{
    if (!m_next)
        return std::nullopt;
    return m_events[*m_next];
}

QString CalendarWatcher::pageState() const
{
    // The order is the priority: a fetch under way hides an error, and an error hides a next event
    // that is still kept.
    if (isLoading())
        return QStringLiteral("loading");
    if (m_error)
        return QStringLiteral("error");
    if (m_next)
        return QStringLiteral("event");
    return QStringLiteral("empty");
}

QString CalendarWatcher::badgeText() const
{
    // At 15 minutes the badge shows and at 16 it does not; once the meeting has started it reads
    // 0m until the end.
    if (!m_minutes || *m_minutes > kBadgeMinutes)
        return {};
    return QStringLiteral("📅%1m").arg(*m_minutes);
}

QColor CalendarWatcher::badgeColor() const
{
    // Without a countdown the fallback of 15 gives amber, while statusColor() falls back to the
    // largest int and gives the accent.
    return urgencyColor(m_minutes.value_or(kBadgeMinutes));
}

QString CalendarWatcher::tileText() const
{
    if (!m_minutes)
        return QStringLiteral("Next meeting");
    return QStringLiteral("%1m").arg(*m_minutes);
}

QString CalendarWatcher::statusText() const
{
    return m_minutes ? countdownText(*m_minutes) : QString();
}

QColor CalendarWatcher::statusColor() const
{
    return urgencyColor(m_minutes.value_or(std::numeric_limits<int>::max()));
}

QString CalendarWatcher::summary() const
{
    return m_next ? m_events[*m_next].summary : QString();
}

QString CalendarWatcher::times() const
{
    if (!m_next)
        return {};
    const CalendarEvent &event = m_events[*m_next];
    const QLocale locale = QLocale::system();
    // An unreadable start or end appears as --:-- on its side of the dash.
    return clockTimeText(event.start, locale) + QStringLiteral(" – ") + clockTimeText(event.end, locale);
}

QString CalendarWatcher::location() const
{
    return m_next ? m_events[*m_next].location.value_or(QString()) : QString();
}

} // namespace bk::tools
