// Opens and closes every menu and panel of the overlay many times, as fast as their animations
// allow, and prints how much the process's memory grew: views are made once and kept, so a
// hundred rounds should cost nothing beyond the first. Time runs on a virtual clock (each round's
// animations are stepped to their end frame by frame, and each frame is drawn), so a hundred rounds
// take seconds. Run it under a display (scripts/test-session.sh) or with QT_QPA_PLATFORM=offscreen.
//   bench_views [rounds]
#include "FakeHost.h"
#include "FakeNotifications.h"
#include "OnboardedHome.h"
#include "OverlayLoader.h"
#include "OverlayRoot.h"
#include "RandomSource.h"
#include "VirtualScheduler.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_RootPlugin)

namespace {

// Resident memory in kB, from the kernel's own account.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const bk::test::OnboardedHome home;
    qputenv("XDG_DATA_HOME", home.dataHome().toUtf8());

    bk::VirtualScheduler scheduler;
    bk::RandomSource random(5);
    bk::FakeHost host(&scheduler);
    bk::FakeNotifications notifications;
    bk::UiServices services{&scheduler, &host, &random, &notifications};
    QQuickWindow window;
    window.resize(1920, 1080);
    window.setColor(Qt::transparent);
    QQmlEngine engine;
    QString error;
    QQuickItem *view = bk::loadOverlay(engine, window, services, &error);
    if (!view) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    window.show();
    auto *root = view->property("root").value<bk::OverlayRoot *>();

    // One second of virtual time, every frame drawn: long enough for any view to come or go.
    auto settle = [&] {
        for (int frame = 0; frame < 60; ++frame) {
            scheduler.advanceFrames(1);
            QCoreApplication::processEvents();
            window.grabWindow();
        }
    };
    auto round = [&] {
        root->petClicked(); // quick menu
        settle();
        root->expandChat(); // chat panel
        settle();
        root->openSettings(); // settings panel
        settle();
        root->closeSettings(); // back to the chat panel
        settle();
        root->closePanel(); // back to the quick menu
        settle();
        root->dismissMenu(); // nothing open
        settle();
    };
    settle();
    // The first rounds fill the caches (glyphs, textures, compiled bindings) for good.
    for (int i = 0; i < 3; ++i)
        round();
    const long before = residentKb();
    for (int i = 0; i < rounds; ++i)
        round();
    const long after = residentKb();
    std::printf("views opened and closed %d times each: resident %ld kB -> %ld kB (%+ld kB)\n", rounds,
                before, after, after - before);
    delete view;
    return 0;
}
