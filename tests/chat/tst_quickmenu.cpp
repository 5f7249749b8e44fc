/*
 * Loads the real menu from QML into an offscreen window and works it with mouse and key events,
 * while a fake host and a virtual clock stand in for replies and time. MenuFixture holds the
 * parts: input properties set on the root item flow into the menu by bindings, and the menu's send
 * signals flow through the chat session to the host, where sentTexts reads them back. A test first
 * checks ready(), then opens the menu so its spring comes to rest, and clicks after that. Replies
 * arrive when the test calls answerLast.
 */
#include "ChatSession.h"
#include "DrawnShape.h"
#include "FakeHost.h"
#include "FrameSource.h"
#include "VirtualScheduler.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <memory>

// The QML modules are linked in statically. Without these two lines the linker may drop their
// plugins, and the imports in the QML below would fail.
Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Burrowkin_ChatPlugin)

using namespace bk;

namespace {

// The menu as the overlay holds it: filling an overlay-sized item, fed from a real chat session,
// its two send signals going to that session. The item around it counts the Escape presses that
// reach it, as the overlay's own key handling would see them.
const QByteArray overlayQml = R"(
import QtQuick
import Burrowkin.Shell
import Burrowkin.Chat
Item {
    id: overlay
    required property ChatSession session
    required property FrameSource frames
    property bool menuOpen: false
    property real anchorX: 400
    property real anchorY: 600
    property bool keyboardEnabled: false
    property bool fireActive: false
    property int escapes: 0
    Keys.onEscapePressed: escapes++
    QuickMenu {
        objectName: "menu"
        anchors.fill: parent
        frameSource: overlay.frames
        open: overlay.menuOpen
        anchorX: overlay.anchorX
        anchorY: overlay.anchorY
        lastResponse: overlay.session.lastResponseParagraph
        isLoading: overlay.session.isLoading
        keyboardEnabled: overlay.keyboardEnabled
        fireActive: overlay.fireActive
        onSendRequested: text => overlay.session.send(text)
        onPromptSelected: text => overlay.session.send(text)
    }
}
)";

// Long enough for the open/close spring to come to rest.
constexpr double settleMs = 2000;

