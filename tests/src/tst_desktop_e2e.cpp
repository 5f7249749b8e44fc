// The real executable on a real desktop, seen only from outside: the pet found by its colours in the
// screen's pixels, carried with xdotool above another client's window and landing on it, falling
// when that window moves away; clicks on an empty part of the overlay passing through to the window
// while no menu is open and kept while the pet's click has opened one. Run with and without a
// compositing manager, since the overlay cuts itself to shape only when none runs.
#include "DunstHistory.h"
#include "FakeHost.h"
#include "LoopbackHttpServer.h"
#include "OnboardedHome.h"
#include "OverlayLoader.h"
#include "OverlayRoot.h"
#include "RandomSource.h"
#include "SettingsStore.h"
#include "VirtualScheduler.h"
#include "X11Probe.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <csignal>
#include <optional>
#include <sys/prctl.h>
#include <sys/types.h>

namespace {

constexpr int Patience = 30000;
// The pet may need a few seconds to fall from wherever it appeared.
constexpr int FallTime = 15000;
constexpr std::uint32_t WindowColour = 0x204080;
constexpr int WindowX = 500, WindowY = 500, WindowWidth = 900, WindowHeight = 300;

bool isPetColour(std::uint32_t rgb)
{
    return rgb == 0xF5F5F5 || rgb == 0xE0E0E0 || rgb == 0xFFD4B8;
}

// The cat's fur and its green eyes.
bool isCatColour(std::uint32_t rgb)
{
    return rgb == 0x4A4A4A || rgb == 0x6B6B6B || rgb == 0x4ADE80;
}

// The program's views laid out in this process exactly as the program lays them out on this
// screen: the same views at the same size put everything in the same places, so the test knows
// where the wizard's buttons and the menu's field are without looking into the program. Its clock
// is virtual; settle() plays every animation to its end.
class LayoutTwin {
public:
    LayoutTwin(QSize screen, const QString &dataHome) : m_host(&m_scheduler)
    {
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        m_window.resize(screen);
        m_window.show();
        bk::UiServices services{&m_scheduler, &m_host, &m_random, nullptr};
        QString error;
        m_view = bk::loadOverlay(m_engine, m_window, services, &error);
        if (m_view)
            m_root = m_view->property("root").value<bk::OverlayRoot *>();
        settle();
    }
    ~LayoutTwin() { delete m_view; }

    bk::OverlayRoot *root() const { return m_root; }

    void settle()
    {
        for (int frame = 0; frame < 90; ++frame) {
            m_scheduler.advanceFrames(1);
            QCoreApplication::processEvents();
        }
        // Drawing a frame lays out what changed, as the program's next frame does.
        m_window.grabWindow();
    }

    // The visible item of that name inside the item named `within` (the whole overlay when empty),
    // looked up through the items as they are stacked, as views made by repeaters are.
    QQuickItem *item(const QString &name, const QString &within = {}) const
    {
        QQuickItem *scope = within.isEmpty() ? m_view : find(m_view, within);
        return scope ? find(scope, name) : nullptr;
    }

    QRect rectOf(QQuickItem *item) const
    {
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect()
                    : QRect();
    }

    // Clicks the twin's own item, so that it follows the program from step to step.
    void click(QQuickItem *item)
    {
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, rectOf(item).center());
        settle();
    }

private:
    static QQuickItem *find(QQuickItem *item, const QString &name)
    {
        if (!item->isVisible())
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }

    bk::VirtualScheduler m_scheduler;
    bk::RandomSource m_random{1};
    bk::FakeHost m_host;
    QQuickWindow m_window;
    QQmlEngine m_engine;
    QQuickItem *m_view = nullptr;
    bk::OverlayRoot *m_root = nullptr;
};

} // namespace

