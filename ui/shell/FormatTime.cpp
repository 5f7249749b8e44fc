/*
 * Renders a second count as zero-padded minutes and seconds.
 */
#include "FormatTime.h"

#include <algorithm>

namespace bk {

QString formatTime(qint64 seconds)
{
    const qint64 total = std::max<qint64>(seconds, 0);
    // Width 2 is only a minimum: 6000 gives "100:00".
    return QStringLiteral("%1:%2")
        .arg(total / 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

} // namespace bk