// One menu in one window, with its own session, host and clock, so tests share no state. If the
// QML fails to load, the constructor logs the errors and returns early with the item pointers
// null. Call ready() before anything else, as the other helpers use root unchecked.
struct MenuFixture {
    explicit MenuFixture(QSize overlay = QSize(800, 900))
    {
        // The modules live in the program's resources, and the engine has to search there to
        // resolve the two Burrowkin imports.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(overlayQml, QUrl(QStringLiteral("qrc:/quickmenu-test.qml")));
        // Data given with a resource URL is compiled at once, so a component that isn't ready here
        // has failed and isn't just still loading.
        if (!component.isReady()) {
            qWarning() << component.errors();
            return;
        }
        // session and frames are required properties, so they must be supplied while the object is
        // created; setting them afterwards would be too late and creation would fail.
        root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("session"), QVariant::fromValue(&session)},
             {QStringLiteral("frames"), QVariant::fromValue(&frames)}})));
        if (!root) {
            qWarning() << component.errors();
            return;
        }
        window.resize(overlay);
        root->setSize(overlay);
        // Gives the item its place in the window's scene but not a new owner: the unique_ptr still
        // deletes it.
        root->setParentItem(window.contentItem());
        menu = root->findChild<QQuickItem *>(QStringLiteral("menu"));
        box = item("menuBox");
        card = item("menuCard");
        window.show();
    }

    // The pointers are checked first, so a failed load ends at once instead of waiting for the
    // window. Clicks, keys and grabs need a window that is really exposed.
    bool ready() { return menu && box && card && QTest::qWaitForWindowExposed(&window); }

    // The name must be a property declared on the overlay item. A misspelt one would create a
    // dynamic property and change nothing in the menu.
    void set(const char *name, const QVariant &value) { root->setProperty(name, value); }
    void open()
    {
        set("menuOpen", true);
        // Plays the opening to its end in virtual time, so no real seconds pass. Clicks made
        // before that would meet a box still changing its scale.
        scheduler.advance(settleMs);
        layOut();
    }
    void close()
    {
        set("menuOpen", false);
        scheduler.advance(settleMs);
    }

    // The first match, or null when there is none. Hidden items are found too, which lets tests
    // check that something is not visible.
    QQuickItem *item(const QString &name) const { return items(name).value(0); }
    // Items by object name, in the order they are laid out. Items a Repeater makes are children of
    // the repeater's parent in the item tree only, so the search goes through the item tree.
    QList<QQuickItem *> items(const QString &name) const
    {
        QList<QQuickItem *> found;
        QList<QQuickItem *> pending{root.get()};
        // Breadth first: items are taken from the front and their children added at the back, so
        // siblings come out in their stacking order and nearer levels before deeper ones.
        while (!pending.isEmpty()) {
            QQuickItem *next = pending.takeFirst();
            if (next->objectName() == name)
                found << next;
            pending << next->childItems();
        }
        return found;
    }
    // The shown one of several items of that name whose `property` reads `value` (a tab, a
    // prompt button).
    QQuickItem *itemWith(const QString &name, const char *property, const QString &value) const
    {
        for (QQuickItem *candidate : items(name)) {
            // isVisible also takes the ancestors into account, so a button of the same name on a
            // hidden page is passed over. With no match the result is null, which click reports as
            // a failure.
            if (candidate->isVisible() && candidate->property(property).toString() == value)
                return candidate;
        }
        return nullptr;
    }
    // Qt Quick lays out on the next frame; grabbing the window draws that frame at once, so the
    // geometry read and clicked below is the one the user would see.
    void layOut() { window.grabWindow(); }
    QString page() const { return menu->property("page").toString(); }
    QString selectedTab() const
    {
        // Gives an empty string when no tab is selected, so a comparison with a tab name fails
        // plainly.
        for (QQuickItem *tab : items(QStringLiteral("categoryTab"))) {
            if (tab->property("selected").toBool())
                return tab->property("name").toString();
        }
        return {};
    }

    // Clicks the middle of the part of `target` that its clipping ancestors leave visible (a tab
    // scrolled half out of its row is clicked where it shows).
    void click(QQuickItem *target)
    {
        // A failed check marks the test as failed but returns from this helper only, so the
        // calling test runs on to its next line.
        QVERIFY(target);
        layOut();
        QRectF shown = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        // Cuts the rectangle down by each clipping ancestor. A tab from x 240 to 300 in a row
        // clipped at 260 leaves 240 to 260 and is clicked at 250, whereas its own middle, 270,
        // would miss it.
        for (QQuickItem *up = target->parentItem(); up; up = up->parentItem()) {
            if (up->clip())
                shown &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
        }
        // Fails when the target is scrolled wholly out of sight, instead of clicking whatever lies
        // at that spot.
        QVERIFY(!shown.isEmpty());
        QTest::mouseClick(&window, Qt::LeftButton, {}, shown.center().toPoint());
    }
    void click(const QString &name) { click(item(name)); }
    // The back arrow of the page shown, at the left end of its header.
    void clickBack()
    {
        QQuickItem *header = nullptr;
        for (QQuickItem *candidate : items(QStringLiteral("pageHeader"))) {
            // Several pages have a header of this name, so the visible one decides which arrow is
            // clicked.
            if (candidate->isVisible())
                header = candidate;
        }
        QVERIFY(header);
        layOut();
        // The point is measured from the header's top left corner, so it must be moved along if
        // the arrow's place or size changes.
        QTest::mouseClick(&window, Qt::LeftButton, {}, header->mapToScene(QPointF(9, 7)).toPoint());
    }
    void type(const QString &text)
    {
        // The click gives the field the keyboard focus; the keys go to the window, which passes
        // them to the focused item. The text must be Latin-1, since other characters turn into
        // zero.
        click(QStringLiteral("messageField"));
        for (const QChar c : text)
            QTest::keyClick(&window, c.toLatin1());
    }
    QString fieldText() const { return item(QStringLiteral("messageField"))->property("text").toString(); }

    // The order of these members matters. The session is built from the host, clock and settings
    // above it, and destruction runs backwards: root goes first, while the window, engine, frames
    // and session that its bindings use still exist. The plain pointers below own nothing.
    VirtualScheduler scheduler;
    FakeHost host{&scheduler};
    Settings settings;
    ChatSession session{host, scheduler, [this] { return settings; }};
    FrameSource frames{scheduler};
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    QQuickItem *menu = nullptr;
    QQuickItem *box = nullptr;
    QQuickItem *card = nullptr;
};