class TestDesktopE2E : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (run inside scripts/test-session.sh)");
        QVERIFY(m_x.ok());
        QVERIFY2(!m_x.items(m_x.root(), "_NET_SUPPORTING_WM_CHECK").empty(), "needs an EWMH window manager");
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("needs xdotool");
    }

    void cleanup()
    {
        m_scale = 1;
        for (QProcess *process : {&m_app, &m_compositor}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(Patience);
            }
        }
        if (m_window) {
            m_x.destroy(m_window);
            m_window = 0;
        }
    }

    void petLandsOnWindowsAndLetsClicksThrough_data() { withAndWithoutCompositor(); }
    void petLandsOnWindowsAndLetsClicksThrough()
    {
        QFETCH(bool, composited);
        if (composited && !QFileInfo::exists("/usr/bin/xcompmgr"))
            QSKIP("needs /usr/bin/xcompmgr");
        if (composited)
            QVERIFY(startCompositor());
        startApp();
        QVERIFY(m_app.state() == QProcess::Running);
        std::optional<QRect> pet;
        const int floorTop = m_x.geometry(m_x.root()).height - 10;
        QVERIFY2(waitForPetOn({floorTop}, pet), qPrintable(describe(pet)));

        // A window opens; carried around it and let go above it, the pet falls onto its top edge.
        createWindow();
        QTRY_VERIFY_WITH_TIMEOUT(managed(), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(windowShows(), Patience);
        const QRect frame = frameOf();
        QVERIFY(frame.top() <= WindowY);
        QVERIFY2(liftPetAbove(frame, pet), qPrintable(describe(pet)));
        QVERIFY2(waitForPetOn({frame.top()}, pet), qPrintable(describe(pet)));

        // The window goes away from under the pet, which falls to the floor (a window that moves
        // would carry it along); it comes back beside the pet.
        xcb_unmap_window(m_x.connection(), m_window);
        xcb_flush(m_x.connection());
        QVERIFY2(waitForPetOn({floorTop}, pet), qPrintable(describe(pet)));
        const int x = pet->center().x() < WindowX + WindowWidth / 2 ? pet->right() + 60
                                                                    : pet->left() - 60 - WindowWidth;
        const std::uint32_t position[] = {std::uint32_t(x), std::uint32_t(WindowY)};
        xcb_configure_window(m_x.connection(), m_window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
        xcb_map_window(m_x.connection(), m_window);
        xcb_flush(m_x.connection());
        QTRY_VERIFY_WITH_TIMEOUT(managed(), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(frameOf().left() > pet->right() || frameOf().right() < pet->left(),
                                 Patience);

        // A click where the overlay shows nothing reaches the window below.
        QTRY_VERIFY_WITH_TIMEOUT(windowShows(), Patience);
        const QPoint empty = emptySpot(*pet);
        QVERIFY2(clickReachesWindow(empty), "a click on an empty part of the overlay was kept");

        // A click on the pet opens the quick menu: the overlay then keeps every click, also
        // beside what it draws. Such a click beside the menu closes it and goes no further; the
        // next one passes again.
        QVERIFY2(openMenu(empty, pet), "the overlay let the pointer through while the menu is open");
        QVERIFY2(!clickReachesWindow(empty, false), "a click passed through while the menu is open");
        QVERIFY2(clickReachesWindow(empty), "a click on an empty part of the overlay was kept");

        const qint64 pid = m_app.processId();
        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QVERIFY(m_app.waitForFinished(Patience));
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);
        if (composited) {
            m_compositor.terminate();
            QVERIFY(m_compositor.waitForFinished(Patience));
        }
    }

    // The pointer arrives on the still pet and clicks at once: the click reaches the pet (its menu
    // opens). It leaves the pet and clicks at once just beside it: the click reaches the window
    // below. Each time from the first event, with nothing for the overlay to notice in between.
    void clicksGoWhereThePointerIsFromTheFirstEvent_data() { withAndWithoutCompositor(); }
    void clicksGoWhereThePointerIsFromTheFirstEvent()
    {
        QFETCH(bool, composited);
        if (composited && !QFileInfo::exists("/usr/bin/xcompmgr"))
            QSKIP("needs /usr/bin/xcompmgr");
        if (composited)
            QVERIFY(startCompositor());
        startApp();
        std::optional<QRect> pet;
        const int floorTop = m_x.geometry(m_x.root()).height - 10;
        QVERIFY2(waitForPetOn({floorTop}, pet), qPrintable(describe(pet)));
        // A window behind the whole floor, its top edge far above the pet, which stays in front of
        // it wherever it walks: every point beside the pet is over the window.
        const int screenWidth = m_x.geometry(m_x.root()).width;
        const int screenHeight = m_x.geometry(m_x.root()).height;
        createWindow(QRect(0, screenHeight - 380, screenWidth, 380));
        QTRY_VERIFY_WITH_TIMEOUT(managed(), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(windowShows(), Patience);

        constexpr int Tries = 10;
        int opened = 0, reachedPet = 0, reachedBeside = 0, moving = 0, offScreen = 0;
        // Well inside the test function's time limit, so that a failure reports its counts.
        QDeadlineTimer budget(180000);
        while (reachedPet < Tries && !budget.hasExpired()) {
            // The points clicked beside and away from the pet lie towards the screen's middle, so
            // any pet wholly on the screen will do.
            const std::optional<QRect> still = stillPet();
            if (!still) {
                ++moving;
                continue;
            }
            if (still->left() < 0 || still->right() > screenWidth - 1) {
                ++offScreen;
                QTest::qWait(500);
                continue;
            }
            const QPoint away = awayFrom(*still);
            // Nothing of the overlay takes the pointer away from the pet: its menu is closed.
            if (!clickReachesWindow(away))
                QFAIL("a click away from the pet was kept");
            // A pet that sets off right after the look has moved a pixel or two by the click,
            // still well inside its box around the point aimed at.
            warpAndClick(still->center());
            // Only an open menu keeps the pointer where nothing is drawn.
            const bool menu = keepsPointerAfterMoving(away);
            ++reachedPet;
            if (!menu)
                continue;
            ++opened;
            // Back on the pet, a click closes the menu. The overlay then lets the point away from
            // the pet through again (while it still takes everything there, the click beside the
            // pet below is kept too).
            warpAndClick(still->center());
            QDeadlineTimer closing(3000);
            while (appTakes(away) && !closing.hasExpired())
                QTest::qWait(50);
            // From the pet, straight to a point just beside it.
            const QPoint beside = still->center().x() < screenWidth / 2 ? still->center() + QPoint(56, 0)
                                                                        : still->center() - QPoint(56, 0);
            m_x.sync();
            m_x.takePressOn(m_window);
            warpAndClick(beside);
            m_x.sync();
            reachedBeside += m_x.takePressOn(m_window) ? 1 : 0;
        }
        qInfo("clicks on the still pet that opened its menu: %d of %d; clicks beside it that reached the "
              "window: %d of %d; looks at a pet that kept moving: %d, at one partly off the screen: %d",
              opened, reachedPet, reachedBeside, opened, moving, offScreen);
        QVERIFY2(reachedPet == Tries, "the pet seldom kept still long enough to be clicked");
        QCOMPARE(opened, Tries);
        QCOMPARE(reachedBeside, Tries);
    }

    // A first start, seen from outside: the wizard greets with the sheep; clicks pick the cat, keep
    // Ollama at a loopback server's address (whose installed models the wizard asks for) and press
    // Start; the settings file then says so and the cat stands on the desktop. A click on it opens
    // the menu above it. A second start shows no wizard.
    void firstRunThroughTheViews_data() { withAndWithoutCompositor(); }
    void firstRunThroughTheViews()
    {
        QFETCH(bool, composited);
        if (composited && !QFileInfo::exists("/usr/bin/xcompmgr"))
            QSKIP("needs /usr/bin/xcompmgr");
        if (composited)
            QVERIFY(startCompositor());
        bk::LoopbackHttpServer ollama;
        ollama.setResponder([](const bk::LoopbackHttpServer::Request &request) {
            if (request.target == "/api/tags")
                return bk::LoopbackHttpServer::Response::json(
                    R"({"models": [{"name": "tinyllama:latest"}]})");
            return bk::LoopbackHttpServer::Response::json(
                R"({"message": {"role": "assistant", "content": "Bees dance to share directions."}, "done": true})");
        });
        const QString address = ollama.url().chopped(ollama.url().endsWith('/') ? 1 : 0);
        QTemporaryDir dataHome;
        const X11Probe::Geometry screenSize = m_x.geometry(m_x.root());
        LayoutTwin twin(QSize(screenSize.width, screenSize.height), dataHome.path() + "/twin");
        QVERIFY(twin.root());
        QTRY_COMPARE_WITH_TIMEOUT(twin.root()->modeName(), QString("onboarding"), Patience);
        twin.settle();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", dataHome.path());
        startApp(environment);
        QVERIFY(m_app.state() == QProcess::Running);

        // Step 0: the card with the sheep in it.
        const QRect card = twin.rectOf(twin.item("onboardingCard"));
        QVERIFY(!card.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(colourCount(card, isPetColour) > 50, Patience);
        shoot(composited ? "wizard-step0-composited" : "wizard-step0");

        auto clickBoth = [&](const QString &name) {
            QQuickItem *item = twin.item(name, "onboardingWizard");
            if (!item)
                return false;
            const QPoint at = twin.rectOf(item).center();
            xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
            twin.click(item);
            // The program's slide takes 500 ms.
            QTest::qWait(700);
            return true;
        };
        QVERIFY(clickBoth("nextButton"));
        QVERIFY(clickBoth("characterTile_cat"));
        QVERIFY(clickBoth("nextButton"));
        // Step 2: the provider stays Ollama; the server's address goes into its field.
        QQuickItem *urlField = twin.item("ollamaUrlField", "onboardingWizard");
        QVERIFY(urlField);
        QVERIFY2(
            twin.rectOf(twin.item("stepArea", "onboardingWizard")).contains(twin.rectOf(urlField).center()),
            "the address field is out of sight");
        const QPoint field = twin.rectOf(urlField).center();
        xdotool({"mousemove", QString::number(field.x()), QString::number(field.y()), "click", "1"});
        xdotool({"key", "--clearmodifiers", "ctrl+a"});
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "--delay", "20", address});
        xdotool({"key", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(ollama.requests().begin(), ollama.requests().end(),
                        [](const auto &request) { return request.target == "/api/tags"; }),
            Patience);
        QVERIFY(clickBoth("nextButton"));
        QVERIFY(clickBoth("nextButton"));
        shoot(composited ? "wizard-step4-composited" : "wizard-step4");
        QVERIFY(clickBoth("startButton"));

        // The record is on disk, and the cat stands where the sheep was.
        const QString settingsPath = dataHome.path() + "/" BK_BUNDLE_ID "/settings.json";
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(settingsPath), Patience);
        QFile file(settingsPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto stored = nlohmann::json::parse(file.readAll().toStdString())["settings"];
        QCOMPARE(stored.value("onboardingComplete", false), true);
        QCOMPARE(stored.value("character", ""), "cat");
        QCOMPARE(stored.value("provider", ""), "ollama");
        QCOMPARE(QString::fromStdString(stored.value("ollamaUrl", "")), address);
        std::optional<QRect> cat;
        const int floorTop = screenSize.height - 10;
        QDeadlineTimer landing(FallTime);
        while (!(cat = findPet(isCatColour)) || !restsOn(*cat, floorTop)) {
            QVERIFY2(!landing.hasExpired(), qPrintable(describe(cat)));
            QTest::qWait(100);
        }
        QVERIFY2(!findPet(isPetColour), "a sheep is still on screen");

        // The menu: its place follows the pet's box.
        std::optional<QRect> still;
        for (int look = 0; look < 10 && !still; ++look)
            still = stillPet(isCatColour);
        QVERIFY2(still, "the cat never kept still");
        warpAndClick(still->center());
        QTRY_COMPARE_WITH_TIMEOUT(twin.root()->modeName(), QString("none"), Patience);
        twin.root()->petClicked();
        twin.settle();
        QVERIFY(twin.item("messageField") && twin.item("expandButton"));
        QTest::qWait(1500);
        shoot(composited ? "menu-composited" : "menu");
        // A white card of the menu's height stands just above the cat.
        const std::optional<MenuOnScreen> menu = findMenu(twin, *still);
        QVERIFY(menu);
        const int top = menu->top, bottom = menu->bottom;
        const QRect menuOnScreen = menu->box;
        auto inMenu = [&](const QString &name) {
            return twin.rectOf(twin.item(name)).center() + menu->offset;
        };

        // A question typed into the send box goes to the server, and the answer grows the card.
        const QPoint messageField = inMenu("messageField");
        xdotool({"mousemove", QString::number(messageField.x()), QString::number(messageField.y()), "click",
                 "1"});
        xdotool({"type", "--delay", "20", "Why do bees dance?"});
        xdotool({"key", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(ollama.requests().begin(), ollama.requests().end(),
                                             [](const auto &request) {
                                                 return request.target == "/api/chat" &&
                                                        request.body.contains("Why do bees dance?");
                                             }),
                                 Patience);
        const int emptyCard = bottom - top;
        QTRY_VERIFY_WITH_TIMEOUT(tallestWhiteRunAbove(menuOnScreen, still->top()) > emptyCard + 10, Patience);
        shoot(composited ? "menu-answer-composited" : "menu-answer");

        // ↗ opens the chat panel at the top right with both messages: the user's bubble in indigo,
        // the answer's in grey.
        const QPoint expand = inMenu("expandButton");
        xdotool({"mousemove", QString::number(expand.x()), QString::number(expand.y()), "click", "1"});
        const QRect panel(screenSize.width - 340, 60, 320, 300);
        QTest::qWait(500);
        shoot(composited ? "expand-composited" : "expand");
        QTRY_VERIFY_WITH_TIMEOUT(
            colourCount(panel, [](std::uint32_t rgb) { return rgb == 0x6366F1; }) > 200 &&
                colourCount(panel, [](std::uint32_t rgb) { return rgb == 0xF3F4F6; }) > 200,
            Patience);
        QTest::qWait(1000);
        shoot(composited ? "chat-panel-composited" : "chat-panel");

        // The panel's gear opens the settings.
        twin.root()->expandChat();
        twin.settle();
        const QPoint gear = twin.rectOf(twin.item("settingsButton", "chatPanel")).center();
        xdotool({"mousemove", QString::number(gear.x()), QString::number(gear.y()), "click", "1"});
        twin.click(twin.item("settingsButton", "chatPanel"));
        const QRect settingsCard = twin.rectOf(twin.item("settingsPanel"));
        QTRY_VERIFY_WITH_TIMEOUT(colourCount(settingsCard, isCatColour) > 50, Patience);
        QTest::qWait(1000);
        shoot(composited ? "settings-panel-composited" : "settings-panel");

        // A second start goes straight to the pet.
        m_app.terminate();
        QVERIFY(m_app.waitForFinished(Patience));
        startApp(environment);
        QTRY_VERIFY_WITH_TIMEOUT(findPet(isCatColour).has_value(), FallTime);
        QTest::qWait(1500);
        QCOMPARE(colourCount(card, isPetColour), 0);
        QVERIFY2(colourCount(card, [](std::uint32_t rgb) { return qGray(rgb) > 200; }) < 100,
                 "a card is showing where the wizard was");
    }

    // A weekly meeting from a calendar feed on a loopback server, next due in ten minutes: its
    // address goes into the settings panel and is saved; the menu then wears the amber badge, and
    // the badge opens the Calendar page with the meeting.
    void calendarFeedShowsTheNextMeeting_data() { withAndWithoutCompositor(); }
    void calendarFeedShowsTheNextMeeting()
    {
        QFETCH(bool, composited);
        if (composited && !QFileInfo::exists("/usr/bin/xcompmgr"))
            QSKIP("needs /usr/bin/xcompmgr");
        if (composited)
            QVERIFY(startCompositor());
        // The series began five weeks ago; 20 s more keep the countdown at ten minutes for a while.
        const QDateTime next = QDateTime::currentDateTimeUtc().addSecs(10 * 60 + 20);
        const QDateTime first = next.addDays(-35);
        const auto utc = [](const QDateTime &t) { return t.toString("yyyyMMdd'T'HHmmss'Z'").toUtf8(); };
        const QByteArray feed = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//Feed//EN\r\n"
                                "BEGIN:VEVENT\r\nUID:design-review@example.com\r\nDTSTART:" +
                                utc(first) + "\r\nDTEND:" + utc(first.addSecs(45 * 60)) +
                                "\r\nRRULE:FREQ=WEEKLY\r\nSUMMARY:Design review\r\nLOCATION:Room 4\r\n"
                                "END:VEVENT\r\nEND:VCALENDAR\r\n";
        bk::LoopbackHttpServer server;
        server.setResponder([feed](const bk::LoopbackHttpServer::Request &request) {
            bk::LoopbackHttpServer::Response response;
            if (request.target != "/team.ics") {
                response.status = 404;
                response.reason = "Not Found";
                return response;
            }
            response.headers = {{"Content-Type", "text/calendar; charset=utf-8"}};
            response.body = feed;
            return response;
        });
        const QString address = server.url("/team.ics");

        const bk::test::OnboardedHome twinHome;
        const X11Probe::Geometry screenSize = m_x.geometry(m_x.root());
        LayoutTwin twin(QSize(screenSize.width, screenSize.height), twinHome.dataHome());
        QVERIFY(twin.root());
        QTRY_COMPARE_WITH_TIMEOUT(twin.root()->modeName(), QString("none"), Patience);
        startApp();
        QVERIFY(m_app.state() == QProcess::Running);

        // The menu, then its gear.
        std::optional<QRect> still;
        std::optional<MenuOnScreen> menu = openMenu(twin, still);
        QVERIFY(menu);
        const QPoint gear = twin.rectOf(twin.item("settingsButton", "quickMenu")).center() + menu->offset;
        xdotool({"mousemove", QString::number(gear.x()), QString::number(gear.y()), "click", "1"});
        twin.root()->openSettings();
        twin.settle();

        // The calendar field and Save are at the panel's end: the program's panel is scrolled there
        // with the wheel, the twin's by its scroller.
        QQuickItem *scroller = twin.item("settingsScroller", "settingsPanel");
        QVERIFY(scroller);
        const QPoint inPanel = twin.rectOf(scroller).center();
        QTest::qWait(700);
        xdotool({"mousemove", QString::number(inPanel.x()), QString::number(inPanel.y())});
        xdotool({"click", "--repeat", "40", "--delay", "20", "5"});
        scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
        twin.settle();
        QTest::qWait(1500);
        // The two panels can end their scrolling a little apart, so Save is found on screen (the one
        // solid indigo block in the panel's lower half) and the field from it, as the twin has them.
        const QPoint twinField = twin.rectOf(twin.item("calendarField", "settingsPanel")).center();
        const QPoint twinSave = twin.rectOf(twin.item("saveButton", "settingsPanel")).center();
        QVERIFY(!twinField.isNull() && !twinSave.isNull());
        const QRect panel = twin.rectOf(scroller);
        const QRect lowerHalf(panel.left(), panel.center().y(), panel.width(), panel.height() / 2 + 60);
        const auto indigo = [](std::uint32_t rgb) {
            return std::abs(qRed(rgb) - 0x63) < 8 && std::abs(qGreen(rgb) - 0x66) < 8 &&
                   std::abs(qBlue(rgb) - 0xF1) < 8;
        };
        shoot(composited ? "calendar-settings-composited" : "calendar-settings");
        QTRY_VERIFY2_WITH_TIMEOUT(colourCount(lowerHalf, indigo) > 500,
                                  qPrintable(QString("no Save in %1,%2 %3x%4")
                                                 .arg(lowerHalf.x())
                                                 .arg(lowerHalf.y())
                                                 .arg(lowerHalf.width())
                                                 .arg(lowerHalf.height())),
                                  5000);
        const QPoint save = centreOf(lowerHalf, indigo);
        const QPoint field = save + (twinField - twinSave);
        xdotool({"mousemove", QString::number(field.x()), QString::number(field.y()), "click", "1"});
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "--delay", "20", address});
        shoot(composited ? "calendar-address-composited" : "calendar-address");
        xdotool({"mousemove", QString::number(save.x()), QString::number(save.y()), "click", "1"});
        // Saving fetches the feed at once.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(server.requests().begin(), server.requests().end(),
                        [](const auto &request) { return request.target == "/team.ics"; }),
            Patience);

        // Saved, the settings give way to the chat panel, whose × steps back to the menu (the pet has
        // kept still since the menu first opened). The menu now wears the badge: amber, as the
        // meeting is ten minutes away.
        twin.root()->closeSettings();
        twin.settle();
        const QPoint closeChat = twin.rectOf(twin.item("closeButton", "chatPanel")).center();
        QTest::qWait(1000);
        xdotool({"mousemove", QString::number(closeChat.x()), QString::number(closeChat.y()), "click", "1"});
        twin.root()->closePanel();
        twin.settle();
        menu.reset();
        for (int look = 0; look < 10 && !menu; ++look) {
            QTest::qWait(500);
            menu = findMenu(twin, *still);
        }
        QVERIFY(menu);
        // Small text is smoothed into the white card, so amber is any orange tint of it.
        const auto amber = [](std::uint32_t rgb) {
            return qRed(rgb) > 200 && qGreen(rgb) > 110 && qGreen(rgb) < 215 && qBlue(rgb) < 150 &&
                   qRed(rgb) - qBlue(rgb) > 90;
        };
        // ✨ has amber in it too, at the row's left end; the badge ("10m") follows the keyboard
        // button, beyond where that button's right edge is in the twin's row, which has no badge.
        const QRect menuArea(menu->box.left() - 20, menu->top, menu->box.width() + 40,
                             menu->bottom - menu->top);
        const int keyboardEnd =
            twin.rectOf(twin.item("keyboardButton", "quickMenu")).right() + menu->offset.x();
        QTRY_VERIFY_WITH_TIMEOUT(rightmostOf(menuArea, amber) > keyboardEnd, 10000);
        shoot(composited ? "calendar-badge-composited" : "calendar-badge");

        // The badge opens the Calendar page: a taller card, with the meeting's amber status line.
        const int amberEnd = rightmostOf(menuArea, amber);
        const QPoint badge = centreOf(QRect(amberEnd - 12, menuArea.top(), 13, menuArea.height()), amber);
        xdotool({"mousemove", QString::number(badge.x()), QString::number(badge.y()), "click", "1"});
        QTest::qWait(1500);
        shoot(composited ? "calendar-page-composited" : "calendar-page");
        // The page's card is taller than the main row's, and its status line stands above where
        // that card's top was.
        const QRect abovePreviousTop(menuArea.left(), menu->top - 200, menuArea.width(), 200);
        QTRY_VERIFY_WITH_TIMEOUT(colourCount(abovePreviousTop, amber) > 5, 10000);
    }

    // Fire! from the Apps page: the fire burns near the bottom of the screen, the pet walks to it
    // with its extinguisher, and a few seconds later the fire is gone.
    void campfireBurnsAndGoesOut_data() { withAndWithoutCompositor(); }
    void campfireBurnsAndGoesOut()
    {
        QFETCH(bool, composited);
        if (composited && !QFileInfo::exists("/usr/bin/xcompmgr"))
            QSKIP("needs /usr/bin/xcompmgr");
        if (composited)
            QVERIFY(startCompositor());
        const bk::test::OnboardedHome twinHome;
        const X11Probe::Geometry screenSize = m_x.geometry(m_x.root());
        LayoutTwin twin(QSize(screenSize.width, screenSize.height), twinHome.dataHome());
        QVERIFY(twin.root());
        QTRY_COMPARE_WITH_TIMEOUT(twin.root()->modeName(), QString("none"), Patience);
        startApp();
        QVERIFY(m_app.state() == QProcess::Running);
        std::optional<QRect> still;
        const std::optional<MenuOnScreen> menu = openMenu(twin, still);
        QVERIFY(menu);
        clickInMenu(twin, *menu, "appsButton");
        QTest::qWait(700);
        clickInMenu(twin, *menu, "fireTile");
        QElapsedTimer sinceLit;
        sinceLit.start();

        // Flames, over black or over the compositor's grey: strong red with less green, little blue.
        const auto flame = [](std::uint32_t rgb) {
            return qRed(rgb) > 150 && qRed(rgb) - qGreen(rgb) > 60 && qBlue(rgb) < qRed(rgb) / 2;
        };
        // The fire's base is 80 above the screen's bottom; its flames rise a few hundred pixels.
        const QRect fireBand(0, screenSize.height - 400, screenSize.width, 400);
        QTest::qWait(int(std::max<qint64>(0, 3000 - sinceLit.elapsed())));
        shoot(composited ? "campfire-burning-composited" : "campfire-burning");
        const int flames = colourCount(fireBand, flame);
        // The extinguisher is red too, but a few hundred pixels at most.
        QVERIFY2(flames > 1500, qPrintable(QString("%1 flame pixels").arg(flames)));
        const QPoint fire = centreOf(fireBand, flame);
        QVERIFY2(fire.y() > screenSize.height - 250,
                 qPrintable(QString("flames centred at y %1").arg(fire.y())));

        // From 2 s the pet walks to the fire's x; a second later it is nearer, or there.
        const std::optional<QRect> petAt3s = findPet();
        QVERIFY(petAt3s);
        QTest::qWait(1000);
        const std::optional<QRect> petAt4s = findPet();
        QVERIFY(petAt4s);
        const int before = std::abs(petAt3s->center().x() - fire.x());
        const int after = std::abs(petAt4s->center().x() - fire.x());
        QVERIFY2(after < 80 || after < before - 20,
                 qPrintable(QString("the pet went from %1 to %2 px off the fire").arg(before).arg(after)));

        // Dying down starts at 5 s: the flames turn to grey smoke, which stops rising at 6.5 s and is
        // gone a little after 7 s. Gone means nothing but the background beside the pet.
        const QRect fireBox(fire.x() - 150, screenSize.height - 420, 300, 420);
        const auto drawnBesideThePet = [&] {
            const QImage image = screen();
            const std::optional<QRect> pet = findPet();
            const QRect petArea = pet ? pet->adjusted(-40, -40, 40, 40) : QRect();
            // Nothing is ever drawn in the screen's top left corner.
            const QRgb background = image.pixel(0, 0) & 0xFFFFFF;
            int drawn = 0;
            const QRect inside = fireBox.intersected(image.rect());
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                for (int x = inside.left(); x <= inside.right(); ++x)
                    drawn += !petArea.contains(x, y) && (image.pixel(x, y) & 0xFFFFFF) != background;
            }
            return drawn;
        };
        QTRY_VERIFY_WITH_TIMEOUT(drawnBesideThePet() < 30, 10000);
        // Not gone at once when it starts to die down: by 6.5 s the last of the smoke can already be
        // thinner than the 30 pixels counted as gone (seen at 6497 ms).
        QVERIFY2(sinceLit.elapsed() > 6000, qPrintable(QString("gone after %1 ms").arg(sinceLit.elapsed())));
        QTest::qWait(500);
        shoot(composited ? "campfire-out-composited" : "campfire-out");
    }

    // Compositing managers that start, die or stop while the pet walks in front of a window: within
    // a second of each change the pet shows again with nothing black around it, the overlay hides
    // nothing of the window, and a click beside the pet still reaches the window.
    void compositorsComeAndGoUnseen()
    {
        for (const char *program : {"/usr/bin/xcompmgr", "/usr/bin/picom"}) {
            if (!QFileInfo::exists(QString::fromLatin1(program)))
                QSKIP(qPrintable(QStringLiteral("needs %1").arg(QLatin1String(program))));
        }
        startApp();
        std::optional<QRect> pet;
        const int floorTop = m_x.geometry(m_x.root()).height - 10;
        QVERIFY2(waitForPetOn({floorTop}, pet), qPrintable(describe(pet)));
        const int screenWidth = m_x.geometry(m_x.root()).width;
        const int screenHeight = m_x.geometry(m_x.root()).height;
        createWindow(QRect(0, screenHeight - 380, screenWidth, 380));
        QTRY_VERIFY_WITH_TIMEOUT(managed(), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(windowShows(), Patience);

        // Black shows only as the pet's eyes: none over the window beside the pet, a few pixels
        // within its box (a transparent margin shown black would be hundreds).
        QString seen;
        const auto showsCleanly = [&] {
            const QImage image = screen();
            const std::optional<QRect> found = findPet(image);
            if (!found) {
                seen = QStringLiteral("no pet");
                return false;
            }
            const QRect around = found->adjusted(-2, -2, 2, 2);
            const QRect client = clientArea().intersected(image.rect());
            int inside = 0, outside = 0;
            for (int y = client.top(); y <= client.bottom(); ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                for (int x = client.left(); x <= client.right(); ++x) {
                    if ((line[x] & 0xFFFFFF) == 0)
                        ++(around.contains(x, y) ? inside : outside);
                }
            }
            seen = QStringLiteral("%1 black pixels by the pet, %2 beside it; %3")
                       .arg(inside)
                       .arg(outside)
                       .arg(describe(found));
            return outside == 0 && inside <= 40;
        };
        const auto settlesWithinASecond = [&](bool compositing) {
            QDeadlineTimer noticed(Patience);
            while (m_x.compositorRuns() != compositing && !noticed.hasExpired())
                QTest::qWait(10);
            QElapsedTimer since;
            since.start();
            while (!showsCleanly()) {
                if (since.elapsed() > 1000)
                    return false;
                QTest::qWait(20);
            }
            qInfo("clean again after %lld ms", qint64(since.elapsed()));
            return true;
        };
        QVERIFY2(showsCleanly(), qPrintable(seen));

        m_compositor.start(QStringLiteral("/usr/bin/xcompmgr"), {});
        QVERIFY(m_compositor.waitForStarted(Patience));
        QVERIFY2(settlesWithinASecond(true), qPrintable("xcompmgr started: " + seen));
        QVERIFY2(clickReachesWindow(emptySpot(*findPet())), "a click beside the pet was kept");
        shoot(QStringLiteral("compositor-xcompmgr"));
        // It dies without a word.
        m_compositor.kill();
        QVERIFY(m_compositor.waitForFinished(Patience));
        QVERIFY2(settlesWithinASecond(false), qPrintable("xcompmgr killed: " + seen));
        QVERIFY2(clickReachesWindow(emptySpot(*findPet())), "a click beside the pet was kept");

        m_compositor.start(QStringLiteral("/usr/bin/picom"),
                           {QStringLiteral("--backend"), QStringLiteral("xrender"),
                            QStringLiteral("--config"), QStringLiteral("/dev/null")});
        QVERIFY(m_compositor.waitForStarted(Patience));
        QVERIFY2(settlesWithinASecond(true), qPrintable("picom started: " + seen));
        QVERIFY2(clickReachesWindow(emptySpot(*findPet())), "a click beside the pet was kept");
        shoot(QStringLiteral("compositor-picom"));
        m_compositor.terminate();
        QVERIFY(m_compositor.waitForFinished(Patience));
        QVERIFY2(settlesWithinASecond(false), qPrintable("picom stopped: " + seen));
        QVERIFY2(clickReachesWindow(emptySpot(*findPet())), "a click beside the pet was kept");
        shoot(QStringLiteral("compositor-none"));
    }

    // A pomodoro started from its page ends its work phase (four seconds long in this build of the
    // program) with a desktop notification, then its break with another; the notification service
    // shows both under the program's name.
    // At a scale other than 1 the pet stands where the floor and a window's top edge are on the
    // screen: the window's frame, which the desktop gives in device pixels, reaches the pet in
    // points. Desktops set the scale for the whole session as QT_SCALE_FACTOR does here.
    void petStandsOnWindowsAtAnyScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addRow("1.5") << 1.5;
        QTest::addRow("2") << 2.0;
    }
    void petStandsOnWindowsAtAnyScale()
    {
        QFETCH(double, scale);
        m_scale = scale;
        QProcessEnvironment environment = m_home.environment();
        environment.insert("QT_SCALE_FACTOR", QString::number(scale));
        startApp(environment);
        std::optional<QRect> pet;
        // The floor lies 10 points above the bottom of the screen.
        const int floorTop = m_x.geometry(m_x.root()).height - qRound(10 * scale);
        QVERIFY2(waitForPetOn({floorTop}, pet), qPrintable(describe(pet)));

        createWindow();
        QTRY_VERIFY_WITH_TIMEOUT(managed(), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(windowShows(), Patience);
        const QRect frame = frameOf();
        QVERIFY2(liftPetAbove(frame, pet), qPrintable(describe(pet)));
        QVERIFY2(waitForPetOn({frame.top()}, pet), qPrintable(describe(pet)));
        shoot(QStringLiteral("scale-%1").arg(scale));
    }

    void pomodoroPhaseEndsAreNotified()
    {
        if (!bk::test::notificationServiceRunning())
            QSKIP("needs the session's notification service");
        const bk::test::OnboardedHome twinHome;
        const X11Probe::Geometry screenSize = m_x.geometry(m_x.root());
        LayoutTwin twin(QSize(screenSize.width, screenSize.height), twinHome.dataHome());
        QVERIFY(twin.root());
        QTRY_COMPARE_WITH_TIMEOUT(twin.root()->modeName(), QString("none"), Patience);
        const qsizetype shownBefore = bk::test::dunstHistory().size();
        startApp(m_home.environment(), QStringLiteral(BK_SHORT_PHASES_BINARY));
        QVERIFY(m_app.state() == QProcess::Running);
        std::optional<QRect> still;
        const std::optional<MenuOnScreen> menu = openMenu(twin, still);
        QVERIFY(menu);
        clickInMenu(twin, *menu, "appsButton");
        QTest::qWait(700);
        clickInMenu(twin, *menu, "pomodoroTile");
        QTest::qWait(700);
        clickInMenu(twin, *menu, "pomodoroStartPause");
        QTest::qWait(1000);
        shoot("pomodoro-running");

        const auto shownSince = [&] {
            QList<bk::test::Shown> shown = bk::test::dunstHistory();
            return shown.mid(0, std::max<qsizetype>(0, shown.size() - shownBefore));
        };
        // dunst lists the newest first.
        QList<bk::test::Shown> shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = shownSince()).size() >= 2, 15000);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(1).app, QString("Burrowkin"));
        QCOMPARE(shown.at(1).summary, QString("Work session complete!"));
        QCOMPARE(shown.at(1).body, QString("Time for a break."));
        QCOMPARE(shown.at(0).app, QString("Burrowkin"));
        QCOMPARE(shown.at(0).summary, QString("Break over!"));
        QCOMPARE(shown.at(0).body, QString("Time to focus."));
    }

