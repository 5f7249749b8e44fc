// Runs the overlay exactly as the app does, but holds the pet in one kind of life so that
// bench/process-cost.sh can measure what each costs:
//   bench_pet_states walk    the pet walks back and forth across the screen all the time
//   bench_pet_states rest    the pet stands still (its action loop kept quiet, kept awake)
//   bench_pet_states sleep   the pet sleeps
//   bench_pet_states wave    the pet stands and waves (its hand turns with a QML animation)
//   bench_pet_states menu    the quick menu stands open over the resting pet, untouched
//   bench_pet_states fire    a campfire burns at full size, never put out, while the pet walks
//                            back and forth past it (it is full grown 7 s after the start: measure
//                            with a warm-up of 8 s or more)
//   bench_pet_states pomodoro  the pet rests as in `rest` while the pomodoro timer runs, the menu
//                            closed (its ticks must cost nothing visible)
//   bench_pet_states tour    a first start: the welcome wizard is stepped through and finished,
//                            then every view is opened once and closed (the quick menu and each of
//                            its pages, the keyboard card, the chat panel, the settings panel, a
//                            campfire lit until it has gone out); from then on the pet rests as in
//                            `rest`. Its peak memory is the program's after every view was shown
//                            (the tour takes about 40 s: measure with a warm-up of 45 s or more)
#include "AppContext.h"
#include "DBusNotifications.h"
#include "HostBridge.h"
#include "HostCommands.h"
#include "OnboardingFlow.h"
#include "OverlayLoader.h"
#include "OverlayRoot.h"
#include "OverlayWindow.h"
#include "PetController.h"
#include "OnboardingFlow.h"
#include "QtScheduler.h"
#include "QuickMenuState.h"
#include "RandomSource.h"
#include "geometry/x11/OverlayShape.h"
#include "geometry/x11/X11FloatingPicture.h"
#include "geometry/x11/X11PointerWatch.h"
#include "geometry/x11/X11WindowListWatch.h"

#include "OnboardedHome.h"
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_RootPlugin)

