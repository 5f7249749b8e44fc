// The next meeting in the quick menu: the real menu offscreen, fed by a real calendar watcher on a
// virtual clock with a fake host, for the main row's badge, the Apps tile and every state of the
// Calendar page; and the overlay root handing the watcher the address from the settings.
#include "CalendarWatcher.h"
#include "FakeHost.h"
#include "FrameSource.h"
#include "MemorySecretStore.h"
#include "OverlayLoader.h"
#include "OverlayRoot.h"
#include "VirtualScheduler.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <memory>

// The Burrowkin QML modules are linked in statically. Naming each plugin class here keeps the
// linker from dropping it; without that, the imports in the QML below would not resolve at run
// time.
Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_RootPlugin)

using namespace bk;
using bk::tools::CalendarWatcher;

namespace {

// Host scene for the real menu. Both objects are required properties, so creation fails with an
// error rather than leaving the menu with a null watcher or frame source. The anchor point lies
// inside the 800 by 900 window that the fixture gives it.
const QByteArray menuQml = R"(
import QtQuick
import Burrowkin.Shell
import Burrowkin.Chat
Item {
    id: overlay
    required property QtObject watcher
    required property FrameSource frames
    property bool menuOpen: true
    QuickMenu {
        objectName: "menu"
        anchors.fill: parent
        frameSource: overlay.frames
        open: overlay.menuOpen
        anchorX: 400
        anchorY: 600
        lastResponse: ""
        isLoading: false
        keyboardEnabled: false
        fireActive: false
        calendar: overlay.watcher
    }
}
)";

// Event times are built from the same origin the virtual scheduler starts at, so an offset in
// seconds is also the event's distance from the clock's now until a test advances it.
constexpr qint64 kEpochMs = static_cast<qint64>(VirtualScheduler::defaultEpoch);
const QString kAddress = QStringLiteral("https://calendar.example/work.ics");
const QColor kRed(0xef, 0x44, 0x44);
const QColor kAmber(0xf5, 0x9e, 0x0b);