// The user's messages the host was asked to answer, in order.
QStringList sentTexts(const FakeHost &host)
{
    QStringList texts;
    for (const auto &call : host.calls) {
        const auto &messages = call.args["messages"];
        // A request carries the system prompt and the earlier conversation first, so the newest
        // user text is its last message.
        texts << QString::fromStdString(messages.back()["content"].get<std::string>());
    }
    return texts;
}

} // namespace

// The quick menu driven as a user drives it, offscreen, on the virtual clock: where it stands over
// the pet, what its buttons, field and prompts send, and what it remembers across closing.
class TstQuickMenu : public QObject {
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void followsThePetWhileOpen();
    void springsOpenAndClosed();
    void buttonsLeadWhereTheySay_data();
    void buttonsLeadWhereTheySay();
    void activeLook_data();
    void activeLook();
    void choosingAPromptSendsItsTextAndStays();
    void closingForgetsPageAndCategoryOnlyOnceGone_data();
    void closingForgetsPageAndCategoryOnlyOnceGone();
    void sendBox_data();
    void sendBox();
    void responseAreaShowsOnlyWithAnAnswer();
    void pendingReplyLocksSendingAndPrompts();
    void escapeInTheFieldIsLeftToTheOverlay();
    void cutFollowsCardAndTail_data();
    void cutFollowsCardAndTail();
};

// The expected left edge is anchorX − 120, kept between 10 and the overlay width − 270: 400 gives
// 280, 30 gives −90 and so 10, and 790 gives 670 and so 800 − 270 = 530. The bottom is anchorY −
// 10, at most the overlay height − 10: 500 gives 490, while 950 gives 940 and so 890.
void TstQuickMenu::placement_data()
{
    QTest::addColumn<QSize>("overlay");
    QTest::addColumn<QPointF>("anchor");
    QTest::addColumn<qreal>("left");
    QTest::addColumn<qreal>("bottom");

    QTest::addRow("centred over the pet") << QSize(800, 900) << QPointF(400, 500) << 280.0 << 490.0;
    QTest::addRow("pet at the left edge") << QSize(800, 900) << QPointF(30, 500) << 10.0 << 490.0;
    QTest::addRow("pet at the right edge") << QSize(800, 900) << QPointF(790, 500) << 530.0 << 490.0;
    QTest::addRow("pet on the floor") << QSize(800, 900) << QPointF(400, 800) << 280.0 << 790.0;
    QTest::addRow("pet below the bottom keeps 10 clear")
        << QSize(800, 900) << QPointF(400, 950) << 280.0 << 890.0;
    // There is no limit at the top: the bottom stays 10 above the anchor, at 30, and the rest of
    // the box leaves the overlay.
    QTest::addRow("pet near the top pushes it off the overlay")
        << QSize(800, 900) << QPointF(400, 40) << 280.0 << 30.0;
    // The limits cross here: the anchor gives 130 − 120 = 10, which the left limit allows, but the
    // right limit is 260 − 270 = −10 and is applied last.
    QTest::addRow("narrow overlay: the right limit wins")
        << QSize(260, 900) << QPointF(130, 500) << -10.0 << 490.0;
}

void TstQuickMenu::placement()
{
    QFETCH(QSize, overlay);
    QFETCH(QPointF, anchor);
    QFETCH(qreal, left);
    QFETCH(qreal, bottom);

    MenuFixture f(overlay);
    QVERIFY(f.ready());
    f.set("anchorX", anchor.x());
    f.set("anchorY", anchor.y());
    f.open();
    // Mapped to the scene, so a scale other than 1 would show up in the numbers; open() has let
    // the spring settle first.
    const QRectF placed = f.box->mapRectToScene(QRectF(0, 0, f.box->width(), f.box->height()));
    QCOMPARE(placed.left(), left);
    QCOMPARE(placed.bottom(), bottom);
    QCOMPARE(placed.width(), 250.0);
    // The box is the card and the 4-point tail row below it.
    QCOMPARE(placed.height(), f.card->height() + 4);
    // A card taller than the room above its bottom edge must stick out at the top, not be pushed
    // down over the pet.
    if (bottom < f.card->height())
        QVERIFY(placed.top() < 0);
}

