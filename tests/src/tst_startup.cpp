// Start-up pieces that need no display: the context thread, the application context, the
// overlay window's configuration and placement, and the UI layer's first moments in it.
#include "AppContext.h"
#include "FakeHost.h"
#include "OverlayRoot.h"
#include "OverlayWindow.h"
#include "PetController.h"
#include "RandomSource.h"
#include "StackThread.h"
#include "UiServices.h"
#include "VirtualScheduler.h"
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <pthread.h>
#include <stdexcept>
#include <vector>

Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_RootPlugin)

namespace {
// The work area the fake desktop reports: a top panel and a bottom one.
constexpr double kTop = 30;
constexpr double kBottom = 48;
} // namespace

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

    void petFallsInAcrossTheRealOverlay_data()
    {
        QTest::addColumn<std::uint64_t>("seed");
        for (std::uint64_t seed : {1, 2, 3, 4, 5, 6})
            QTest::addRow("seed %llu", static_cast<unsigned long long>(seed)) << seed;
    }

    // The overlay is opened as the application opens it: the window is configured at its initial
    // size, told to cover its screen, loaded and shown, and learns its real size from the window
    // system only then. Every pet must still spawn across that real size and show up only once
    // it has a place.
    void petFallsInAcrossTheRealOverlay()
    {
        QFETCH(std::uint64_t, seed);
        bk::VirtualScheduler scheduler;
        bk::RandomSource random(seed);
        bk::FakeHost host(&scheduler);
        host.setResponder("get_screen_insets", [](const nlohmann::json &) {
            return bk::HostResult::success({{"top", kTop}, {"bottom", kBottom}, {"left", 0}, {"right", 0}});
        });
        bk::UiServices services{&scheduler, &host, &random, nullptr};

        QQuickWindow window;
        const app_lib::WindowConfig config = app_lib::buildAppContext().window;
        app_lib::configureOverlayWindow(window, config);
        const QSize screen = window.screen()->geometry().size();
        QVERIFY(screen != config.initialSize);
        QQmlEngine engine;
        QString error;
        QQuickItem *view = app_lib::openOverlay(window, config, engine, services, &error);
        QVERIFY2(view, qPrintable(error));
        auto *root = view->property("root").value<bk::OverlayRoot *>();
        QVERIFY(root);
        bk::PetController *pet = root->pet();
        auto *petView = view->findChild<QQuickItem *>("petView");
        auto *box = view->findChild<QQuickItem *>("petBox");
        QVERIFY(petView && box);

        // Where each world, the first one and the rebuild for the work area, spawned its pet.
        struct Spawn {
            bk::Vec2 centre;
            double top;
            QSizeF world;
        };
        std::vector<Spawn> spawns;
        auto recordSpawn = [&] {
            const bk::PhysicsWorld *world = pet->engine();
            spawns.push_back({world->centre(), pet->insets().top, QSizeF(world->width(), world->height())});
        };
        if (pet->engine())
            recordSpawn(); // built while loading, before any step
        QObject::connect(pet, &bk::PetController::engineChanged, pet, recordSpawn);

        // The moment the pet view first shows: where the pet and its box are then.
        bool shown = false;
        bool placedWhenShown = false;
        QPointF petWhenShown;
        QPointF centreWhenShown;
        QPointF boxWhenShown;
        QObject::connect(petView, &QQuickItem::visibleChanged, petView, [&] {
            if (shown || !petView->isVisible())
                return;
            shown = true;
            placedWhenShown = pet->placed();
            petWhenShown = pet->position();
            centreWhenShown = QPointF(pet->engine()->centre().x, pet->engine()->centre().y);
            boxWhenShown = box->position();
        });
        QVERIFY(!petView->isVisible());

        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(view->size(), QSizeF(screen));
        const double w = screen.width();
        const double h = screen.height();
        // Three seconds of the pet's life at sixty frames a second, the window's events between.
        for (int frame = 0; frame < 180; ++frame) {
            scheduler.advance(1000.0 / 60.0);
            QCoreApplication::processEvents();
        }

        QCOMPARE(spawns.size(), std::size_t(2)); // zero insets at start, then the work area's
        for (const Spawn &spawn : spawns) {
            QCOMPARE(spawn.world, QSizeF(screen));
            QVERIFY2(spawn.centre.x >= 64 && spawn.centre.x < w - 64,
                     qPrintable(QString::number(spawn.centre.x)));
            QVERIFY2(spawn.centre.y >= spawn.top + 50 && spawn.centre.y < spawn.top + 250,
                     qPrintable(QString::number(spawn.centre.y)));
        }
        QCOMPARE(spawns.back().top, kTop);

        QVERIFY(shown);
        QVERIFY(placedWhenShown);
        QCOMPARE(petWhenShown, centreWhenShown - QPointF(32, 32));
        QCOMPARE(boxWhenShown,
                 QPointF(std::floor(petWhenShown.x() + 0.5), std::floor(petWhenShown.y() + 0.5)));

        // Fallen in and standing on the work area's floor, wholly on the screen.
        QVERIFY(pet->onGround());
        const QPointF at = pet->position();
        QVERIFY2(at.x() >= 0 && at.x() + 64 <= w, qPrintable(QString::number(at.x())));
        QVERIFY(std::abs(at.y() + 32 + bk::physics::kPetHeight / 2 - (h - kBottom - 10)) < 0.5);
        QVERIFY(petView->isVisible());
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The overlay reads the user's settings file: point it at a folder of our own.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    QGuiApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
