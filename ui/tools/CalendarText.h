#pragma once

#include "CalendarEvent.h"

#include <QColor>
#include <QLocale>
#include <QString>
#include <QTime>

#include <optional>

namespace bk::tools {

// How the quick menu words and colours the next meeting. Pure functions, so the wording is
// tested without a watcher or a view.

// Whole minutes from `now` to `start`, to the nearest minute with halves rounded up, and 0 once
// the start has passed. None when either moment is unreadable: such an event has no countdown.
std::optional<int> minutesUntilStart(CalendarTime now, CalendarTime start);

// "Now" at 0, "In 12 min" under an hour, else "In 2h 5m".
QString countdownText(int minutes);

// Red at 5 minutes or less, amber at 15 or less, else the accent.
QColor urgencyColor(int minutes);

// A clock time the way the locale writes short times, 12- or 24-hour, with the hours and minutes
// always two digits ("09:05 AM", "09:05").
QString clockTimeText(QTime time, const QLocale &locale);

// The local clock time of `moment`; "--:--" for an unreadable one.
QString clockTimeText(CalendarTime moment, const QLocale &locale);

} // namespace bk::tools