void TstQuickMenu::followsThePetWhileOpen()
{
    MenuFixture f;
    QVERIFY(f.ready());
    f.open();
    // The clock isn't moved after these changes, so the box has to follow at once and not glide:
    // 500 − 120 = 380 and 700 − 10 = 690.
    f.set("anchorX", 500.0);
    f.set("anchorY", 700.0);
    QCOMPARE(f.box->x(), 380.0);
    QCOMPARE(f.box->y() + f.box->height(), 690.0);
}

void TstQuickMenu::springsOpenAndClosed()
{
    MenuFixture f;
    QVERIFY(f.ready());
    QVERIFY(!f.menu->isVisible());

    f.set("menuOpen", true);
    // Shown as soon as it is opened, before a frame has run, or the first frames of the spring
    // would be lost.
    QVERIFY(f.menu->isVisible());
    f.scheduler.advanceFrames(1);
    // One frame in, the box must still be small and faint, which rules out a menu that jumps to
    // its full size. The scale is printed if this fails.
    QVERIFY2(f.box->scale() < 0.85 && f.box->opacity() < 0.25, qPrintable(QString::number(f.box->scale())));
    qreal highest = 0;
    // Watches frame by frame, because the overshoot is over by the time the spring rests and the
    // end value wouldn't show it.
    for (int frame = 0; frame < 120; ++frame) {
        f.scheduler.advanceFrames(1);
        highest = std::max(highest, f.box->scale());
    }
    // An underdamped spring: it grows past full size before it settles on it.
    QVERIFY2(highest > 1.01, qPrintable(QString::number(highest)));
    QCOMPARE(f.box->scale(), 1.0);
    QCOMPARE(f.box->opacity(), 1.0);

    f.set("menuOpen", false);
    f.scheduler.advanceFrames(3);
    // Closing keeps the menu visible while it shrinks; hiding it right away would cut the exit
    // off.
    QVERIFY(f.menu->isVisible());
    QVERIFY(f.box->scale() < 1.0);
    f.scheduler.advance(settleMs);
    QVERIFY(!f.menu->isVisible());
}

// Buttons that only ask the overlay for something keep the current page and name one signal. Those
// that change the page name no signal. Clicks run from left to right, starting on the main page.
void TstQuickMenu::buttonsLeadWhereTheySay_data()
{
    QTest::addColumn<QStringList>("clicks"); // object names; "back" is the shown page's back arrow
    QTest::addColumn<QString>("page");
    QTest::addColumn<QByteArray>("signal"); // the one menu signal expected, or none

    QTest::addRow("✨ opens the prompts") << QStringList{"promptsButton"} << "prompts" << QByteArray();
    QTest::addRow("↗ asks for the chat panel")
        << QStringList{"expandButton"} << "main" << QByteArray(SIGNAL(expandChatRequested()));
    QTest::addRow("🧩 opens the apps") << QStringList{"appsButton"} << "apps" << QByteArray();
    QTest::addRow("⚙️ asks for the settings")
        << QStringList{"settingsButton"} << "main" << QByteArray(SIGNAL(settingsRequested()));
    QTest::addRow("⌨️ asks for keyboard mode")
        << QStringList{"keyboardButton"} << "main" << QByteArray(SIGNAL(keyboardRequested()));
    QTest::addRow("Fire! asks for a fire")
        << QStringList{"appsButton", "fireTile"} << "apps" << QByteArray(SIGNAL(fireRequested()));
    QTest::addRow("Pomodoro tile") << QStringList{"appsButton", "pomodoroTile"} << "pomodoro" << QByteArray();
    QTest::addRow("Calendar tile") << QStringList{"appsButton", "calendarTile"} << "calendar" << QByteArray();
    QTest::addRow("back from the pomodoro goes to the apps")
        << QStringList{"appsButton", "pomodoroTile", "back"} << "apps" << QByteArray();
    QTest::addRow("back from the calendar goes to the apps")
        << QStringList{"appsButton", "calendarTile", "back"} << "apps" << QByteArray();
    QTest::addRow("back from the apps") << QStringList{"appsButton", "back"} << "main" << QByteArray();
    QTest::addRow("back from the prompts") << QStringList{"promptsButton", "back"} << "main" << QByteArray();
}