// Gives the iCalendar form of a UTC time, with T and Z quoted so that the formatter copies them as
// letters. With the clock starting at 22:13:20, at(600) ends in T222320Z.
QString at(qint64 seconds)
{
    return QDateTime::fromMSecsSinceEpoch(kEpochMs + seconds * 1000, Qt::UTC)
        .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// One event `start` and `end` seconds from the clock's start; a start of "x" cannot be read.
HostResult oneEvent(const QString &summary, const QString &start, qint64 end, const QString &location = {})
{
    // The start travels as text so that one parameter can carry both an offset and the unreadable
    // case. Other text that is not a number would become 0, an event starting exactly at the
    // clock's start.
    const QString from = start == QLatin1String("x") ? QStringLiteral("soon") : at(start.toLongLong());
    // Lines end in CRLF, as the iCalendar format demands. The three values go in with a single arg
    // call, so a percent sign in the summary is not taken for a later placeholder.
    QString text =
        QStringLiteral("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:%1\r\nDTSTART:%2\r\nDTEND:%3\r\n")
            .arg(summary, from, at(end));
    // An event without a place has no LOCATION line at all, rather than an empty one.
    if (!location.isEmpty())
        text += QStringLiteral("LOCATION:%1\r\n").arg(location);
    text += QStringLiteral("END:VEVENT\r\nEND:VCALENDAR\r\n");
    return HostResult::success(text.toStdString());
}

// One menu in its own window with its own watcher, host and clock, so nothing carries over from
// one test to the next. A test must check ready() first: the other helpers use root and menu
// without asking whether the scene was made.
struct MenuFixture {
    MenuFixture()
    {
        // Modules built into the executable live under this resource path, and the engine has to
        // search it before the component is compiled.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(menuQml, QUrl(QStringLiteral("qrc:/calendarmenu-test.qml")));
        // Required properties have to be there during creation; setting them afterwards would be
        // too late. The watcher is handed over as a plain QObject pointer because the scene
        // declares that property as QtObject.
        root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("watcher"), QVariant::fromValue(static_cast<QObject *>(&watcher))},
             {QStringLiteral("frames"), QVariant::fromValue(&frames)}})));
        // A constructor cannot fail the test, so it prints the QML errors and leaves menu null,
        // which makes ready() return false.
        if (!root) {
            qWarning() << component.errors();
            return;
        }
        window.resize(800, 900);
        root->setSize(QSizeF(800, 900));
        // This sets only the visual parent, which puts the scene on the window. Ownership stays
        // with the unique_ptr.
        root->setParentItem(window.contentItem());
        menu = root->findChild<QQuickItem *>(QStringLiteral("menu"));
        window.show();
        // The menu is already open when it is created. Two virtual seconds let motion that runs on
        // the frame source finish before a test looks for something to click.
        scheduler.advance(2000);
    }

    // The null check comes first, so a scene that failed to load is reported at once instead of
    // after waiting for the window.
    bool ready() { return menu && QTest::qWaitForWindowExposed(&window); }

    // Searches the whole object tree by objectName and returns null where nothing has that name.
    // text() uses the result directly, so it needs a name that exists; shows() treats a missing
    // item as not shown.
    QQuickItem *item(const QString &name) const { return root->findChild<QQuickItem *>(name); }
    QString text(const QString &name) const { return item(name)->property("text").toString(); }
    // isVisible() takes the ancestors into account, so an item on a page that is hidden counts as
    // not shown even if its own flag is set.
    bool shows(const QString &name) const { return item(name) && item(name)->isVisible(); }
    QString page() const { return menu->property("page").toString(); }
    // Grabbing the window renders it synchronously, and that first carries out pending polish work
    // such as the placing of items by rows and columns. The image itself is thrown away.
    void layOut() { window.grabWindow(); }
    // Lays the scene out before reading the size and position, since a text or page that has just
    // changed may still have its old geometry. Scene coordinates serve as window coordinates for
    // the mouse events.
    QPoint centre(const QString &name)
    {
        QQuickItem *target = item(name);
        layOut();
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void click(const QString &name) { QTest::mouseClick(&window, Qt::LeftButton, {}, centre(name)); }
    // More than one item can carry the name pageHeader, so the click goes to the one that is
    // visible. The point (9, 7) is in the header's own coordinates, near its top left corner,
    // where the back arrow is.
    void clickBack()
    {
        for (QQuickItem *header : root->findChildren<QQuickItem *>(QStringLiteral("pageHeader"))) {
            if (header->isVisible()) {
                layOut();
                QTest::mouseClick(&window, Qt::LeftButton, {}, header->mapToScene(QPointF(9, 7)).toPoint());
                return;
            }
        }
        // QFAIL returns from this helper only. The test is marked as failed, but its body goes on
        // with the next statement.
        QFAIL("no page header shows");
    }
    // Opens the Calendar page the way the user does: Apps, then the Calendar tile.
    void openCalendarPage()
    {
        // Each page change is compared before the next click, so a failure names the step that
        // went wrong. A failed comparison leaves only this helper, not the calling test.
        click(QStringLiteral("appsButton"));
        QCOMPARE(page(), QString("apps"));
        click(QStringLiteral("calendarTile"));
        QCOMPARE(page(), QString("calendar"));
        layOut();
    }

    // The order of the members matters, because they are destroyed in reverse. The scene goes
    // first, then the window and the engine, and only then the frame source, watcher, host and
    // clock that the scene and each other refer to.
    VirtualScheduler scheduler;
    FakeHost host{&scheduler};
    CalendarWatcher watcher{host, scheduler};
    FrameSource frames{scheduler};
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    // Points into the tree that root owns, and stays null if the scene could not be made.
    QQuickItem *menu = nullptr;
};

