#pragma once

#include "CalendarEvent.h"
#include "HostCall.h"
#include "Scheduler.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace bk::tools {

// Keeps the user's next meeting in view. While it has a feed address it fetches the feed through
// the host at once and every five minutes, and while it has events a one-second clock works out
// which event comes next and how many minutes remain before it starts. A failed fetch keeps the
// events of the last good one, so the countdown goes on while the error is shown. A reply that
// arrives after the address has changed belongs to a feed the user has left and is dropped, and a
// new address starts from no events, so one calendar's meetings never show under another's address.
// An event whose start cannot be read still counts until its end, after every event with a readable
// start, but has no countdown. The quick menu reads the outputs below, already worded.
class CalendarWatcher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The calendar watcher is created by the overlay root")
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasNextEvent READ hasNextEvent NOTIFY nextEventChanged)
    // What the Calendar page shows: "loading", "error", "event" or "empty".
    Q_PROPERTY(QString pageState READ pageState NOTIFY pageStateChanged)
    // "📅12m" from 15 minutes before the next event; empty otherwise.
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY nextEventChanged)
    Q_PROPERTY(QColor badgeColor READ badgeColor NOTIFY nextEventChanged)
    // The Apps tile's second line: the minutes to the next event, or "Next meeting".
    Q_PROPERTY(QString tileText READ tileText NOTIFY nextEventChanged)
    // "Now", "In 12 min", "In 2h 5m"; empty for an event without a countdown.
    Q_PROPERTY(QString statusText READ statusText NOTIFY nextEventChanged)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY nextEventChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY nextEventChanged)
    // Start and end as local clock times, "09:00 – 09:30".
    Q_PROPERTY(QString times READ times NOTIFY nextEventChanged)
    // Empty when the event names no place.
    Q_PROPERTY(QString location READ location NOTIFY nextEventChanged)

public:
    static constexpr int fetchIntervalMs = 300'000;
    static constexpr int clockIntervalMs = 1000;

    // Starts with no address: nothing is fetched until one is set.
    CalendarWatcher(HostCall &host, Scheduler &scheduler, QObject *parent = nullptr);

    QString address() const { return m_address; }
    // A new non-empty address is fetched at once and every five minutes from then; an empty one
    // stops the fetching and forgets the events. Setting the address it has changes nothing.
    void setAddress(const QString &address);

    bool isLoading() const { return m_inFlight > 0; }
    bool hasError() const { return m_error.has_value(); }
    QString errorText() const { return m_error.value_or(QString()); }
    const std::optional<QString> &error() const { return m_error; }

    bool hasNextEvent() const { return m_next.has_value(); }
    std::optional<CalendarEvent> nextEvent() const;
    // None without a next event, or when its start cannot be read.
    std::optional<int> minutesUntil() const { return m_minutes; }

    QString pageState() const;
    QString badgeText() const;
    QColor badgeColor() const;
    QString tileText() const;
    QString statusText() const;
    QColor statusColor() const;
    QString summary() const;
    QString times() const;
    QString location() const;

    // Fetches the current address now; the five-minute rhythm goes on as it was.
    Q_INVOKABLE void refresh();

signals:
    void addressChanged();
    void isLoadingChanged();
    void errorChanged();
    void nextEventChanged();
    void pageStateChanged();

private:
    void fetch();
    void tick();
    void setEvents(std::vector<CalendarEvent> events);
    void setError(std::optional<QString> error);
    // Runs `change`, then tells what moved. `eventsReplaced` counts as a change of the next event
    // even where its place in the list is the same.
    template <typename Change> void updating(Change change, bool eventsReplaced = false);
    void chooseNext();

    HostCall &m_host;
    Scheduler &m_scheduler;
    QString m_address;
    std::vector<CalendarEvent> m_events;
    std::optional<QString> m_error;
    CalendarTime m_now;
    std::optional<std::size_t> m_next;
    std::optional<int> m_minutes;
    // Fetches of the current address not yet answered; several may run side by side.
    int m_inFlight = 0;
    // Counts address changes, so a reply can tell whether its address is still the one in use.
    quint64 m_addressGeneration = 0;
    TimerHandle m_fetchTimer;
    TimerHandle m_clock;
};

} // namespace bk::tools