void TstQuickMenu::buttonsLeadWhereTheySay()
{
    QFETCH(QStringList, clicks);
    QFETCH(QString, page);
    QFETCH(QByteArray, signal);

    MenuFixture f;
    QVERIFY(f.ready());
    f.open();
    // The menu is a QML type without a C++ class to point into, so its signals are named as
    // strings. The last two appear in no row and are watched to show that these buttons send
    // nothing.
    const QList<QByteArray> signalNames{SIGNAL(settingsRequested()),    SIGNAL(keyboardRequested()),
                                        SIGNAL(expandChatRequested()),  SIGNAL(fireRequested()),
                                        SIGNAL(sendRequested(QString)), SIGNAL(promptSelected(QString))};
    // A QSignalSpy can't be copied or moved, so the vector holds pointers to them.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const QByteArray &name : signalNames)
        spies.push_back(std::make_unique<QSignalSpy>(f.menu, name.constData()));

    for (const QString &name : clicks) {
        if (name == QLatin1String("back"))
            f.clickBack();
        else
            f.click(name);
    }
    QCOMPARE(f.page(), page);
    // The expected signal must come exactly once and the others not at all. An empty expected name
    // matches none of them, so all six counts must then be 0.
    for (int i = 0; i < signalNames.size(); ++i)
        QCOMPARE(spies[std::size_t(i)]->count(), signalNames[i] == signal ? 1 : 0);
    // The menu never closes itself: the overlay decides.
    f.scheduler.advance(settleMs);
    QVERIFY(f.menu->isVisible());
}

void TstQuickMenu::activeLook_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("page"); // the page that shows it: "main" or "apps"
    QTest::addColumn<QColor>("activeBackground");

    // Alpha is given from 0 to 255 here: 0.1 × 255 = 25.5 rounds to 26, and 0.06 × 255 = 15.3
    // rounds to 15. Buttons and tiles thus differ in strength but not in hue.
    const QColor toolbarActive(99, 102, 241, qRound(0.1 * 255));
    const QColor tileActive(99, 102, 241, qRound(0.06 * 255));
    QTest::addRow("⌨️ with keyboard mode off")
        << QByteArray("keyboardEnabled") << false << "keyboardButton"
        << "main" << toolbarActive;
    QTest::addRow("⌨️ with keyboard mode on") << QByteArray("keyboardEnabled") << true << "keyboardButton"
                                                  << "main" << toolbarActive;
    QTest::addRow("Fire! with no fire") << QByteArray("fireActive") << false << "fireTile"
                                        << "apps" << tileActive;
    QTest::addRow("Fire! while a fire burns") << QByteArray("fireActive") << true << "fireTile"
                                              << "apps" << tileActive;
}

void TstQuickMenu::activeLook()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, on);
    QFETCH(QString, button);
    QFETCH(QString, page);
    QFETCH(QColor, activeBackground);

    MenuFixture f;
    QVERIFY(f.ready());
    f.set(input.constData(), on);
    f.open();
    // The fire tile has to be brought up first, while the keyboard button is already on the main
    // page.
    if (page == QLatin1String("apps"))
        f.click(QStringLiteral("appsButton"));
    const auto background = [&](const QString &name) {
        return f.item(name)->property("backgroundColor").value<QColor>();
    };
    // Checks both ways: with the input on, the colours must match, and with it off they must
    // differ. Comparing rgba() values leaves out precision finer than 8 bits per channel.
    QCOMPARE(background(button).rgba() == activeBackground.rgba(), on);
    // Nothing else on the main row or among the tiles ever shows active.
    for (const char *name :
         {"promptsButton", "expandButton", "appsButton", "settingsButton", "pomodoroTile", "calendarTile"})
        QVERIFY(background(QString::fromLatin1(name)).rgba() != activeBackground.rgba());
}