// The alternatives of the Calendar page. The state test walks this list to check that the expected
// one shows and the others do not.
const QStringList kPageParts{"calendarLoading", "calendarError", "calendarEvent", "calendarEmpty"};

} // namespace

// Each test drives the watcher through the fake host's answers and reads the result from the items
// on screen, so watcher, bindings and pages are checked together.
class CalendarMenuTest : public QObject {
    Q_OBJECT

private slots:
    // The rows sit on both sides of each limit: 16 minutes shows nothing, 15 and 6 are amber, 5 is
    // red. An event days away has no badge either.
    void badgeInTheMainRow_data()
    {
        QTest::addColumn<qint64>("startsIn");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");

        // Started ten minutes ago and, with the half hour the test gives each event, running for
        // twenty more. The badge holds at 0m instead of counting below zero.
        QTest::addRow("under way") << qint64(-600) << "📅0m" << kRed;
        QTest::addRow("16 min, none") << qint64(16 * 60) << "" << QColor();
        QTest::addRow("15 min, amber") << qint64(15 * 60) << "📅15m" << kAmber;
        QTest::addRow("6 min, amber") << qint64(6 * 60) << "📅6m" << kAmber;
        QTest::addRow("5 min, red") << qint64(5 * 60) << "📅5m" << kRed;
        QTest::addRow("three days, none") << qint64(72 * 3600) << "" << QColor();
    }

    void badgeInTheMainRow()
    {
        QFETCH(qint64, startsIn);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        MenuFixture f;
        QVERIFY(f.ready());
        f.watcher.setAddress(kAddress);
        // The end lies 1800 seconds after the start in every row. For the row at -600 that is
        // 1200, still ahead of the clock, so the event is not over.
        QVERIFY(f.host.answerLast(oneEvent("Standup", QString::number(startsIn), startsIn + 1800)));
        f.layOut();
        QCOMPARE(f.shows("calendarBadge"), !text.isEmpty());
        // Without a badge there is no text, colour or click left to check.
        if (text.isEmpty())
            return;
        QCOMPARE(f.text("calendarBadge"), text);
        QCOMPARE(f.item("calendarBadge")->property("color").value<QColor>(), color);
        // It follows the main row's buttons, and a click on it opens the Calendar page, whose
        // back arrow leads to the Apps page.
        QVERIFY(f.item("calendarBadge")->x() > f.item("keyboardButton")->x());
        f.click("calendarBadge");
        QCOMPARE(f.page(), QString("calendar"));
        QVERIFY(f.shows("calendarEvent"));
        f.clickBack();
        QCOMPARE(f.page(), QString("apps"));
    }

    void appsTile()
    {
        MenuFixture f;
        QVERIFY(f.ready());
        f.click("appsButton");
        QCOMPARE(f.item("calendarTile")->property("description").toString(), QString("Next meeting"));
        // With no address set, the tile keeps its general description and is not marked active.
        QVERIFY(!f.item("calendarTile")->property("active").toBool());

        // Any distance shows as minutes on the tile, not only the badge's last fifteen.
        f.watcher.setAddress(kAddress);
        // The event starts 12000 seconds ahead, which is 200 minutes, and ends at 300 minutes. The
        // tile shows 200m without turning it into hours.
        QVERIFY(f.host.answerLast(oneEvent("Offsite", QString::number(200 * 60), 300 * 60)));
        QCOMPARE(f.item("calendarTile")->property("description").toString(), QString("200m"));
        QVERIFY(f.item("calendarTile")->property("active").toBool());
    }

