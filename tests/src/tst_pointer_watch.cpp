// The X11 pointer watch against the real X server: moves made with xdotool through XTest, as a
// real mouse makes them, are reported once per request, and not at all without one. (A pointer
// warped by a program is no device move and is not reported; the cursor poll covers that case.)
#include "geometry/x11/X11Connection.h"
#include "geometry/x11/X11PointerWatch.h"
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace bk;

class TestPointerWatch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!x11::qtConnection())
            QSKIP("needs an X display (run inside scripts/test-session.sh)");
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("needs xdotool");
    }

    void reportsOneMovePerRequest()
    {
        X11PointerWatch watch;
        QVERIFY(watch.available());
        int reports = 0;
        watch.notifyNextMove([&reports] { ++reports; });
        movePointer(10, 10);
        QTRY_COMPARE_WITH_TIMEOUT(reports, 1, 10000);

        // Further moves need a further request.
        movePointer(20, 5);
        movePointer(-5, 20);
        settle();
        QCOMPARE(reports, 1);
        watch.notifyNextMove([&reports] { ++reports; });
        movePointer(-10, -10);
        QTRY_COMPARE_WITH_TIMEOUT(reports, 2, 10000);
    }

    void cancelledRequestsReportNothing()
    {
        X11PointerWatch watch;
        int reports = 0;
        watch.notifyNextMove([&reports] { ++reports; });
        watch.cancel();
        movePointer(15, 15);
        settle();
        QCOMPARE(reports, 0);

        // A request replaces the one pending: only the newest is told.
        int first = 0, second = 0;
        watch.notifyNextMove([&first] { ++first; });
        watch.notifyNextMove([&second] { ++second; });
        movePointer(-15, -15);
        QTRY_COMPARE_WITH_TIMEOUT(second, 1, 10000);
        QCOMPARE(first, 0);
    }

private:
    static void movePointer(int dx, int dy)
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      {"mousemove_relative", "--", QString::number(dx), QString::number(dy)});
        QVERIFY(xdotool.waitForFinished(10000));
        QCOMPARE(xdotool.exitCode(), 0);
    }

    // Whatever the server sent for the moves made so far has been handled: a round trip on Qt's
    // connection comes back after those events, and the event loop then delivers them.
    static void settle()
    {
        xcb_connection_t *c = x11::qtConnection();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
};

QTEST_MAIN(TestPointerWatch)
#include "tst_pointer_watch.moc"