int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("walk");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const bool tour = mode == QLatin1String("tour");
    // The pet alone on the screen, whatever the user's own settings hold; the tour starts as a
    // first start does instead, with no settings at all, so that the welcome wizard opens.
    const bk::test::OnboardedHome home;
    const QTemporaryDir firstStartHome;
    qputenv("XDG_DATA_HOME", (tour ? firstStartHome.path() : home.dataHome()).toUtf8());

    bk::QtScheduler scheduler;
    // A fixed seed: two builds measured side by side then live the same life (the same idle
    // animations at the same moments), which a resting pet's cost depends on.
    bk::RandomSource random(20261215);
    bk::DBusNotifications notifications;
    QQuickWindow window;
    const app_lib::AppContext context = app_lib::buildAppContext();
    app_lib::configureOverlayWindow(window, context.window);
    // Cut to what it draws when no compositor runs, as the app does.
    bk::OverlayShape shape(window);
    bk::HostBackends backends = bk::HostBackends::platformDefault();
    backends.ignoreCursor = [&shape](QWindow &, bool ignore) { shape.setIgnoreCursor(ignore); };
    bk::HostCommands commands(&window, std::move(backends));
    bk::HostBridge bridge(commands);
    bk::X11PointerWatch pointerWatch;
    bk::X11WindowListWatch windowListWatch(window);
    bk::X11FloatingPictures floatingPictures(window, shape);
    // The same services as the app's.
    bk::UiServices services;
    services.scheduler = &scheduler;
    services.host = &bridge;
    services.random = &random;
    services.notifications = &notifications;
    if (shape.keepsInputRegion())
        services.inputRegion = &shape;
    else if (pointerWatch.available())
        services.pointerWatch = &pointerWatch;
    if (windowListWatch.available())
        services.windowListWatch = &windowListWatch;
    services.floatingPictures = &floatingPictures;
    QQmlEngine engine;
    QString error;
    QQuickItem *view =
        bk::loadOverlay(engine, window, services, &error, bk::HiddenViews::MadeAfterFirstFrame);
    if (!view) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    app_lib::coverStartScreen(window);
    window.show();

    auto *root = view->property("root").value<bk::OverlayRoot *>();
    bk::PetController *pet = root->pet();
    bool towardRight = true;
    const bool walks = mode == QLatin1String("walk") || mode == QLatin1String("fire");
    auto holdMode = [&] {
        if (walks) {
            // Quiet the action loop, then walk; the check below sets the pet going again whenever it
            // has stopped, so it walks the whole time.
            pet->stop();
            towardRight = !towardRight;
            pet->walkTo(towardRight ? window.width() - 100.0 : 100.0);
        } else {
            pet->stop();
            // A resting pet left alone falls asleep after a minute; it is kept awake here, so that
            // a long measurement of rest measures rest only.
            if (mode == QLatin1String("rest") || mode == QLatin1String("menu") ||
                mode == QLatin1String("pomodoro") || tour)
                pet->resetIdleTimer();
            if (mode == QLatin1String("pomodoro") && !root->pomodoro()->isRunning())
                root->pomodoro()->start();
            if (mode == QLatin1String("menu") && root->modeName() != QLatin1String("toolbar"))
                root->petClicked();
            if (mode == QLatin1String("sleep"))
                pet->setState(QStringLiteral("sleeping"));
            else if (mode == QLatin1String("wave"))
                pet->setState(QStringLiteral("waving"));
        }
    };
    QTimer steer;
    QObject::connect(&steer, &QTimer::timeout, holdMode);
    QTimer keepWalking;
    QObject::connect(&keepWalking, &QTimer::timeout, [&] {
        // Arrived, or the action loop took the drive away (a walk's pause ends it): walk on.
        if (std::abs(pet->velocity().x()) < 0.5) {
            towardRight = !towardRight;
            pet->walkTo(towardRight ? window.width() - 100.0 : 100.0);
        }
    });
    // Frames drawn, for CPU per frame: the whole-process figures vary with how many frames a run
    // happened to draw. A still pet is reported every 10 s only: waking up every second would be
    // a noticeable part of what it costs.
    int framesDrawn = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++framesDrawn; });
    QTimer report;
    const bool fire = mode == QLatin1String("fire");
    auto *effect = view->findChild<QQuickItem *>(QStringLiteral("campfire"));
    QObject::connect(&report, &QTimer::timeout, [&] {
        std::fprintf(stderr, "frames drawn: %d\n", framesDrawn);
        if (fire && effect) {
            // That it really burns on: its picture stays full size and it is not told to go out.
            const QRect box = effect->property("canvasRect").toRect();
            std::fprintf(stderr, "fire: %d x %d px, extinguishing %d\n", box.width(), box.height(),
                         int(effect->property("extinguishing").toBool()));
        }
    });
    report.start(walks ? 1000 : 10000);
    // The tour's steps, each taken a while after the one before so that every view comes in,
    // draws and goes out as a user would see it. A step that finds the overlay in another mode than
    // it expects says so: the figures would then not be those of every view.
    struct Step {
        int afterMs;
        std::function<void()> action;
    };
    std::vector<Step> steps;
    int tourFaults = 0;
    auto expectMode = [&](const char *expected) {
        if (root->modeName() != QLatin1String(expected)) {
            std::fprintf(stderr, "tour: the overlay is in mode %s, not %s\n", qPrintable(root->modeName()),
                         expected);
            ++tourFaults;
        }
    };
    auto menuState = [&] { return view->findChild<bk::QuickMenuState *>(); };
    auto page = [&](void (bk::QuickMenuState::*show)()) {
        steps.push_back({1200, [&, show] {
                             if (auto *state = menuState())
                                 (state->*show)();
                         }});
        steps.push_back({1200, [&] {
                             if (auto *state = menuState())
                                 state->back();
                         }});
    };
    if (tour) {
        steps.push_back({0, [&] { expectMode("onboarding"); }});
        // Every step of the wizard, then its last button.
        for (int i = 0; i < 8; ++i) {
            steps.push_back({1000, [&] {
                                 if (auto *flow = view->findChild<bk::OnboardingFlow *>();
                                     flow && flow->step() < flow->lastStep())
                                     flow->next();
                             }});
        }
        steps.push_back({1000, [&] {
                             QVariantMap record = root->settingsMap();
                             record.insert(QStringLiteral("onboardingComplete"), true);
                             root->completeOnboarding(record);
                         }});
        steps.push_back({1500, [&] {
                             expectMode("none");
                             root->petClicked();
                         }});
        steps.push_back({0, [&] { expectMode("toolbar"); }});
        page(&bk::QuickMenuState::showApps);
        page(&bk::QuickMenuState::showPomodoro);
        page(&bk::QuickMenuState::showCalendar);
        page(&bk::QuickMenuState::showPrompts);
        steps.push_back({1200, [&] { root->dismissMenu(); }});
        steps.push_back({1200, [&] { root->toggleKeyboard(); }});
        steps.push_back({2000, [&] { root->toggleKeyboard(); }});
        steps.push_back({1200, [&] { root->petClicked(); }});
        steps.push_back({1200, [&] { root->expandChat(); }});
        steps.push_back({0, [&] { expectMode("panel"); }});
        steps.push_back({1500, [&] { root->openSettings(); }});
        steps.push_back({0, [&] { expectMode("settings"); }});
        steps.push_back({1500, [&] { root->closeSettings(); }});
        steps.push_back({1500, [&] { root->closePanel(); }});
        steps.push_back({1200, [&] { root->dismissMenu(); }});
        steps.push_back({1200, [&] {
                             expectMode("none");
                             root->lightFire();
                         }});
    }
    std::size_t nextStep = 0;
    QTimer stepper;
    stepper.setSingleShot(true);
    // Lit, the fire burns 5 s and dies down; the tour ends once it has gone.
    QTimer fireGone;
    auto takeStep = [&] {
        steps[nextStep++].action();
        if (nextStep < steps.size()) {
            stepper.start(steps[nextStep].afterMs);
            return;
        }
        fireGone.start(500);
    };
    QObject::connect(&stepper, &QTimer::timeout, takeStep);
    QObject::connect(&fireGone, &QTimer::timeout, [&] {
        if (root->fireActive())
            return;
        fireGone.stop();
        expectMode("none");
        holdMode();
        steer.start(20000);
        std::fprintf(stderr, "tour: every view opened once%s\n", tourFaults ? ", with faults" : "");
    });

    // Let the pet land first, then hold it in its mode.
    QTimer::singleShot(2000, [&] {
        if (tour) {
            stepper.start(steps.front().afterMs);
            return;
        }
        if (fire) {
            root->lightFire();
            // Cut loose from the root's order to go out, so the fire burns on at full size.
            if (!effect) {
                std::fprintf(stderr, "no campfire in the overlay\n");
                QGuiApplication::exit(1);
                return;
            }
            QQmlProperty(effect, QStringLiteral("extinguishing")).write(false);
            return;
        }
        holdMode();
        steer.start(mode == QLatin1String("wave") ? 1000 : 20000);
        if (mode == QLatin1String("walk"))
            keepWalking.start(250);
    });
    // The root sends the pet to the fire 2 s after lighting it; from then on it walks as in "walk".
    if (fire) {
        QTimer::singleShot(4500, [&] {
            holdMode();
            steer.start(20000);
            keepWalking.start(250);
        });
    }
    const int status = QGuiApplication::exec();
    // The view goes first, while the services it holds pictures and handles from are alive.
    delete view;
    return status;
}