    // Each row sets up the watcher one way and names the one part of the page that shows.
    void calendarPageStates_data()
    {
        // The setup column is a list of steps separated by a comma and a space, applied from left
        // to right, so a row can describe a history and not just a state.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("part");

        QTest::addRow("no address") << "none"
                                    << "calendarEmpty";
        QTest::addRow("fetching") << "pending"
                                  << "calendarLoading";
        QTest::addRow("failed") << "failure"
                                << "calendarError";
        QTest::addRow("an event") << "event"
                                  << "calendarEvent";
        QTest::addRow("only past events") << "past"
                                          << "calendarEmpty";
        // An event is still in hand here, yet the page shows the error: the failure of the latest
        // fetch takes precedence over the event.
        QTest::addRow("a failure after an event") << "event, failure"
                                                  << "calendarError";
        // Clearing the address also clears the error, and the page falls back to its empty state.
        QTest::addRow("cleared after a failure") << "failure, cleared"
                                                 << "calendarEmpty";
    }

    void calendarPageStates()
    {
        QFETCH(QString, setup);
        QFETCH(QString, part);
        MenuFixture f;
        QVERIFY(f.ready());
        for (const QString &step : setup.split(QStringLiteral(", "))) {
            if (step == "pending")
                f.watcher.setAddress(kAddress);
            else if (step == "failure" && f.watcher.address().isEmpty()) {
                // With no address yet, setting one starts the fetch that is then answered with the
                // failure.
                f.watcher.setAddress(kAddress);
                QVERIFY(f.host.answerLast(HostResult::failure("Failed to fetch ICS: connection refused")));
            } else if (step == "failure") {
                // The address is already set in this case, and setting the same one again would
                // fetch nothing. A refresh is what starts the second fetch.
                f.watcher.refresh();
                QVERIFY(f.host.answerLast(HostResult::failure("Failed to fetch ICS: connection refused")));
            } else if (step == "event") {
                f.watcher.setAddress(kAddress);
                QVERIFY(f.host.answerLast(oneEvent("Standup", "600", 1800)));
            } else if (step == "past") {
                f.watcher.setAddress(kAddress);
                // The event ran from an hour ago to half an hour ago, so the fetch succeeds but
                // leaves nothing upcoming.
                QVERIFY(f.host.answerLast(oneEvent("Over", "-3600", -1800)));
            } else if (step == "cleared")
                f.watcher.setAddress(QString());
        }
        f.openCalendarPage();
        // Every part is compared, not just the expected one, so two parts shown on top of each
        // other would fail too. The name is printed because the loop makes the failing line
        // ambiguous.
        for (const QString &name : kPageParts)
            QVERIFY2(f.shows(name) == (name == part), qPrintable(name));
        if (part == "calendarLoading")
            QCOMPARE(f.text("calendarLoading"), QString("Loading..."));
        if (part == "calendarError")
            QCOMPARE(f.text("calendarError"), QString("Failed to fetch ICS: connection refused"));
        if (part == "calendarEmpty") {
            QCOMPARE(f.text("calendarNoEvents"), QString("No upcoming events"));
            QCOMPARE(f.text("calendarHint"), QString("Add your ICS URL in Settings"));
        }
        // The badge keeps counting from the events in hand whatever the page shows.
        QCOMPARE(f.watcher.badgeText().isEmpty(), !setup.startsWith("event"));
    }

    void theEventOnThePage_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("statusColor");
        QTest::addColumn<QString>("times");

