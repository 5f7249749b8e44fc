// Start-up pieces that need no display: the context thread, the application context and the
// overlay window's configuration and placement.
#include "AppContext.h"
#include "OverlayWindow.h"
#include "StackThread.h"
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>
#include <pthread.h>
#include <stdexcept>

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void contextThreadHasAnEightMebibyteStack()
    {
        std::size_t stack = 0;
        bool otherThread = false;
        const pthread_t caller = pthread_self();
        const auto outcome = app_lib::runOnThreadWithStack(8 * 1024 * 1024, [&] {
            otherThread = !pthread_equal(pthread_self(), caller);
            pthread_attr_t attr;
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                pthread_attr_getstacksize(&attr, &stack);
                pthread_attr_destroy(&attr);
            }
        });
        QCOMPARE(outcome.status, app_lib::StackThreadOutcome::Status::Finished);
        QVERIFY(otherThread);
        QVERIFY2(stack >= 8u * 1024 * 1024, qPrintable(QString::number(stack)));
    }

    void failingContextWorkIsReported()
    {
        const auto outcome =
            app_lib::runOnThreadWithStack(8 * 1024 * 1024, [] { throw std::runtime_error("no identity"); });
        QCOMPARE(outcome.status, app_lib::StackThreadOutcome::Status::WorkFailed);
        QCOMPARE(outcome.error, std::string("no identity"));
    }

    void impossibleStackIsAThreadFailure()
    {
        bool ran = false;
        // Smaller than PTHREAD_STACK_MIN: the thread cannot be set up at all.
        const auto outcome = app_lib::runOnThreadWithStack(1, [&] { ran = true; });
        QCOMPARE(outcome.status, app_lib::StackThreadOutcome::Status::ThreadUnavailable);
        QVERIFY(!ran);
    }

    void contextHoldsTheApplicationIdentity()
    {
        const app_lib::AppContext context = app_lib::buildAppContext();
        QCOMPARE(context.productName, QStringLiteral("burrowkin"));
        QCOMPARE(context.version, QStringLiteral("0.1.3"));
        QCOMPARE(context.description, QStringLiteral("Burrowkin Desktop Assistant"));
        QCOMPARE(context.bundleId, QStringLiteral(BK_BUNDLE_ID));
        QCOMPARE(context.window.label, QStringLiteral("main"));
        QCOMPARE(context.window.title, QStringLiteral("burrowkin"));
        QCOMPARE(context.window.initialSize, QSize(1920, 1080));
    }

    void overlayWindowIsConfigured()
    {
        QQuickWindow window;
        app_lib::configureOverlayWindow(window, app_lib::buildAppContext().window);
        QCOMPARE(window.objectName(), QStringLiteral("main"));
        QCOMPARE(window.title(), QStringLiteral("burrowkin"));
        QCOMPARE(window.size(), QSize(1920, 1080));
        const Qt::WindowFlags flags = window.flags();
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::NoDropShadowWindowHint));
        QVERIFY(!flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(!flags.testFlag(Qt::WindowTransparentForInput));
        QCOMPARE(window.color(), QColor(Qt::transparent));
        QCOMPARE(window.requestedFormat().alphaBufferSize(), 8);
    }

    void overlayCoversItsScreenFromTheOrigin()
    {
        QQuickWindow window;
        app_lib::configureOverlayWindow(window, app_lib::buildAppContext().window);
        window.setPosition(200, 100);
        QVERIFY(app_lib::coverStartScreen(window));
        QCOMPARE(window.geometry(), QRect(QPoint(0, 0), window.screen()->geometry().size()));
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