void TstQuickMenu::choosingAPromptSendsItsTextAndStays()
{
    MenuFixture f;
    QVERIFY(f.ready());
    f.open();
    QSignalSpy chosen(f.menu, SIGNAL(promptSelected(QString)));
    f.click(QStringLiteral("promptsButton"));
    // The tabs and prompts are looked up after the page has opened, because itemWith passes over
    // hidden items.
    f.click(f.itemWith(QStringLiteral("categoryTab"), "name", QStringLiteral("Creative")));
    f.click(f.itemWith(QStringLiteral("promptButton"), "label", QStringLiteral("Haiku")));

    QCOMPARE(chosen.count(), 1);
    // What is sent is the prompt's full text, not the "Haiku" written on the button.
    QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("Write me a haiku about coding."));
    QCOMPARE(sentTexts(f.host), QStringList{QStringLiteral("Write me a haiku about coding.")});
    QCOMPARE(f.page(), QStringLiteral("prompts"));
    QCOMPARE(f.selectedTab(), QStringLiteral("Creative"));
    // The host hasn't answered yet, so the waiting text has to show on the prompts page as well.
    QVERIFY(f.item(QStringLiteral("thinkingText"))->isVisible());
}

void TstQuickMenu::closingForgetsPageAndCategoryOnlyOnceGone_data()
{
    QTest::addColumn<double>("closedFor"); // ms between closing and opening again
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("tab"); // selected on the prompts page after reopening

    // After a full exit the menu starts again on the main page with the first category; after 100
    // ms it is still on its way out and keeps both.
    QTest::addRow("reopened after the exit") << settleMs << "main"
                                             << "Fun";
    QTest::addRow("reopened during the exit") << 100.0 << "prompts"
                                              << "Learning";
}

void TstQuickMenu::closingForgetsPageAndCategoryOnlyOnceGone()
{
    QFETCH(double, closedFor);
    QFETCH(QString, page);
    QFETCH(QString, tab);

    MenuFixture f;
    QVERIFY(f.ready());
    f.open();
    // Typed first, while the main page with the field is up; the last check looks for this text
    // again.
    f.type(QStringLiteral("half a thought"));
    f.click(QStringLiteral("promptsButton"));
    f.click(f.itemWith(QStringLiteral("categoryTab"), "name", QStringLiteral("Learning")));
    QCOMPARE(f.selectedTab(), QStringLiteral("Learning"));

    f.set("menuOpen", false);
    f.scheduler.advance(closedFor);
    // Still on screen while its exit plays, gone once it has.
    QCOMPARE(f.menu->isVisible(), closedFor < settleMs);
    f.open();

    QCOMPARE(f.page(), page);
    // After a reset the tabs are hidden again, so the prompts page is opened to see which category
    // it starts with.
    if (page == QLatin1String("main"))
        f.click(QStringLiteral("promptsButton"));
    QCOMPARE(f.selectedTab(), tab);
    // Closing never drops what was typed.
    QCOMPARE(f.fieldText(), QStringLiteral("half a thought"));
}

void TstQuickMenu::sendBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byButton"); // else Enter in the field
    QTest::addColumn<QString>("sent");  // empty: nothing goes out and the field keeps its text

    QTest::addRow("Enter sends it trimmed") << "  what is up?  " << false << "what is up?";
    QTest::addRow("↑ sends it trimmed") << " hello " << true << "hello";
    QTest::addRow("Enter on blanks does nothing") << "   " << false << "";
    QTest::addRow("↑ on blanks does nothing") << "   " << true << "";
}

