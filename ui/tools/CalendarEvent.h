#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace bk::tools {

// A moment on the calendar, or no moment at all when the feed's text could not be read. An unreadable
// moment is neither earlier nor later than anything (every comparison with it is false, even with
// itself), so an event whose end cannot be read never counts as still to come.
class CalendarTime {
public:
    constexpr CalendarTime() = default;
    static constexpr CalendarTime fromMSecsSinceEpoch(qint64 ms) { return CalendarTime(ms); }

    constexpr bool isValid() const { return m_valid; }
    // Milliseconds since the epoch; 0 for an unreadable moment, so check isValid() first.
    constexpr qint64 toMSecsSinceEpoch() const { return m_valid ? m_ms : 0; }
    // The moment `ms` later; an unreadable moment stays unreadable.
    constexpr CalendarTime plusMSecs(qint64 ms) const { return m_valid ? CalendarTime(m_ms + ms) : CalendarTime(); }

    friend constexpr bool operator<(CalendarTime a, CalendarTime b) { return a.m_valid && b.m_valid && a.m_ms < b.m_ms; }
    friend constexpr bool operator>(CalendarTime a, CalendarTime b) { return b < a; }
    friend constexpr bool operator<=(CalendarTime a, CalendarTime b) { return a.m_valid && b.m_valid && a.m_ms <= b.m_ms; }
    friend constexpr bool operator>=(CalendarTime a, CalendarTime b) { return b <= a; }
    friend constexpr bool operator==(CalendarTime a, CalendarTime b) { return a.m_valid && b.m_valid && a.m_ms == b.m_ms; }

private:
    constexpr explicit CalendarTime(qint64 ms) : m_ms(ms), m_valid(true) {}
    qint64 m_ms = 0;
    bool m_valid = false;
};

// One meeting as the companion shows it.
struct CalendarEvent {
    QString summary;                 // never empty
    CalendarTime start;              // may be unreadable
    CalendarTime end;                // may be unreadable
    std::optional<QString> location; // absent when the feed gives none or an empty one
};

} // namespace bk::tools