private:
    void startApp(QProcessEnvironment environment, const QString &binary = QStringLiteral(BK_APP_BINARY))
    {
        environment.remove("QT_QPA_PLATFORM");
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that aborts (its watchdog, a crash) must not leave the program running: it would
        // hold ctest's output open and keep the display busy for the tests after it.
        m_app.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_app.start(binary, {});
        QVERIFY(m_app.waitForStarted(Patience));
        const qint64 pid = m_app.processId();
        QTRY_VERIFY_WITH_TIMEOUT(!m_x.clientsOf(pid).isEmpty() || m_app.state() != QProcess::Running,
                                 Patience);
    }

    // Pixels of `area` on screen that `match`.
    template <typename Match> int colourCount(const QRect &area, Match match)
    {
        const QImage image = screen();
        const QRect inside = area.intersected(image.rect());
        int count = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = inside.left(); x <= inside.right(); ++x)
                count += match(line[x] & 0xFFFFFF) ? 1 : 0;
        }
        return count;
    }

    // The first run of white pixels in column `x` above row `below`, as {top, bottom}; {0, -1}
    // when there is none.
    static std::pair<int, int> whiteRunAbove(const QImage &image, int x, int below)
    {
        if (x < 0 || x >= image.width())
            return {0, -1};
        auto whiteish = [&](int row) { return qGray(image.pixel(x, row)) > 225; };
        int y = std::min(below, image.height()) - 1;
        while (y >= 0 && !whiteish(y))
            --y;
        const int bottom = y;
        while (y > 0 && whiteish(y - 1))
            --y;
        return bottom < 0 ? std::pair{0, -1} : std::pair{y, bottom};
    }

    // The open quick menu as the program shows it: its card's white rows and its place, found on
    // screen above the still pet `pet`, and the offset from the twin's menu to it.
    struct MenuOnScreen {
        QRect box;   // the twin's menu box, moved to where the pet's box puts it
        int top = 0; // the card's first and last white rows
        int bottom = -1;
        QPoint offset; // from the twin's menu to the program's
    };
    std::optional<MenuOnScreen> findMenu(const LayoutTwin &twin, const QRect &pet)
    {
        const QSize screenSize = screen().size();
        QQuickItem *box = twin.item("menuBox");
        QQuickItem *card = twin.item("menuCard");
        if (!box || !card)
            return std::nullopt;
        MenuOnScreen menu;
        const QRect twinBox = twin.rectOf(box);
        // The pet stands on the screen's bottom (this session has no panel), its box 64 high; the
        // card stands 10 above it, centred on it unless an edge of the screen is near. (The painted
        // cells start up to 30 below the box's top, the sheep's lowest.)
        const QPointF twinAnchor(twin.root()->pet()->position().x() + 32, twin.root()->pet()->position().y());
        const QPointF anchor(pet.center().x(), screenSize.height() - 64);
        const auto cardLeft = [&](qreal anchorX) {
            return std::min(std::max(anchorX - 120, 10.0), screenSize.width() - 270.0);
        };
        menu.box = twinBox.translated(int(cardLeft(anchor.x()) - cardLeft(twinAnchor.x())),
                                      int(anchor.y() - twinAnchor.y()));
        // The pet's painted cells are not quite centred in its box, so the card's left edge is
        // looked for a few pixels either way: the tallest run is the card's padding.
        const QImage image = screen();
        for (int x = menu.box.left() - 10; x <= menu.box.left() + 20; ++x) {
            const auto [runTop, runBottom] = whiteRunAbove(image, x, pet.top());
            if (runBottom - runTop > menu.bottom - menu.top)
                std::tie(menu.top, menu.bottom) = std::tie(runTop, runBottom);
        }
        const int cardHeight = twin.rectOf(card).height();
        if (std::abs((menu.bottom - menu.top + 1) - cardHeight) > 4 || pet.top() - menu.bottom >= 50) {
            qWarning("white from %d to %d above a pet at %d; the card is %d high", menu.top, menu.bottom,
                     pet.top(), cardHeight);
            return std::nullopt;
        }
        // The card is where its top edge and its tail (in the middle of its lower edge, the only
        // white just under it) show it to be.
        const std::optional<int> tail =
            whiteMiddleInRow(menu.bottom + 2, menu.box.left() - 60, menu.box.right() + 60);
        if (!tail) {
            qWarning("no tail under the menu");
            return std::nullopt;
        }
        menu.offset = QPoint(*tail - twinBox.center().x(), menu.top - twinBox.top());
        return menu;
    }

    // The column of the rightmost pixel of `area` that matches, or -1.
    template <typename Match> int rightmostOf(const QRect &area, Match match)
    {
        const QImage image = screen();
        const QRect inside = area.intersected(image.rect());
        for (int x = inside.right(); x >= inside.left(); --x) {
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                if (match(image.pixel(x, y) & 0xFFFFFF))
                    return x;
            }
        }
        return -1;
    }

    // Waits for the pet to keep still, clicks it and finds the menu that opens above it, as the
    // twin opens its own; `still` keeps where the pet stands.
    std::optional<MenuOnScreen> openMenu(LayoutTwin &twin, std::optional<QRect> &still)
    {
        for (int look = 0; look < 20 && !still; ++look)
            still = stillPet();
        if (!still) {
            qWarning("the pet never kept still");
            return std::nullopt;
        }
        warpAndClick(still->center());
        twin.root()->petClicked();
        twin.settle();
        std::optional<MenuOnScreen> menu;
        for (int look = 0; look < 10 && !menu; ++look) {
            QTest::qWait(500);
            menu = findMenu(twin, *still);
        }
        return menu;
    }

    // Clicks the menu's control `name` in the program and in the twin.
    void clickInMenu(LayoutTwin &twin, const MenuOnScreen &menu, const QString &name)
    {
        QQuickItem *item = twin.item(name, "quickMenu");
        QVERIFY2(item, qPrintable(name));
        const QPoint at = twin.rectOf(item).center() + menu.offset;
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        twin.click(item);
        twin.settle();
    }

    // The middle of the pixels of `area` that `match`.
    template <typename Match> QPoint centreOf(const QRect &area, Match match)
    {
        const QImage image = screen();
        const QRect inside = area.intersected(image.rect());
        qint64 sumX = 0, sumY = 0, count = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                if (match(image.pixel(x, y) & 0xFFFFFF)) {
                    sumX += x;
                    sumY += y;
                    ++count;
                }
            }
        }
        return count ? QPoint(int(sumX / count), int(sumY / count)) : QPoint();
    }

    // The height of the tallest white run above row `below` near the left edge of the menu's `box`.
    int tallestWhiteRunAbove(const QRect &box, int below)
    {
        const QImage image = screen();
        int tallest = 0;
        for (int x = box.left() - 10; x <= box.left() + 20; ++x) {
            const auto [runTop, runBottom] = whiteRunAbove(image, x, below);
            tallest = std::max(tallest, runBottom - runTop);
        }
        return tallest;
    }

    // The middle of the white pixels of row `y` between `left` and `right`, if there are any.
    std::optional<int> whiteMiddleInRow(int y, int left, int right)
    {
        const QImage image = screen();
        if (y < 0 || y >= image.height())
            return std::nullopt;
        int first = -1, last = -1;
        for (int x = std::max(left, 0); x <= std::min(right, image.width() - 1); ++x) {
            if (qGray(image.pixel(x, y)) > 225) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        return first < 0 ? std::nullopt : std::optional<int>((first + last) / 2);
    }

    // A screenshot for people to look at, kept beside the test's build.
    void shoot(const QString &name)
    {
        QDir().mkpath(QStringLiteral("screenshots"));
        screen().save(QStringLiteral("screenshots/%1.png").arg(name));
    }

    void startApp() { startApp(m_home.environment()); }

    static void withAndWithoutCompositor()
    {
        QTest::addColumn<bool>("composited");
        QTest::addRow("no compositor") << false;
        QTest::addRow("xcompmgr") << true;
    }

    bool startCompositor()
    {
        m_compositor.start("/usr/bin/xcompmgr", {});
        if (!m_compositor.waitForStarted(Patience))
            return false;
        QDeadlineTimer deadline(Patience);
        while (!m_x.compositorRuns()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    void createWindow(const QRect &place = QRect(WindowX, WindowY, WindowWidth, WindowHeight))
    {
        m_window = m_x.createClientWindow(place, WindowColour, XCB_EVENT_MASK_BUTTON_PRESS);
    }

    bool managed()
    {
        const auto list = m_x.items(m_x.root(), "_NET_CLIENT_LIST");
        return std::find(list.begin(), list.end(), m_window) != list.end() &&
               m_x.items(m_window, "_NET_FRAME_EXTENTS").size() == 4;
    }

    // The window with the window manager's decorations around it.
    QRect frameOf()
    {
        const auto extents = m_x.items(m_window, "_NET_FRAME_EXTENTS");
        const X11Probe::Geometry g = m_x.geometry(m_window);
        if (extents.size() != 4)
            return {};
        return QRect(g.x - int(extents[0]), g.y - int(extents[2]), g.width + int(extents[0] + extents[1]),
                     g.height + int(extents[2] + extents[3]));
    }

    QRect clientArea()
    {
        const X11Probe::Geometry g = m_x.geometry(m_window);
        return QRect(g.x, g.y, g.width, g.height);
    }

    // The screen as the user sees it, 0xRRGGBB per pixel.
    QImage screen() { return m_x.screen(); }

    // The bounding box of the pet's colours, leaving out the window manager's decorations of our
    // window, whose theme may share a grey with the wool.
    std::optional<QRect> findPet(bool (*isColour)(std::uint32_t) = isPetColour)
    {
        return findPet(screen(), isColour);
    }
    std::optional<QRect> findPet(const QImage &image, bool (*isColour)(std::uint32_t) = isPetColour)
    {
        if (image.isNull())
            return std::nullopt;
        const bool mapped = managed();
        const QRect frame = mapped ? frameOf() : QRect();
        const QRect client = mapped ? clientArea() : QRect();
        QRect box;
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (!isColour(line[x] & 0xFFFFFF))
                    continue;
                const QPoint p(x, y);
                if (frame.contains(p) && !client.contains(p))
                    continue;
                box |= QRect(p, QSize(1, 1));
                ++count;
            }
        }
        if (count < 20 || box.width() > 200 || box.height() > 200)
            return std::nullopt;
        return box;
    }

    // Polls the screen until the pet rests on `edge`; `pet` keeps the last place it was seen.
    bool waitForPetOn(const QList<int> &edges, std::optional<QRect> &pet)
    {
        QDeadlineTimer deadline(FallTime);
        do {
            pet = findPet();
            for (const int edge : edges) {
                if (pet && restsOn(*pet, edge))
                    return true;
            }
            QTest::qWait(100);
        } while (!deadline.hasExpired());
        return false;
    }

    // Within a few pixels above the edge, scaled with the program's points.
    bool restsOn(const QRect &pet, int edge) const
    {
        return pet.bottom() < edge && pet.bottom() >= edge - qCeil(8 * m_scale);
    }

    static QString describe(const std::optional<QRect> &pet)
    {
        if (!pet)
            return QStringLiteral("no pet on screen");
        return QStringLiteral("pet at %1,%2 %3x%4")
            .arg(pet->x())
            .arg(pet->y())
            .arg(pet->width())
            .arg(pet->height());
    }

    bool windowShows()
    {
        const QImage image = screen();
        const QPoint middle = clientArea().center();
        return !image.isNull() && (image.pixel(middle) & 0xFFFFFF) == WindowColour;
    }

    // A point over the visible part of the window's client area, far from the pet.
    QPoint emptySpot(const QRect &pet)
    {
        const QRect client = clientArea().intersected(QRect(QPoint(0, 0), screen().size()));
        const int x = pet.center().x() < client.center().x() ? client.right() - 150 : client.left() + 150;
        return QPoint(x, client.center().y());
    }

    static void xdotool(const QStringList &arguments)
    {
        QCOMPARE(QProcess::execute("xdotool", arguments), 0);
    }
    static void movePointer(const QPoint &point)
    {
        xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
    }

    // Whether some window of the app takes clicks at `point` (root coordinates; the overlay
    // covers the screen from its top-left corner).
    bool appTakes(const QPoint &point)
    {
        for (xcb_window_t w : m_x.clientsOf(m_app.processId())) {
            if (m_x.inputShapeContains(w, point.x(), point.y()))
                return true;
        }
        return false;
    }

    // Points at the pet and waits for the overlay to take clicks there. The overlay follows the
    // cursor with a poll, and a walking pet may leave the point meanwhile, so this looks for it
    // again a few times; pointed at, the pet stops to wave.
    bool pointAtPet(std::optional<QRect> &pet, QPoint &at)
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (!(pet = findPet()))
                continue;
            at = pet->center();
            slidePointer(at);
            QDeadlineTimer deadline(5000);
            while (!deadline.hasExpired()) {
                if (appTakes(at))
                    return true;
                QTest::qWait(50);
            }
        }
        return false;
    }

    // Clicks the pet and checks that the overlay then keeps the pointer at `empty`. A walking pet
    // can leave the point between the aim and the click; such a miss toggles nothing, so the click
    // is tried again.
    bool openMenu(const QPoint &empty, std::optional<QRect> &pet)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (clickPet(pet) && keepsPointerAfterMoving(empty))
                return true;
        }
        return false;
    }

    bool clickPet(std::optional<QRect> &pet)
    {
        QPoint at;
        if (!pointAtPet(pet, at))
            return false;
        xdotool({"click", "1"});
        return true;
    }

    // Presses on the pet, carries it along `path` and lets go once it hangs under the last point.
    bool dragPetAlong(const QList<QPoint> &path, std::optional<QRect> &pet)
    {
        QPoint at;
        if (!pointAtPet(pet, at))
            return false;
        xdotool({"mousedown", "1"});
        for (const QPoint &point : path) {
            // Small steps, so that the spring carries the pet rather than flinging it.
            const QPoint from = pointer();
            for (int step = 1; step <= 8; ++step)
                movePointer(from + (point - from) * step / 8);
        }
        // Let go only once the pet hangs still under the pointer: one still swinging on the spring
        // is thrown rather than dropped, and on a busy machine it was seen to fly past the window.
        const QPoint last = path.last();
        QDeadlineTimer deadline(3000);
        std::optional<QRect> before;
        while (!deadline.hasExpired()) {
            pet = findPet();
            if (pet && before && (pet->center() - last).manhattanLength() < 40 &&
                (pet->center() - before->center()).manhattanLength() <= 2)
                break;
            before = pet;
            QTest::qWait(50);
        }
        xdotool({"mouseup", "1"});
        return true;
    }

    // Carries the pet from the floor around the window's left end to above its middle. A pet
    // half off the screen's edge, or one that walked off before the press, is tried again later.
    bool liftPetAbove(const QRect &frame, std::optional<QRect> &pet)
    {
        const int aside = frame.left() - 100, above = frame.top() - 250;
        const int screenWidth = m_x.geometry(m_x.root()).width;
        QDeadlineTimer deadline(Patience * 2);
        while (!deadline.hasExpired()) {
            const std::optional<QRect> start = findPet();
            if (!start || start->left() <= 0 || start->right() >= screenWidth - 1) {
                QTest::qWait(200);
                continue;
            }
            const QList<QPoint> path{QPoint(aside, start->center().y()), QPoint(aside, above),
                                     QPoint(frame.center().x(), above)};
            if (!dragPetAlong(path, pet))
                return false;
            if (pet && pet->bottom() < frame.top() - 100)
                return true;
        }
        return false;
    }

    QPoint pointer()
    {
        auto *reply = xcb_query_pointer_reply(m_x.connection(),
                                              xcb_query_pointer(m_x.connection(), m_x.root()), nullptr);
        const QPoint at = reply ? QPoint(reply->root_x, reply->root_y) : QPoint();
        std::free(reply);
        return at;
    }

    // Moves the pointer the way a mouse does (XTest, not a warp), so the overlay hears of the
    // move at once instead of at its next slow poll.
    void slidePointer(const QPoint &point)
    {
        const QPoint by = point - pointer();
        xdotool({"mousemove_relative", "--", QString::number(by.x()), QString::number(by.y())});
    }

    // Puts the pointer at `point` (a warp, as a program or a remote desktop moves it, which no
    // device reports) and clicks there in the same breath: the server has the press right after
    // the move, before any client could answer the move.
    void warpAndClick(const QPoint &point)
    {
        xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
    }

    // The pet's box once it has kept still for a moment, or none if it kept moving.
    std::optional<QRect> stillPet(bool (*isColour)(std::uint32_t) = isPetColour)
    {
        std::optional<QRect> last = findPet(isColour);
        for (int look = 0; look < 20; ++look) {
            QTest::qWait(250);
            const std::optional<QRect> now = findPet(isColour);
            if (now && now == last)
                return now;
            last = now;
        }
        return std::nullopt;
    }

    // A point over the window, well away from the pet.
    QPoint awayFrom(const QRect &pet)
    {
        const int width = m_x.geometry(m_x.root()).width;
        return QPoint(pet.center().x() < width / 2 ? pet.center().x() + 400 : pet.center().x() - 400,
                      pet.center().y() - 100);
    }

    // Slides the pointer to `point`, then watches for two seconds whether the overlay lets the
    // point through, as it does within a poll or two while no menu is open.
    bool keepsPointerAfterMoving(const QPoint &point)
    {
        slidePointer(point);
        if (pointer() != point)
            return false;
        QDeadlineTimer deadline(2000);
        while (!deadline.hasExpired()) {
            if (!appTakes(point))
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    // Clicks at `point` and reports whether our window got the button press. With `waitForPassage`
    // it first waits until the overlay lets the point through (it follows the cursor with a poll).
    bool clickReachesWindow(const QPoint &point, bool waitForPassage = true)
    {
        movePointer(point);
        QDeadlineTimer deadline(Patience);
        while (waitForPassage && appTakes(point)) {
            if (deadline.hasExpired()) {
                qWarning("the overlay kept taking the pointer at %d,%d", point.x(), point.y());
                return false;
            }
            QTest::qWait(50);
        }
        m_x.sync();
        m_x.takePressOn(m_window);
        xdotool({"click", "1"});
        // xdotool has waited for the server to handle the click, so a press for our window is
        // queued before the answer to this round trip.
        m_x.sync();
        return m_x.takePressOn(m_window);
    }

    X11Probe m_x;
    bk::test::OnboardedHome m_home;
    // The program's scale (QT_SCALE_FACTOR), device pixels per point.
    double m_scale = 1;
    QProcess m_app;
    QProcess m_compositor;
    xcb_window_t m_window = 0;
};

Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_RootPlugin)

int main(int argc, char **argv)
{
    // The test's own views (the layout twin) draw nowhere; the program under test uses the display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TestDesktopE2E test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_desktop_e2e.moc"