void TstQuickMenu::sendBox()
{
    QFETCH(QString, typed);
    QFETCH(bool, byButton);
    QFETCH(QString, sent);

    MenuFixture f;
    QVERIFY(f.ready());
    f.open();
    QQuickItem *field = f.item(QStringLiteral("messageField"));
    QQuickItem *button = f.item(QStringLiteral("sendButton"));
    // Opening the menu leaves the keyboard where it was.
    QVERIFY(!field->hasActiveFocus());
    QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("Ask me anything..."));

    QSignalSpy sends(f.menu, SIGNAL(sendRequested(QString)));
    f.type(typed);
    // Gives the button's opacity time to reach its end value before it is read.
    f.scheduler.advance(200);
    // Blanks count as nothing to send: the button stays disabled and faded although the field
    // isn't empty.
    QCOMPARE(button->isEnabled(), !sent.isEmpty());
    QCOMPARE(button->opacity(), sent.isEmpty() ? 0.4 : 1.0);

    if (byButton)
        f.click(button);
    else
        QTest::keyClick(&f.window, Qt::Key_Return);

    QCOMPARE(sends.count(), sent.isEmpty() ? 0 : 1);
    // Checks the whole way, from the field through the menu's signal and the session to the host,
    // where the text must arrive trimmed.
    QCOMPARE(sentTexts(f.host), sent.isEmpty() ? QStringList() : QStringList{sent});
    // A sent text empties the field. Blanks stay exactly as typed, not trimmed.
    QCOMPARE(f.fieldText(), sent.isEmpty() ? typed : QString());
}

void TstQuickMenu::responseAreaShowsOnlyWithAnAnswer()
{
    MenuFixture f;
    QVERIFY(f.ready());
    f.open();
    QQuickItem *area = f.item(QStringLiteral("responseArea"));
    QQuickItem *answer = f.item(QStringLiteral("responseText"));
    // Kept to show at the end that the card shrinks back to this height once the answer is gone.
    const qreal closedHeight = f.card->height();
    QVERIFY(!area->isVisible());

    f.type(QStringLiteral("hi"));
    // The keypad's Enter here and Return further down both have to send.
    QTest::keyClick(&f.window, Qt::Key_Enter);
    QVERIFY(area->isVisible());
    QVERIFY(f.item(QStringLiteral("thinkingText"))->isVisible());
    QVERIFY(!answer->isVisible());

    QVERIFY(f.host.answerLast(HostResult::success("Hello!\n\n  How   are you?")));
    QVERIFY(!f.item(QStringLiteral("thinkingText"))->isVisible());
    QVERIFY(answer->isVisible());
    // Each run of white space becomes one space: the two breaks with their indent, and the three
    // spaces before "are".
    QCOMPARE(answer->property("text").toString(), QStringLiteral("Hello! How are you?"));
    // Plain text keeps a reply that contains markup from being rendered as such.
    QCOMPARE(answer->property("textFormat").toInt(), int(Qt::PlainText));
    f.layOut();
    QVERIFY(f.card->height() > closedHeight);

    // A long answer scrolls inside at most 100 points.
    QVERIFY(f.host.calls.size() == 1);
    f.type(QStringLiteral("more"));
    QTest::keyClick(&f.window, Qt::Key_Return);
    // One word of 2000 letters has no space to break at, so it grows past 100 points only if the
    // text also wraps inside words.
    QVERIFY(f.host.answerLast(HostResult::success(QString(2000, QLatin1Char('a')).toStdString())));
    f.layOut();
    QCOMPARE(area->height(), 100.0);
    QVERIFY(area->property("contentHeight").toReal() > 100);

    // Clearing takes the last response away, and with it the reason to show the area.
    f.session.clear();
    QVERIFY(!area->isVisible());
    f.layOut();
    QCOMPARE(f.card->height(), closedHeight);
}

void TstQuickMenu::pendingReplyLocksSendingAndPrompts()
{
    MenuFixture f;
    QVERIFY(f.ready());
    f.open();
    QQuickItem *field = f.item(QStringLiteral("messageField"));
    QQuickItem *button = f.item(QStringLiteral("sendButton"));
    f.type(QStringLiteral("first"));
    QTest::keyClick(&f.window, Qt::Key_Return);
    QVERIFY(f.session.isLoading());

    // The click lands on a disabled field, so it gets no focus and the keys are lost. The field
    // stays as empty as the first send left it.
    f.type(QStringLiteral("second"));
    f.scheduler.advance(200);
    QVERIFY(!field->isEnabled());
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->opacity(), 0.4);
    QCOMPARE(f.fieldText(), QString());

    QSignalSpy chosen(f.menu, SIGNAL(promptSelected(QString)));
    // The prompts page can still be opened while a reply is pending; it is choosing a prompt that
    // is locked.
    f.click(QStringLiteral("promptsButton"));
    f.click(f.itemWith(QStringLiteral("promptButton"), "label", QStringLiteral("Tell me a joke")));
    QCOMPARE(chosen.count(), 0);
    QCOMPARE(sentTexts(f.host), QStringList{QStringLiteral("first")});

    QVERIFY(f.host.answerLast(HostResult::success("done")));
    // The lock must lift with the reply itself, without the clock moving on.
    QVERIFY(field->isEnabled());
    f.click(f.itemWith(QStringLiteral("promptButton"), "label", QStringLiteral("Tell me a joke")));
    // The extra parentheses keep the comma in the braces from being read as a separator between
    // macro arguments.
    QCOMPARE(sentTexts(f.host),
             (QStringList{QStringLiteral("first"), QStringLiteral("Tell me a funny joke!")}));
}

