/*
 * Gathers Qt's application-wide and per-screen notices into one deferred changed() signal. The
 * constructor follows the screens already present, and later ones are followed as they are added.
 */
#include "ScreenChanges.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace bk {

ScreenChanges::ScreenChanges(QObject *parent) : ScreenLayoutWatch(parent)
{
    for (QScreen *screen : QGuiApplication::screens())
        follow(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        follow(screen);
        changeSoon();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &ScreenChanges::changeSoon);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &ScreenChanges::changeSoon);
}

void ScreenChanges::follow(QScreen *screen)
{
    // Qt drops these connections when the screen or this object is destroyed, so nothing has to
    // unfollow a removed screen.
    connect(screen, &QScreen::geometryChanged, this, &ScreenChanges::changeSoon);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenChanges::changeSoon);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &ScreenChanges::changeSoon);
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, &ScreenChanges::changeSoon);
}

void ScreenChanges::changeSoon()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal goes out, so a notice raised by a receiver of changed()
        // schedules another round instead of being swallowed.
        m_pending = false;
        emit changed();
    });
}

} // namespace bk