        // The clock starts at 22:13:20 UTC; the test runs in UTC with a US locale.
        QTest::addRow("soon, with a place") << "600"
                                            << "Room 4"
                                            << "In 10 min" << kAmber << "10:23 PM – 11:13 PM";
        // The start lies 600 seconds before 22:13:20, at 10:03 PM, while the end is an hour ahead.
        // The status is the word Now, not a negative count.
        QTest::addRow("under way, no place") << "-600"
                                             << ""
                                             << "Now" << kRed << "10:03 PM – 11:13 PM";
        // 7500 seconds are 2 hours and 5 minutes, which takes 22:13:20 past midnight to 00:18:20.
        // The end at 90000 seconds, 25 hours on, falls at 11:13 PM of that next day.
        QTest::addRow("hours away") << "7500"
                                    << ""
                                    << "In 2h 5m" << QColor(0x4f, 0x46, 0xe5) << "12:18 AM – 11:13 PM";
        // An event whose start cannot be read is still shown. It has no status, and dashes stand
        // where the start time would be, while the end is formatted as usual.
        QTest::addRow("an unreadable start") << "x"
                                             << "Room 4"
                                             << "" << QColor() << "--:-- – 11:13 PM";
    }

    void theEventOnThePage()
    {
        QFETCH(QString, start);
        QFETCH(QString, location);
        QFETCH(QString, status);
        QFETCH(QColor, statusColor);
        QFETCH(QString, times);
        MenuFixture f;
        QVERIFY(f.ready());
        f.watcher.setAddress(kAddress);
        // The usual end at 3600 seconds would come before a start at 7500, so that row gets a
        // later one.
        const qint64 end = start == "7500" ? 90000 : 3600;
        QVERIFY(f.host.answerLast(oneEvent("Quarterly planning with the whole team", start, end, location)));
        f.openCalendarPage();

        QCOMPARE(f.shows("calendarStatus"), !status.isEmpty());
        if (!status.isEmpty()) {
            QCOMPARE(f.text("calendarStatus"), status);
            QCOMPARE(f.item("calendarStatus")->property("color").value<QColor>(), statusColor);
        }
        QCOMPARE(f.text("calendarSummary"), QString("Quarterly planning with the whole team"));
        QString shownTimes = f.text("calendarTimes");
        // Newer locale data puts a narrow no-break space before AM and PM, older data a plain one.
        // Making them equal lets one expected text serve for both.
        shownTimes.replace(QChar(0x202f), u' ');
        QCOMPARE(shownTimes, times);
        QCOMPARE(f.shows("calendarLocation"), !location.isEmpty());
        if (!location.isEmpty())
            QCOMPARE(f.text("calendarLocation"), location);
        // A long summary wraps inside the card instead of running out of it.
        QQuickItem *summary = f.item("calendarSummary");
        // 250 is the card's width and 20 the room kept free at its sides. The line count is
        // checked as well, since a summary cut short on one line would also fit the width.
        QVERIFY(summary->width() <= 250 - 20);
        QVERIFY(summary->property("lineCount").toInt() >= 2);
    }

    void refreshButton()
    {
        MenuFixture f;
        QVERIFY(f.ready());
        f.watcher.setAddress(kAddress);
        QVERIFY(f.host.answerLast(oneEvent("Standup", "600", 1800)));
        f.openCalendarPage();
        QQuickItem *button = f.item("calendarRefresh");
        QCOMPARE(f.text("calendarRefresh"), QString("↻ Refresh"));
        // Grey at rest. The colour is read before the pointer moves there, so the second
        // comparison shows that hovering is what changed it.
        QCOMPARE(button->property("color").value<QColor>(), QColor(0x99, 0x99, 0x99));
        QTest::mouseMove(&f.window, f.centre("calendarRefresh"));
        QCOMPARE(button->property("color").value<QColor>(), QColor(0x4f, 0x46, 0xe5));

        f.click("calendarRefresh");
        // The first call came from setting the address, the second from the click.
        QCOMPARE(f.host.calls.size(), 2);
        QCOMPARE(f.host.calls.last().command, QString("fetch_ics"));
        f.layOut();
        // The page goes back to loading while the new fetch runs, although the earlier event is
        // still known.
        QVERIFY(f.shows("calendarLoading"));
        QVERIFY(f.host.answerLast(oneEvent("Retro", "1200", 1800)));
        QCOMPARE(f.text("calendarSummary"), QString("Retro"));
    }

    // The overlay hands the root's one watcher to the quick menu.
    void theOverlayGivesTheMenuTheRootsWatcher()
    {
        QQuickWindow window;
        window.resize(800, 600);
        QQmlEngine engine;
        VirtualScheduler scheduler;
        FakeHost host(&scheduler);
        UiServices services;
        services.scheduler = &scheduler;
        services.host = &host;
        QString error;
        QQuickItem *view = loadOverlay(engine, window, services, &error);
        QVERIFY2(view, qPrintable(error));
        auto *root = view->property("root").value<OverlayRoot *>();
        QVERIFY(root && root->calendar());
        auto *menu = view->findChild<QQuickItem *>("quickMenu");
        QVERIFY(menu);
        // Compares the pointers: the menu must hold the very same watcher, not a second one that
        // would fetch on its own.
        QCOMPARE(menu->property("calendar").value<QObject *>(), root->calendar());
    }

    // The root's watcher has no address until the stored settings arrive; each save hands it the
    // address then in force, and an unchanged one fetches nothing more.
    void theRootFeedsTheWatcherFromTheSettings()
    {
        QTemporaryDir home;
        // The settings path is derived from this variable, so it must be set before filePath() is
        // asked for the first time here.
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        QDir().mkpath(QFileInfo(SettingsStore::filePath()).path());
        QFile out(SettingsStore::filePath());
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The file holds no calendar address; that one comes from the secret store below.
        // Onboarding is marked as done so that the wizard stays out of the way.
        out.write(R"({"settings": {"onboardingComplete": true}})");
        out.close();
        // The state is shared, so the test can fill it before the store that reads it is moved
        // into the root.
        auto secrets = std::make_shared<MemorySecretStore::State>();
        secrets->items[QStringLiteral("calendarIcsUrl")] = kAddress;
        const QString home2 = QStringLiteral("webcal://calendar.example/home.ics");

        VirtualScheduler scheduler;
        FakeHost host(&scheduler);
        UiServices services;
        services.scheduler = &scheduler;
        services.host = &host;
        OverlayRoot root(services,
                         std::make_unique<SettingsStore>(std::make_unique<MemorySecretStore>(secrets)));
        // Counts the fetches for one address alone. Calls of other commands do not count, and a
        // call without a url argument compares as an empty string.
        const auto fetchesOf = [&host](const QString &url) {
            int count = 0;
            for (const auto &call : host.calls)
                count += call.command == "fetch_ics" && call.args.value("url", "") == url.toStdString();
            return count;
        };
        QCOMPARE(root.calendar()->address(), QString());
        root.start();
        // The settings arrive only after start() has returned, so the comparison is retried while
        // the event loop runs.
        QTRY_COMPARE(root.calendar()->address(), kAddress);
        QCOMPARE(fetchesOf(kAddress), 1);

        QVariantMap record = root.settingsMap();
        // The record is saved just as it was read. The count stays at 1 because the address in it
        // has not changed.
        root.saveSettings(record);
        QCOMPARE(fetchesOf(kAddress), 1);
        record["calendarIcsUrl"] = home2;
        root.saveSettings(record);
        QCOMPARE(root.calendar()->address(), home2);
        // The webcal address reaches the host as it was typed; this count would stay at 0 if the
        // watcher rewrote the scheme first.
        QCOMPARE(fetchesOf(home2), 1);
        record["calendarIcsUrl"] = QString();
        root.saveSettings(record);
        QCOMPARE(root.calendar()->address(), QString());
        // Two whole fetch intervals pass without an address. The sum stays at 2, one fetch for
        // each address, so clearing it has also stopped the repeated fetching.
        scheduler.advance(CalendarWatcher::fetchIntervalMs * 2);
        QCOMPARE(fetchesOf(kAddress) + fetchesOf(home2), 2);
    }
};

// The environment is prepared before the application object exists, because Qt picks its platform
// plugin while that object is constructed.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Clock times read the same on every machine: a US locale, in UTC.
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("TZ", "UTC");
    // An empty folder takes the place of the user's data folder, so the tests neither read nor
    // change real settings. It is declared before the application and therefore outlives it.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    QGuiApplication app(argc, argv);
    CalendarMenuTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_calendarmenu.moc"