void TstQuickMenu::escapeInTheFieldIsLeftToTheOverlay()
{
    MenuFixture f;
    QVERIFY(f.ready());
    f.open();
    f.type(QStringLiteral("draft"));
    QVERIFY(f.item(QStringLiteral("messageField"))->hasActiveFocus());
    QTest::keyClick(&f.window, Qt::Key_Escape);
    // An accepted key would stop at the field. The count of 1 shows that Escape travelled up
    // through the item's parents to the overlay.
    QCOMPARE(f.root->property("escapes").toInt(), 1);
    QCOMPARE(f.fieldText(), QStringLiteral("draft"));
}

void TstQuickMenu::cutFollowsCardAndTail_data()
{
    QTest::addColumn<QPointF>("fromCardBottomCentre"); // a point, relative to the card's bottom centre
    QTest::addColumn<bool>("inside");

    // With a card 250 wide, −125 is its first pixel column and 124 its last, since 125 already
    // lies outside. Both bottom corners are rounded off, so those points are outside although the
    // card's rectangle holds them.
    QTest::addRow("card body") << QPointF(0, -20) << true;
    QTest::addRow("card's bottom left corner") << QPointF(-125, -1) << false;
    QTest::addRow("card's bottom right corner") << QPointF(124, -1) << false;
    QTest::addRow("tail just below the card") << QPointF(0, 1) << true;
    QTest::addRow("tail tip") << QPointF(0, 4) << true;
    QTest::addRow("beside the tail") << QPointF(-8, 2) << false;
    QTest::addRow("below the tail") << QPointF(0, 8) << false;
}

// Without a compositor the overlay is cut to the outlines the menu declares: its card with round
// corners and the tail's triangle, nothing of the box around them.
void TstQuickMenu::cutFollowsCardAndTail()
{
    QFETCH(QPointF, fromCardBottomCentre);
    QFETCH(bool, inside);

    MenuFixture f;
    QVERIFY(f.ready());
    // The outlines are mapped with the box's current transform, so the spring must be at rest or
    // they would come out smaller and shifted.
    f.open();
    QVERIFY(f.box->property("interactive").toBool());
    QVERIFY(f.box->property("shapeByContent").toBool());
    QRegion cut;
    // Joins the regions of the drawn shapes inside the box, each mapped from its own coordinates
    // to the scene. Children that aren't a DrawnShape add nothing, however large they are.
    for (QQuickItem *child : f.box->findChildren<QQuickItem *>()) {
        if (const auto *shape = dynamic_cast<const DrawnShape *>(child))
            cut += child->itemTransform(nullptr, nullptr).map(shape->drawnRegion());
    }
    // Half of 250 is 125. With the default anchor of 400, 600 the card's bottom centre is at 405,
    // 586, so the "card body" row probes 405, 566.
    const QPointF bottomCentre = f.card->mapToScene(QPointF(125, f.card->height()));
    const QPoint probe = (bottomCentre + fromCardBottomCentre).toPoint();
    QCOMPARE(cut.contains(probe), inside);
}

int main(int argc, char **argv)
{
    // Offscreen with the software scene graph: the renderer the overlay uses on Linux.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to come before the first window is created, as the platform variable has to be set
    // before the application object; hence this main in place of a QtTest macro.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TstQuickMenu test;
    // qExec returns the number of failed tests, so the exit code is zero only when nothing failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quickmenu.moc"
