#include "CalendarText.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace bk::tools {

namespace {
constexpr qint64 kMinuteMs = 60'000;
} // namespace

std::optional<int> minutesUntilStart(CalendarTime now, CalendarTime start)
{
    if (!now.isValid() || !start.isValid())
        return std::nullopt;
    const qint64 ms = start.toMSecsSinceEpoch() - now.toMSecsSinceEpoch();
    if (ms <= 0)
        return 0;
    // Whole integers, so half a minute rounds up exactly, and a start centuries away (a feed can
    // say anything) still fits.
    const qint64 minutes = (ms + kMinuteMs / 2) / kMinuteMs;
    return static_cast<int>(std::min<qint64>(minutes, std::numeric_limits<int>::max()));
}

QString countdownText(int minutes)
{
    if (minutes <= 0)
        return QStringLiteral("Now");
    if (minutes < 60)
        return QStringLiteral("In %1 min").arg(minutes);
    return QStringLiteral("In %1h %2m").arg(minutes / 60).arg(minutes % 60);
}

QColor urgencyColor(int minutes)
{
    if (minutes <= 5)
        return QColor(0xef, 0x44, 0x44);
    if (minutes <= 15)
        return QColor(0xf5, 0x9e, 0x0b);
    return QColor(0x4f, 0x46, 0xe5);
}

QString clockTimeText(QTime time, const QLocale &locale)
{
    // The locale's own short form decides the order, the separator and the 12- or 24-hour clock;
    // only its one-letter hour and minute fields are widened, since "9:05" and "09:05" are the
    // same convention. A meeting starts on a minute, so a seconds field goes with the separator
    // before it (the C and POSIX locales' short form is "HH:mm:ss"). Quoted text in the form is
    // literal and left alone.
    const QString form = locale.timeFormat(QLocale::ShortFormat);
    QString wide;
    wide.reserve(form.size() + 2);
    bool quoted = false;
    for (qsizetype i = 0; i < form.size(); ++i) {
        const QChar c = form.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            wide += c;
            continue;
        }
        if (!quoted && c == u's') {
            while (!wide.isEmpty() && !wide.back().isLetter() && wide.back() != u'\'')
                wide.chop(1);
            continue;
        }
        const bool field = !quoted && (c == u'h' || c == u'H' || c == u'm');
        const bool single = (i == 0 || form.at(i - 1) != c) && (i + 1 == form.size() || form.at(i + 1) != c);
        wide += c;
        if (field && single)
            wide += c;
    }
    return locale.toString(time, wide);
}

QString clockTimeText(CalendarTime moment, const QLocale &locale)
{
    if (!moment.isValid())
        return QStringLiteral("--:--");
    return clockTimeText(QDateTime::fromMSecsSinceEpoch(moment.toMSecsSinceEpoch()).time(), locale);
}

} // namespace bk::tools
