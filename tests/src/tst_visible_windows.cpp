// The X11 desktop backend against the session's real X server and window manager: the window list
// of get_visible_windows, the work-area insets with docks, and the overlay's shape while no
// compositing manager runs. Other applications' windows are played by a second X connection.
#include "HostCommands.h"
#include "OverlayWindow.h"
#include "TextShape.h"
#include "X11Probe.h"
#include "geometry/x11/OverlayShape.h"
#include "geometry/x11/X11FloatingPicture.h"
#include "geometry/x11/X11VisibleWindows.h"
#include "geometry/x11/X11WindowCache.h"
#include "geometry/x11/X11WindowListWatch.h"
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QRegion>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <functional>
#include <optional>

using nlohmann::json;

// Qt links the QML module statically here; the macro pulls its plugin into the program. Without it
// `import Burrowkin.Shell` in ShapedOverlay could not be resolved.
Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)

namespace {

// Milliseconds, and an upper bound only: the waits that take it return as soon as their condition
// holds, so a passing run does not spend it.
constexpr int Patience = 30000;

// What aLaterCallSeesWhatChanged does to a listed window, one value per data row. MakeOpaque is
// the odd one: its window starts off the list and must come onto it.
enum class Change {
    Move,
    Resize,
    Fullscreen,
    Minimise,
    Retype,
    MakeTransparent,
    MakeOpaque,
    Withdraw,
    Destroy
};

// A linear search over the values of a window property. An empty list simply gives false, so
// callers need no check of their own before asking.
bool contains(const std::vector<std::uint32_t> &list, std::uint32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// An overlay window of the app's kind whose content is `items` (QML, inside an Item that fills
// the window), cut by an OverlayShape made before it is shown, as the app does.
struct ShapedOverlay {
    // When the QML does not load, the constructor stops early with `error` set and both `scene`
    // and `shape` null, so a test has to check `scene` before it touches `shape`.
    explicit ShapedOverlay(const char *items)
    {
        // Qt's CMake functions put QML modules under this resource path by default; the engine has
        // to know it before the component below is compiled.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(
            QByteArray("import QtQuick\nimport Burrowkin.Shell\nItem {\nanchors.fill: parent\n") + items +
                "\n}",
            QUrl());
        app_lib::WindowConfig config;
        config.label = "main";
        config.title = "burrowkin-shape-test";
        config.initialSize = QSize(1920, 1080);
        config.takesFocus = false;
        app_lib::configureOverlayWindow(window, config);
        // create() leaves ownership with the caller, hence the unique_ptr. The cast gives null
        // both when creation failed and when the root is not an item.
        scene.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!scene) {
            error = component.errorString();
            return;
        }
        // Sets the visual parent only: `scene` still owns the item. It also gives the root's
        // `anchors.fill: parent` something to fill, since the item was created without a parent.
        scene->setParentItem(window.contentItem());
        shape = std::make_unique<bk::OverlayShape>(window);
    }

    // The order of the fields matters on the way out, as they go in reverse: the shape before the
    // window it was made for, the items before the engine that runs their bindings.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> scene;
    std::unique_ptr<bk::OverlayShape> shape;
    QString error;
};

// Records where a window's mouse presses and moves land, in its own coordinates.
class PointerRecorder : public QObject {
public:
    // Filled by eventFilter in order of arrival, so last() is the newest point. Nothing clears the
    // lists; a test compares against all that came since the filter was installed.
    QList<QPointF> presses;
    QList<QPointF> moves;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // position() is relative to the window that receives the event, which is why the test maps
        // its screen points with mapFromGlobal before comparing.
        if (event->type() == QEvent::MouseButtonPress)
            presses.append(static_cast<QMouseEvent *>(event)->position());
        else if (event->type() == QEvent::MouseMove)
            moves.append(static_cast<QMouseEvent *>(event)->position());
        // False lets the event go on to the window, so recording changes nothing in how the
        // overlay handles it.
        return false;
    }
};

// Counts the exposures Qt delivers to a window.
class ExposureCounter : public QObject {
public:
    // Counts into the caller's variable, so a test starts a new count by setting its own int to
    // zero. That int has to outlive the filter.
    explicit ExposureCounter(int &count) : m_count(count) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Expose)
            ++m_count;
        return false;
    }

private:
    int &m_count;
};

// Notes when a client message of type `mark` reaches the application.
class MarkWatcher : public QAbstractNativeEventFilter {
public:
    // Installed for just as long as the object lives: the destructor takes the filter out again,
    // so a local watcher cannot be called after its `seen` is gone.
    MarkWatcher(xcb_atom_t mark, bool &seen) : m_mark(mark), m_seen(seen)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~MarkWatcher() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        // On the xcb platform Qt hands native filters the raw xcb event, so the cast holds only
        // there; initTestCase has skipped the tests on other platforms.
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The server sets the top bit of response_type on events made with xcb_send_event. A
        // client message is 33, so the mark arrives as 161; 161 & 0x7f is 33 again. Compared
        // unmasked it would never match.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE ||
            reinterpret_cast<const xcb_client_message_event_t *>(event)->type != m_mark)
            return false;
        m_seen = true;
        // True ends the event's handling here: the mark means nothing to Qt or to the window it
        // was addressed to.
        return true;
    }

private:
    xcb_atom_t m_mark;
    bool &m_seen;
};

} // namespace

// Lets a Change travel through a test's data column to QFETCH. It stands outside the unnamed
// namespace because the macro specialises a Qt template.
Q_DECLARE_METATYPE(Change)

class TestVisibleWindows : public QObject {
    Q_OBJECT

private slots:
    // Prepares what the tests share: the probe's connection, the window that plays the overlay,
    // and the HostCommands that answers for it. A QSKIP here skips every test of the class, which
    // is how a run without X ends.
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display (run inside scripts/test-session.sh)");
        QVERIFY(m_x.ok());
        // A window manager that follows EWMH sets this property on the root. The tests lean on
        // what such a manager keeps up to date, above all _NET_CLIENT_LIST_STACKING and
        // _NET_FRAME_EXTENTS.
        QVERIFY2(!m_x.items(m_x.root(), "_NET_SUPPORTING_WM_CHECK").empty(), "needs an EWMH window manager");
        // Stands in for the overlay: an ordinary window, so that only its number keeps it off the list.
        m_own.setTitle("burrowkin-visible-windows-own");
        m_own.setGeometry(1200, 150, 400, 300);
        m_own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_own, Patience));
        m_commands = std::make_unique<bk::HostCommands>(&m_own);
        // Exposure and the window manager's bookkeeping are separate events. The tests look for
        // this window's frame and its absence from the list, so it has to be fully managed before
        // the first one runs.
        QTRY_VERIFY_WITH_TIMEOUT(managed(xcb_window_t(m_own.winId())), Patience);
    }

    // Runs after each test, failed ones included, and destroys what createWindow and createFrame
    // noted. A test that destroys a window itself must take it out of m_created, or it would be
    // destroyed a second time here.
    void cleanup()
    {
        // Emptied before the wait below, so that a wait that fails does not hand the same windows
        // to the next cleanup.
        const QList<xcb_window_t> created = std::exchange(m_created, {});
        for (const xcb_window_t window : created)
            m_x.destroy(window);
        // Destroying a window does not update the manager's list at once. The next test compares
        // whole lists, so it may start only when none of these windows is named there any more.
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(created.begin(), created.end(),
                                              [&](xcb_window_t w) {
                                                  return contains(
                                                      m_x.items(m_x.root(), "_NET_CLIENT_LIST_STACKING"), w);
                                              }),
                                 Patience);
    }

    // Nine windows go up and three may be listed. The others each differ from an ordinary window
    // in one respect: size, the above state, zero opacity, utility type, dock type or being
    // minimised.
    void listsOrdinaryWindowsFrontToBack()
    {
        const xcb_window_t normal = createWindow({100, 100, 400, 300});
        const xcb_window_t small = createWindow({600, 100, 30, 30});
        // The state is set before the window is mapped, when the window manager reads it, so the
        // window is above the others from its first appearance.
        const xcb_window_t above = createWindow({700, 200, 300, 200}, [&](xcb_window_t w) {
            setAtoms(w, "_NET_WM_STATE", {"_NET_WM_STATE_ABOVE"});
        });
        const xcb_window_t invisible = createWindow(
            {150, 500, 300, 200}, [&](xcb_window_t w) { setCardinals(w, "_NET_WM_WINDOW_OPACITY", {0}); });
        // Opacity runs from 0 to 0xFFFFFFFF; a fiftieth of it is 85899345. Together with the
        // window before it this pins the boundary: barely visible is listed, wholly transparent is
        // not.
        const xcb_window_t faint = createWindow({1000, 600, 300, 200}, [&](xcb_window_t w) {
            setCardinals(w, "_NET_WM_WINDOW_OPACITY", {0xFFFFFFFFu / 50}); // 2 % opaque
        });
        const xcb_window_t utility = createWindow({1300, 600, 300, 200}, [&](xcb_window_t w) {
            setAtoms(w, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_UTILITY"});
        });
        const xcb_window_t dock = createDock(Qt::BottomEdge, 40);
        const xcb_window_t minimised = createWindow({500, 500, 300, 200});
        const xcb_window_t offLeft = createWindow({300, 400, 400, 300});
        for (const xcb_window_t window : m_created)
            QTRY_VERIFY_WITH_TIMEOUT(managed(window), Patience);

        // Minimising is a request to the window manager. Its HIDDEN state shows that the request
        // was carried out; until then the window could still be in the list.
        iconify(minimised);
        QTRY_VERIFY_WITH_TIMEOUT(
            contains(m_x.items(minimised, "_NET_WM_STATE"), m_x.atom("_NET_WM_STATE_HIDDEN")), Patience);
        // Signed, as the value goes out as 32 raw bits and the server reads the x position as a
        // signed number.
        const std::int32_t leftEdge = -200;
        xcb_configure_window(m_x.connection(), offLeft, XCB_CONFIG_WINDOW_X, &leftEdge);
        xcb_flush(m_x.connection());
        // The window manager intercepts a managed window's move and carries it out on the frame,
        // so the frame's position is what tells when it is done.
        QTRY_VERIFY_WITH_TIMEOUT(frameOf(offLeft).x() < 0, Patience);

        // Newest on top; each listed with its frame, title bar included, half-off windows unclipped.
        const QList<xcb_window_t> expected{offLeft, faint, normal};
        QTRY_COMPARE_WITH_TIMEOUT(visibleIds(), expected, Patience);
        // The whole answer is checked here, not just this test's windows: an entry's id names the
        // client window, while its rectangle is that of the frame around it.
        const json list = call("get_visible_windows").value;
        for (const json &rect : list) {
            const QRect frame = frameOf(rect["id"].get<xcb_window_t>());
            QCOMPARE(QRect(rect["x"].get<int>(), rect["y"].get<int>(), rect["width"].get<int>(),
                           rect["height"].get<int>()),
                     frame);
        }
        // The extents come as left, right, top, bottom. With 1, 1, 20 and 5, for example, a 400 by
        // 300 client has a frame of 402 by 325.
        const auto extents = m_x.items(normal, "_NET_FRAME_EXTENTS");
        QCOMPARE(extents.size(), std::size_t(4));
        QVERIFY(extents[2] > 0); // openbox draws a title bar
        QCOMPARE(frameOf(normal).size(), QSize(400 + extents[0] + extents[1], 300 + extents[2] + extents[3]));
        QVERIFY(frameOf(offLeft).x() < 0);

        Q_UNUSED(small);
        Q_UNUSED(above);
        Q_UNUSED(invisible);
        Q_UNUSED(utility);
        Q_UNUSED(dock);

        // Raising the lowest of the three moves it to the front and leaves the other two in their
        // order, so a list that kept its old order would show here.
        activate(normal);
        QTRY_COMPARE_WITH_TIMEOUT(visibleIds(), (QList<xcb_window_t>{normal, offLeft, faint}), Patience);

        // Without a connection of its own the list is read afresh on Qt's, to the same answer.
        xcb_connection_t *qt = bk::x11::qtConnection();
        bk::X11WindowCache untracked(qt, false, bk::x11::atoms(qt));
        const auto own = xcb_window_t(m_own.winId());
        // `own` is passed to the reading and to the filter alike. Comparing the JSON compares ids,
        // rectangles and order in one go, in the form the command's answer has.
        QCOMPARE(bk::toJson(bk::visibleWindowRects(untracked.descriptions(own), own)),
                 bk::toJson(std::get<std::vector<bk::WindowRect>>(bk::readVisibleWindows(m_own))));
    }

    // Both windows are first seen in the list, so that the later absence of one can only come from
    // its change of desktop.
    void windowsOnOtherDesktopsAreLeftOut()
    {
        const xcb_window_t here = createWindow({100, 100, 300, 200});
        const xcb_window_t elsewhere = createWindow({500, 100, 300, 200});
        QTRY_VERIFY_WITH_TIMEOUT(managed(here) && managed(elsewhere), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(visibleIds(), (QList<xcb_window_t>{elsewhere, here}), Patience);
        // Desktops count from zero, so 1 is the second one and the window manager has to offer it.
        // The 2 names a pager as the source of the request.
        clientMessage(elsewhere, "_NET_WM_DESKTOP", {1, 2});
        QTRY_COMPARE_WITH_TIMEOUT(visibleIds(), QList<xcb_window_t>{here}, Patience);
    }

    // Properties of the wrong type or format, and windows that no longer exist, must cost only
    // their own entry: the call still succeeds and lists the good window.
    void vanishedAndMalformedWindowsShortenTheList()
    {
        const xcb_window_t good = createWindow({100, 100, 300, 200});
        // Six bytes of text where a 32-bit cardinal belongs. The window is then left out, not
        // taken for an opaque one.
        const xcb_window_t badOpacity = createWindow({500, 100, 300, 200}, [&](xcb_window_t w) {
            setProperty(w, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_STRING, 8, "opaque", 6);
        });
        // The type is right but the one item is 16 bits wide, where atoms are 32.
        const xcb_window_t badType = createWindow({900, 100, 300, 200}, [&](xcb_window_t w) {
            setProperty(w, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, 16, "ab", 1);
        });
        const xcb_window_t gone = createWindow({100, 500, 300, 200});
        QTRY_VERIFY_WITH_TIMEOUT(managed(good) && managed(badOpacity) && managed(badType) && managed(gone),
                                 Patience);
        QTRY_COMPARE_WITH_TIMEOUT(visibleIds(), (QList<xcb_window_t>{gone, good}), Patience);

        // The window manager's list as it may stand in the moment between a window's end and the
        // manager's update: naming a destroyed window and one that never existed.
        const auto withGone = m_x.items(m_x.root(), "_NET_CLIENT_LIST_STACKING");
        m_x.destroy(gone);
        m_created.removeAll(gone);
        // The manager's own update has to be over before the test writes the list, or it would
        // replace the stale one written below.
        QTRY_VERIFY_WITH_TIMEOUT(!contains(m_x.items(m_x.root(), "_NET_CLIENT_LIST_STACKING"), gone),
                                 Patience);
        const auto saved = m_x.items(m_x.root(), "_NET_CLIENT_LIST_STACKING");
        // The list read before the destruction still names `gone`; the pushed id is the one that
        // never existed.
        std::vector<std::uint32_t> stale = withGone;
        stale.push_back(0x3fffff0);
        setProperty(m_x.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, 32, stale.data(),
                    std::uint32_t(stale.size()));
        // The command reads over another connection than the probe's, and X keeps no order between
        // two connections. The round trip makes sure the server has the new property before the
        // call asks for it.
        m_x.sync();
        const bk::HostResult result = call("get_visible_windows");
        // Put back before the checks: a failing QVERIFY returns from the function at once and
        // would leave the stale list to the tests that follow.
        setProperty(m_x.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, 32, saved.data(),
                    std::uint32_t(saved.size()));
        m_x.sync();
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(idsIn(result.value), QList<xcb_window_t>{good});
    }

    // Takes the stacking list away for the length of one call. The ids in the answer are then
    // those of frames, not of clients, so the windows are recognised by rectangle.
    void withoutAStackingListTheRootsChildrenCount()
    {
        // A window manager without EWMH: the mapped children of the root, front to back, are frames.
        const xcb_window_t back = createWindow({100, 100, 300, 200});
        const xcb_window_t front = createWindow({300, 300, 300, 200});
        QTRY_VERIFY_WITH_TIMEOUT(managed(back) && managed(front), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(visibleIds(), (QList<xcb_window_t>{front, back}), Patience);
        const auto saved = m_x.items(m_x.root(), "_NET_CLIENT_LIST_STACKING");
        // Both windows were listed normally just before, so what the next call says of them comes
        // from the root's children alone.
        xcb_delete_property(m_x.connection(), m_x.root(), m_x.atom("_NET_CLIENT_LIST_STACKING"));
        m_x.sync();
        const bk::HostResult result = call("get_visible_windows");
        setProperty(m_x.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, 32, saved.data(),
                    std::uint32_t(saved.size()));
        m_x.sync();
        QVERIFY2(result.ok, qPrintable(result.error));
        QList<QRect> rects;
        for (const json &rect : result.value) {
            rects.append(QRect(rect["x"].get<int>(), rect["y"].get<int>(), rect["width"].get<int>(),
                               rect["height"].get<int>()));
            // Without the client list the overlay's own frame is one of the root's children too,
            // and has to be kept out by its top-level id.
            QVERIFY(rect["id"].get<xcb_window_t>() != topLevelOf(xcb_window_t(m_own.winId())));
        }
        // indexOf gives -1 for a missing rectangle. Front being found at all and back coming after
        // it together prove that both are there, in this order.
        QVERIFY(rects.indexOf(frameOf(front)) >= 0);
        QVERIFY(rects.indexOf(frameOf(back)) > rects.indexOf(frameOf(front)));
        QVERIFY(!rects.contains(frameOf(xcb_window_t(m_own.winId()))));
    }

    // What one call read is kept for the next; each change must still reach the next answer.
    // Changes the test makes itself are in the very next call; those left to the window manager
    // are waited for.
    void aLaterCallSeesWhatChanged_data()
    {
        QTest::addColumn<Change>("change");
        // `listedAfter` is whether the window is in the answer once the change is through;
        // `immediate` is whether the very next call has to show it, without a retry.
        QTest::addColumn<bool>("listedAfter");
        QTest::addColumn<bool>("immediate");
        QTest::addRow("moved") << Change::Move << true << false;
        QTest::addRow("resized") << Change::Resize << true << false;
        QTest::addRow("made full-screen, frame gone") << Change::Fullscreen << true << false;
        QTest::addRow("minimised") << Change::Minimise << false << false;
        QTest::addRow("re-typed as a utility") << Change::Retype << false << true;
        QTest::addRow("made transparent") << Change::MakeTransparent << false << true;
        QTest::addRow("made opaque") << Change::MakeOpaque << true << true;
        QTest::addRow("withdrawn") << Change::Withdraw << false << true;
        QTest::addRow("destroyed") << Change::Destroy << false << true;
    }
    // Each row runs the same course: the window settles, a watch is armed, one change is made, the
    // watch must report it, and the next answer must show it. The first listing matters: it gives
    // the call something to have kept.
    void aLaterCallSeesWhatChanged()
    {
        QFETCH(Change, change);
        QFETCH(bool, listedAfter);
        QFETCH(bool, immediate);
        xcb_connection_t *c = m_x.connection();
        // The opacity is set before mapping, so this window is never seen opaque by a call made
        // before the change.
        const xcb_window_t window = createWindow({200, 150, 400, 300}, [&](xcb_window_t w) {
            if (change == Change::MakeOpaque)
                setCardinals(w, "_NET_WM_WINDOW_OPACITY", {0});
        });
        QTRY_VERIFY_WITH_TIMEOUT(managed(window), Patience);
        // Listed by the window manager is not yet shown: a window left off the list for being
        // transparent must be on the screen before it is made opaque.
        QTRY_VERIFY_WITH_TIMEOUT(viewable(window), Patience);
        const bool listedBefore = change != Change::MakeOpaque;
        QTRY_COMPARE_WITH_TIMEOUT(listedFrame(window),
                                  listedBefore ? std::optional(frameOf(window)) : std::nullopt, Patience);
        // Kept for the rows in which the window stays listed: their answer has to differ from this
        // one, which a call repeating its old answer would not.
        const QRect before = frameOf(window);
        // A poller resting on the watch hears of each of these changes.
        bk::X11WindowListWatch watch(m_own);
        // Armed before the change is made; a change that comes first would have nobody waiting for
        // it.
        QVERIFY(watch.available());
        bool noticed = false;
        watch.notifyNextChange([&] { noticed = true; });

        switch (change) {
        case Change::Move: {
            const std::uint32_t position[] = {700, 450};
            xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
            xcb_flush(c);
            // The window manager decides where the frame ends up, so the test waits for it to
            // leave its old place and takes the new one from X instead of expecting 700, 450.
            QTRY_VERIFY_WITH_TIMEOUT(frameOf(window).topLeft() != before.topLeft(), Patience);
            break;
        }
        case Change::Resize: {
            const std::uint32_t size[] = {640, 380};
            xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            xcb_flush(c);
            QTRY_VERIFY_WITH_TIMEOUT(frameOf(window).size() != before.size(), Patience);
            break;
        }
        case Change::Fullscreen:
            // EWMH's order: 1 adds the state, then the state itself, 0 for no second state, and 1
            // for a request from an ordinary application.
            clientMessage(window, "_NET_WM_STATE", {1, m_x.atom("_NET_WM_STATE_FULLSCREEN"), 0, 1});
            // The screen has to be 1920 by 1080 for this; createDock counts on the same size.
            QTRY_COMPARE_WITH_TIMEOUT(frameOf(window), QRect(0, 0, 1920, 1080), Patience);
            break;
        case Change::Minimise:
            iconify(window);
            break;
        case Change::Retype:
            setAtoms(window, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_UTILITY"});
            break;
        case Change::MakeTransparent:
            setCardinals(window, "_NET_WM_WINDOW_OPACITY", {0});
            break;
        case Change::MakeOpaque:
            setCardinals(window, "_NET_WM_WINDOW_OPACITY", {0xFFFFFFFFu});
            break;
        case Change::Withdraw:
            // Unmapping one's own window is not redirected to the window manager. It has taken
            // effect once the server has handled the request, which is why this row needs no wait.
            xcb_unmap_window(c, window);
            break;
        case Change::Destroy:
            m_x.destroy(window);
            m_created.removeAll(window);
            break;
        }
        // Sends what the branches above left in the buffer, such as the property changes, and
        // waits until the server has handled it. The immediate rows depend on this.
        m_x.sync();
        // The wait runs the event loop, through which the watch gets to call back.
        QTRY_VERIFY_WITH_TIMEOUT(noticed, Patience);
        // A function, so that the frame is measured anew at each retry. For a destroyed window it
        // is not measured at all, since `listedAfter` is false there.
        auto expected = [&] { return listedAfter ? std::optional(frameOf(window)) : std::nullopt; };
        if (immediate)
            QCOMPARE(listedFrame(window), expected());
        else
            QTRY_COMPARE_WITH_TIMEOUT(listedFrame(window), expected(), Patience);
        if (listedBefore && listedAfter)
            QVERIFY(*listedFrame(window) != before);
    }

    // A window inside frames that no window manager looks after: moving, swapping or hiding the
    // frame sends the window itself no event, and the next call must see it all the same.
    void aWindowFollowsTheFramesAroundIt()
    {
        xcb_connection_t *c = m_x.connection();
        const xcb_window_t first = createFrame({300, 200, 500, 400});
        const xcb_window_t second = createFrame({900, 500, 500, 400});
        // Not noted in m_created: X destroys a window's children with it, so the inner window goes
        // when cleanup destroys the frame it is in.
        const xcb_window_t inner = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, inner, first, 10, 30, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, inner);
        // Listed on top, as a window manager of its own would list it.
        const auto saved = m_x.items(m_x.root(), "_NET_CLIENT_LIST_STACKING");
        std::vector<std::uint32_t> withInner = saved;
        // The stacking list runs from bottom to top, so the end of it is the front.
        withInner.push_back(inner);
        setProperty(m_x.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, 32, withInner.data(),
                    std::uint32_t(withInner.size()));
        m_x.sync();
        // Restores the list on every way out, a failing QCOMPARE included, as this test has many
        // places to leave early.
        const auto restore = qScopeGuard([&] {
            setProperty(m_x.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, 32, saved.data(),
                        std::uint32_t(saved.size()));
            m_x.sync();
        });
        // The frames are override-redirect, so the window manager does not step in and the move is
        // complete after the sync. The checks can therefore compare at once.
        auto move = [&](xcb_window_t window, std::uint32_t x, std::uint32_t y) {
            const std::uint32_t position[] = {x, y};
            xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
            m_x.sync();
        };

        // The inner window sits at (10, 30) in a frame at (300, 200): 300 + 10 and 200 + 30 make
        // (310, 230). There is no border to add.
        QCOMPARE(listedFrame(inner), QRect(310, 230, 300, 200));
        move(first, 100, 50);
        QCOMPARE(listedFrame(inner), QRect(110, 80, 300, 200));
        // The new frame is at (900, 500) and the window at (20, 40) in it, which makes (920, 540).
        // From here on only moves of `second` may count.
        xcb_reparent_window(c, inner, second, 20, 40);
        m_x.sync();
        QCOMPARE(listedFrame(inner), QRect(920, 540, 300, 200));
        move(second, 700, 400);
        QCOMPARE(listedFrame(inner), QRect(720, 440, 300, 200));
        // `first` no longer holds the window. An answer that still followed the old parent would
        // change here.
        move(first, 0, 0);
        QCOMPARE(listedFrame(inner), QRect(720, 440, 300, 200));
        // The inner window stays mapped itself but cannot be seen while its parent is unmapped, so
        // it has to leave the list, and come back with the frame alone.
        xcb_unmap_window(c, second);
        m_x.sync();
        QCOMPARE(listedFrame(inner), std::nullopt);
        xcb_map_window(c, second);
        m_x.sync();
        QCOMPARE(listedFrame(inner), QRect(720, 440, 300, 200));
    }

    void answersAnErrorWithoutANativeWindow()
    {
        // A QWindow gets its native window when it is shown or asked for its id, and neither
        // happens here. The command must answer with an error that says something, not with an
        // empty list.
        QWindow neverShown;
        bk::HostCommands commands(&neverShown);
        const bk::HostResult result = call("get_visible_windows", commands);
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
    }

    void screenInsetsFollowADock_data()
    {
        QTest::addColumn<Qt::Edge>("edge");
        QTest::addColumn<json>("insets");
        QTest::addRow("bottom") << Qt::BottomEdge
                                << json::parse(R"({"top":0,"bottom":40,"left":0,"right":0})");
        QTest::addRow("left") << Qt::LeftEdge << json::parse(R"({"top":0,"bottom":0,"left":70,"right":0})");
    }
    void screenInsetsFollowADock()
    {
        QFETCH(Qt::Edge, edge);
        QFETCH(json, insets);
        // The thickness has to agree with the data rows: 40 at the bottom, 70 at the left.
        const xcb_window_t dock = createDock(edge, edge == Qt::BottomEdge ? 40 : 70);
        // The window manager publishes the work area, and Qt picks it up, in their own time.
        QTRY_COMPARE_WITH_TIMEOUT(call("get_screen_insets").value, insets, Patience);
        QVERIFY(!visibleIds().contains(dock));
        m_x.destroy(dock);
        m_created.removeAll(dock);
        // The way back counts as well: with the dock destroyed, the space it had reserved must be
        // given up again.
        QTRY_COMPARE_WITH_TIMEOUT(call("get_screen_insets").value,
                                  json::parse(R"({"top":0,"bottom":0,"left":0,"right":0})"), Patience);
    }

    // One overlay goes through all the states in turn: cut, moved, cut by another client, under a
    // compositor, without it again, click-through on and off. Every part starts from where the one
    // before left the pet and the panel, so the order cannot be changed freely.
    void withoutCompositorTheOverlayIsCutToMarkedItems()
    {
        if (QStandardPaths::findExecutable("xcompmgr").isEmpty())
            QSKIP("needs xcompmgr");
        QVERIFY2(m_x.items(m_x.root(), "_NET_SUPPORTING_WM_CHECK").size() == 1, "window manager gone");
        // One item for each way of being marked: `interactive` and `shapeVisible` count with their
        // box, `shapeByContent` with what is painted. `panel` is marked but hidden, and `plain` is
        // visible but unmarked, so neither may be in the first cut.
        ShapedOverlay overlay(R"(
                Rectangle { objectName: "pet"; property bool interactive: true
                            x: 100; y: 200; width: 64; height: 64; color: "red" }
                Rectangle { objectName: "fire"; property bool shapeVisible: true
                            x: 300; y: 900; width: 40; height: 30; color: "orange" }
                Rectangle { objectName: "panel"; property bool interactive: true; visible: false
                            x: 1000; y: 100; width: 320; height: 480; color: "white"
                            Rectangle { x: 20; y: 20; width: 50; height: 50; color: "blue" } }
                Rectangle { objectName: "plain"; x: 600; y: 600; width: 100; height: 100; color: "green" }
                Item { objectName: "sprite"; property bool interactive: true; property bool shapeByContent: true
                       x: 700; y: 200; width: 64; height: 64
                       Rectangle { anchors.fill: parent; color: "yellow" }
                       Text { x: 10; y: 5; width: 40; height: 50; text: "Z"; font.pixelSize: 40
                              TextShape { objectName: "glyphs"; anchors.fill: parent; text: "Z"
                                          font: parent.font; alignment: Qt.AlignLeft | Qt.AlignTop } } })");
        QVERIFY2(overlay.scene, qPrintable(overlay.error));
        QQuickWindow &window = overlay.window;
        QQuickItem *scene = overlay.scene.get();
        bk::OverlayShape &shape = *overlay.shape;
        QVERIFY(!shape.compositing());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, Patience));
        const xcb_window_t xWindow = xcb_window_t(window.winId());

        // An item cut by its content shows only the glyphs it paints, not its box.
        const QRegion glyphs =
            scene->findChild<bk::TextShape *>("glyphs")->drawnRegion().translated(710, 205);
        QVERIFY(!glyphs.isEmpty());
        // (710, 205) is the sprite's (700, 200) plus the text's (10, 5): the drawn region comes in
        // the item's own coordinates, the window's shape in the window's.
        QVERIFY(QRect(710, 205, 40, 50).contains(glyphs.boundingRect()));
        // A single rectangle would not tell a cut along the letter from a cut along its box.
        QVERIFY(glyphs.rectCount() > 1);
        QRegion expected = QRegion(100, 200, 64, 64) + QRegion(300, 900, 40, 30) + glyphs;
        QTRY_COMPARE_WITH_TIMEOUT(boundingShape(xWindow), std::optional<QRegion>(expected), Patience);
        scene->findChild<QQuickItem *>("sprite")->setVisible(false);
        // The letter overlaps none of the other parts, so taking its region away leaves exactly
        // those.
        expected -= glyphs;
        QTRY_COMPARE_WITH_TIMEOUT(boundingShape(xWindow), std::optional<QRegion>(expected), Patience);

        auto *pet = scene->findChild<QQuickItem *>("pet");
        auto *panel = scene->findChild<QQuickItem *>("panel");
        pet->setPosition({500, 300});
        panel->setVisible(true);
        // The panel counts with its whole box, and the blue child inside adds nothing to it.
        expected = QRegion(500, 300, 64, 64) + QRegion(300, 900, 40, 30) + QRegion(1000, 100, 320, 480);
        QTRY_COMPARE_WITH_TIMEOUT(boundingShape(xWindow), std::optional<QRegion>(expected), Patience);

        // Frames that leave the region as it was send nothing: a cut that another client makes
        // meanwhile stays until the region really changes.
        const xcb_rectangle_t foreign{0, 0, 10, 10};
        // Replaces the overlay's whole cut with ten by ten pixels, over the probe's connection, so
        // the overlay is not told by its own code path.
        xcb_shape_rectangles(m_x.connection(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_UNSORTED, xWindow, 0, 0, 1, &foreign);
        m_x.sync();
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        auto *plain = scene->findChild<QQuickItem *>("plain");
        // `plain` is unmarked: moving it needs a new frame but leaves the region alone. Each round
        // waits for its frame, so three have been swapped before the foreign cut is looked at.
        for (int i = 0; i < 3; ++i) {
            plain->setX(plain->x() + 10);
            QTRY_VERIFY_WITH_TIMEOUT(frames.count() > i, Patience);
        }
        QCOMPARE(boundingShape(xWindow), std::optional<QRegion>(QRegion(0, 0, 10, 10)));
        // Now the region differs, and the whole cut has to be sent again, not just the pet's part,
        // as the foreign one replaced everything.
        pet->setX(520);
        expected = QRegion(520, 300, 64, 64) + QRegion(300, 900, 40, 30) + QRegion(1000, 100, 320, 480);
        QTRY_COMPARE_WITH_TIMEOUT(boundingShape(xWindow), std::optional<QRegion>(expected), Patience);

        // A compositor makes the window plainly transparent; without it again, the cut comes back.
        QProcess compositor;
        compositor.start("xcompmgr", {});
        QVERIFY(compositor.waitForStarted(Patience));
        QTRY_VERIFY_WITH_TIMEOUT(shape.compositing(), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(boundingShape(xWindow), std::optional<QRegion>(), Patience);
        // Moved while there is no cut at all. The cut that comes back must have the pet at 540;
        // one remembered from before the compositor would have it at 520.
        pet->setX(540);
        compositor.terminate();
        QVERIFY(compositor.waitForFinished(Patience));
        expected = QRegion(540, 300, 64, 64) + QRegion(300, 900, 40, 30) + QRegion(1000, 100, 320, 480);
        QTRY_COMPARE_WITH_TIMEOUT(boundingShape(xWindow), std::optional<QRegion>(expected), Patience);
        QVERIFY(!shape.compositing());

        // The click-through switch sets the input shape and leaves the drawn cut. While the cut
        // overlay takes input, a catcher right below it keeps clicks beside the cut from the
        // desktop; with a compositor the whole window takes them and no catcher is needed.
        bk::HostBackends backends = bk::HostBackends::platformDefault();
        // Routes the command to the shape under test. The function keeps a reference to it, so
        // `commands`, which takes over the backends, has to go before `overlay` does; being
        // declared later, it does.
        backends.ignoreCursor = [&shape](QWindow &, bool ignore) { shape.setIgnoreCursor(ignore); };
        bk::HostCommands commands(&window, std::move(backends));
        // Each direction is taken twice, to see that the switch works again after going back. It
        // ends with input taken, the state in which the catcher checks below make sense.
        for (const bool ignore : {true, false, true, false}) {
            QVERIFY(call("set_ignore_cursor", commands, {{"ignore", ignore}}).ok);
            if (ignore)
                QTRY_COMPARE_WITH_TIMEOUT(m_x.inputShapeRectangles(xWindow), 0, Patience);
            else
                QTRY_VERIFY_WITH_TIMEOUT(m_x.inputShapeRectangles(xWindow) > 0, Patience);
            // The cut is compared on every turn, as input and bounding shape are separate in X and
            // only the first may change.
            QCOMPARE(boundingShape(xWindow), std::optional<QRegion>(expected));
            QCOMPARE(shape.inputCatcher() != XCB_WINDOW_NONE, !ignore);
            if (!ignore)
                QVERIFY2(catchesBelow(shape.inputCatcher(), xWindow),
                         "no input catcher right below the overlay");
        }
        compositor.start("xcompmgr", {});
        QVERIFY(compositor.waitForStarted(Patience));
        QTRY_VERIFY_WITH_TIMEOUT(shape.compositing(), Patience);
        QCOMPARE(shape.inputCatcher(), xcb_window_t(XCB_WINDOW_NONE));
        compositor.terminate();
        QVERIFY(compositor.waitForFinished(Patience));
        QTRY_VERIFY_WITH_TIMEOUT(!shape.compositing(), Patience);
        // The catcher has to return by itself when the compositor has gone: nobody touches the
        // switch in between.
        QVERIFY(catchesBelow(shape.inputCatcher(), xWindow));
    }

    // A picture in a window of its own: without a compositor shown along its painted pixels, moved
    // and shown again by its key, taking the pointer for the overlay, kept up to a bound; with one
    // blended by its alpha.
    void floatingPictureShowsMovesAndTakesThePointer()
    {
        if (QStandardPaths::findExecutable("xdotool").isEmpty() ||
            QStandardPaths::findExecutable("xcompmgr").isEmpty())
            QSKIP("needs xdotool and xcompmgr");
        // An overlay without items paints nothing red or blue, so such pixels on the screen come
        // from the floating pictures.
        ShapedOverlay overlay("");
        QVERIFY2(overlay.scene, qPrintable(overlay.error));
        QQuickWindow &window = overlay.window;
        bk::OverlayShape &shape = *overlay.shape;
        // Asked of the shape, which is why the overlay is made before the test can decide to skip.
        if (shape.compositing())
            QSKIP("a compositing manager runs");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, Patience));
        // Declared after the overlay and so destroyed before it, since it was given both the
        // window and the shape.
        bk::X11FloatingPictures pictures(window, shape);
        QVERIFY(pictures.active());
        const std::unique_ptr<bk::FloatingPicture> made = pictures.create();
        bk::FloatingPicture &floating = *made;
        QVERIFY(floating.active());
        const auto red = [](QRgb pixel) {
            return qRed(pixel) > 200 && qGreen(pixel) < 50 && qBlue(pixel) < 50;
        };
        // Its left half is see-through.
        QImage picture(40, 40, QImage::Format_ARGB32_Premultiplied);
        // Columns 0 to 19 stay clear, 20 to 39 are red. Shown at (200, 300), the point (230, 320)
        // is in the red half and (210, 320) in the clear one; the checks at other places use the
        // same offsets of 30 and 10.
        picture.fill(Qt::transparent);
        for (int y = 0; y < 40; ++y)
            for (int x = 20; x < 40; ++x)
                picture.setPixel(x, y, qRgb(255, 0, 0));
        // Makes sure that the red seen next is the picture's and was not on the screen before.
        QVERIFY(!red(screenPixel({230, 320})));
        floating.show(1, picture, QPoint(200, 300));
        QTRY_VERIFY_WITH_TIMEOUT(red(screenPixel({230, 320})), Patience);
        QVERIFY(!red(screenPixel({210, 320})));
        floating.setPointerArea(QRect(600, 300, 40, 40));
        // Shown by key alone, without the image: true means that the picture was still kept. The
        // pointer area is set separately and does not follow the picture by itself.
        QVERIFY(floating.showKept(1, QPoint(600, 300)));
        QTRY_VERIFY_WITH_TIMEOUT(red(screenPixel({630, 320})), Patience);
        QVERIFY(!red(screenPixel({230, 320})));

        // The pointer over the pointer area (here also over the see-through half) is the overlay's,
        // at the same point of the screen, and stays so while a press is held, wherever it goes.
        PointerRecorder recorder;
        window.installEventFilter(&recorder);
        // Waits for the tool to end and takes its exit code. The events it caused may still be on
        // their way, so the checks after it are retried.
        const auto xdotool = [](const QStringList &arguments) {
            return QProcess::execute("xdotool", arguments) == 0;
        };
        QVERIFY(xdotool({"mousemove", "610", "320"}));
        QTRY_VERIFY_WITH_TIMEOUT(floating.pointerOver(), Patience);
        QVERIFY(xdotool({"mousedown", "1"}));
        // Compares the whole list: one press, at the point where the overlay itself would have had
        // it, not at a point within the picture.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.presses, QList<QPointF>{window.mapFromGlobal(QPointF(610, 320))},
                                  Patience);
        QVERIFY(xdotool({"mousemove", "900", "700"}));
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.moves.isEmpty() &&
                                     recorder.moves.last() == window.mapFromGlobal(QPointF(900, 700)),
                                 Patience);
        // The pointer is far outside the area by now, but the button is still down. Only the
        // release below may end the overlay's hold on it.
        QVERIFY(floating.pointerOver());
        QVERIFY(xdotool({"mouseup", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(!floating.pointerOver(), Patience);

        // Another picture of the same source takes the pointer over its own area only.
        const std::unique_ptr<bk::FloatingPicture> other = pictures.create();
        other->setPointerArea(QRect(300, 500, 40, 40));
        other->show(1, picture, QPoint(300, 500));
        QTRY_VERIFY_WITH_TIMEOUT(red(screenPixel({330, 520})), Patience);
        QVERIFY(xdotool({"mousemove", "310", "520"}));
        QTRY_VERIFY_WITH_TIMEOUT(other->pointerOver(), Patience);
        QVERIFY(!floating.pointerOver());
        QVERIFY(xdotool({"mousemove", "610", "320"}));
        // Both conditions are checked together, so a moment in which both pictures claim the
        // pointer does not pass.
        QTRY_VERIFY_WITH_TIMEOUT(floating.pointerOver() && !other->pointerOver(), Patience);
        QVERIFY(xdotool({"mousemove", "900", "700"}));
        QTRY_VERIFY_WITH_TIMEOUT(!floating.pointerOver(), Patience);

        // The least recently shown picture goes first, never the one on screen.
        for (std::uint64_t key = 2; key <= bk::X11FloatingPicture::kMaxKept + 1; ++key)
            floating.show(key, picture, QPoint(600, 300));
        // The loop shows kMaxKept further keys, one more picture in total than may be kept. Were
        // the bound 3, keys 2, 3 and 4 would be added: 1 goes, and 2, now the oldest, is still
        // there.
        QVERIFY(!floating.showKept(1, QPoint(600, 300)));
        QVERIFY(floating.showKept(2, QPoint(600, 300)));

        // A compositor that starts takes the kept pictures away; shown again, a picture is blended
        // by its alpha: half-transparent blue over the other's red is purple, and its see-through
        // half shows the red, not a black box. A compositor that dies leaves them to be shown
        // again cut as before.
        QProcess compositor;
        compositor.start("xcompmgr", {});
        QVERIFY(compositor.waitForStarted(Patience));
        QTRY_VERIFY_WITH_TIMEOUT(floating.blends(), Patience);
        QVERIFY(floating.active() && pictures.active());
        // The caller has to offer the image again after the switch to blending; a false here is
        // its sign to do so.
        QVERIFY(!floating.showKept(2, QPoint(600, 300)));
        QVERIFY(!floating.pointerOver());
        // Premultiplied pixels carry the colour already scaled by the alpha, so half-transparent
        // pure blue is 128 at alpha 128, not 255.
        QImage glass(40, 40, QImage::Format_ARGB32_Premultiplied);
        glass.fill(Qt::transparent);
        for (int y = 0; y < 40; ++y)
            for (int x = 20; x < 40; ++x)
                glass.setPixel(x, y, qRgba(0, 0, 128, 128));
        // The red half of `other` spans x 320 to 339, the blue half of `floating` 330 to 349. At
        // 335 they overlap: 255 times 127/255 leaves red 127, plus blue 128, is purple. At 325 the
        // clear half of `floating` lies over red, which must show unchanged.
        other->show(1, picture, QPoint(300, 500));
        floating.setPointerArea(QRect(310, 500, 40, 40));
        floating.show(3, glass, QPoint(310, 500));
        // Twelve steps either way leave room for the compositor's rounding.
        const auto near = [](int value, int wanted) { return std::abs(value - wanted) <= 12; };
        const auto purple = [&](QRgb pixel) {
            return near(qRed(pixel), 128) && qGreen(pixel) < 30 && near(qBlue(pixel), 128);
        };
        QTRY_VERIFY_WITH_TIMEOUT(purple(screenPixel({335, 520})), Patience);
        QVERIFY(red(screenPixel({325, 520})));
        // It still takes the pointer for the overlay.
        QVERIFY(xdotool({"mousemove", "315", "520"}));
        QTRY_VERIFY_WITH_TIMEOUT(floating.pointerOver(), Patience);
        QVERIFY(xdotool({"mousemove", "900", "700"}));
        QTRY_VERIFY_WITH_TIMEOUT(!floating.pointerOver(), Patience);

        // Killed, not asked to end as in the test above, so the compositor gets no chance to clean
        // up after itself.
        compositor.kill();
        QVERIFY(compositor.waitForFinished(Patience));
        QTRY_VERIFY_WITH_TIMEOUT(!floating.blends(), Patience);
        QVERIFY(floating.active());
        // The switch back empties the store as the switch to blending did, so both pictures are
        // handed over afresh below.
        QVERIFY(!floating.showKept(3, QPoint(310, 500)));
        other->show(1, picture, QPoint(300, 500));
        floating.show(1, picture, QPoint(200, 300));
        QTRY_VERIFY_WITH_TIMEOUT(red(screenPixel({230, 320})) && red(screenPixel({330, 520})), Patience);
        QVERIFY(!red(screenPixel({210, 320})));
        // Nothing may remain at the place where the picture was shown before the compositor
        // started.
        QVERIFY(!red(screenPixel({630, 320})));
        floating.hide();
        QTRY_VERIFY_WITH_TIMEOUT(!red(screenPixel({230, 320})), Patience);
    }

    // The pictures are part of what the overlay shows: minimised, it takes them along, pointer
    // areas and all, and restored it brings them back where and as they were last shown, also
    // when they moved or changed meanwhile.
    void floatingPicturesGoAndComeBackWithTheOverlay()
    {
        ShapedOverlay overlay("");
        QVERIFY2(overlay.scene, qPrintable(overlay.error));
        QQuickWindow &window = overlay.window;
        if (overlay.shape->compositing())
            QSKIP("a compositing manager runs");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, Patience));
        const xcb_window_t xWindow = xcb_window_t(window.winId());
        // Minimising and restoring are requests to the window manager, which heeds them only for a
        // window it manages.
        QTRY_VERIFY_WITH_TIMEOUT(managed(xWindow), Patience);
        bk::X11FloatingPictures pictures(window, *overlay.shape);
        const std::unique_ptr<bk::FloatingPicture> body = pictures.create();
        const std::unique_ptr<bk::FloatingPicture> letter = pictures.create();
        const auto solid = [](QColor colour) {
            QImage picture(40, 40, QImage::Format_ARGB32_Premultiplied);
            picture.fill(colour);
            return picture;
        };
        const auto red = [](QRgb pixel) {
            return qRed(pixel) > 200 && qGreen(pixel) < 50 && qBlue(pixel) < 50;
        };
        const auto blue = [](QRgb pixel) {
            return qBlue(pixel) > 200 && qRed(pixel) < 50 && qGreen(pixel) < 50;
        };
        body->setPointerArea(QRect(200, 300, 40, 40));
        body->show(1, solid(Qt::red), QPoint(200, 300));
        letter->setPointerArea(QRect(400, 300, 40, 40));
        letter->show(1, solid(Qt::blue), QPoint(400, 300));
        QTRY_VERIFY_WITH_TIMEOUT(red(screenPixel({220, 320})) && blue(screenPixel({420, 320})), Patience);
        // Remembered to be recognised later: the window that takes the pointer over the body has
        // to vanish with the overlay and be the same one when it returns.
        const xcb_window_t bodyInput = topWindowAt({220, 320});
        QVERIFY(bodyInput != XCB_WINDOW_NONE && bodyInput != topLevelOf(xWindow));

        iconify(xWindow);
        QTRY_VERIFY_WITH_TIMEOUT(!viewable(xWindow), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(!red(screenPixel({220, 320})) && !blue(screenPixel({420, 320})), Patience);
        QVERIFY(topWindowAt({220, 320}) != bodyInput);
        // Meanwhile the body walks on and the letter fades to another picture: nothing shows.
        body->setPointerArea(QRect(600, 500, 40, 40));
        // True although nothing is on the screen: being minimised does not cost the overlay its
        // kept pictures, and the new position is taken in for later.
        QVERIFY(body->showKept(1, QPoint(600, 500)));
        letter->show(2, solid(Qt::red), QPoint(400, 300));
        // That something is not shown proves little while requests may still be under way. After
        // this the server has handled what Qt sent, so the pixels below are final.
        QVERIFY(handledAllSentBefore(window));
        // The body's old place, its new one, and the letter's, whose new picture is red like the
        // body.
        for (const QPoint at : {QPoint(220, 320), QPoint(620, 520), QPoint(420, 320)})
            QVERIFY(!red(screenPixel(at)) && !blue(screenPixel(at)));

        activate(xWindow);
        QTRY_VERIFY_WITH_TIMEOUT(viewable(xWindow), Patience);
        // The state asked for last is what returns: the body at its new place, and the letter with
        // the red picture that replaced the blue.
        QTRY_VERIFY_WITH_TIMEOUT(red(screenPixel({620, 520})) && red(screenPixel({420, 320})), Patience);
        QVERIFY(!red(screenPixel({220, 320})));
        QCOMPARE(topWindowAt({620, 520}), bodyInput);

        // A picture hidden while the overlay was away stays hidden when it comes back.
        iconify(xWindow);
        QTRY_VERIFY_WITH_TIMEOUT(!red(screenPixel({620, 520})), Patience);
        body->hide();
        activate(xWindow);
        // The letter's return shows that the pictures are back; only then does the body's absence
        // mean something.
        QTRY_VERIFY_WITH_TIMEOUT(red(screenPixel({420, 320})), Patience);
        QVERIFY(handledAllSentBefore(window));
        QVERIFY(!red(screenPixel({620, 520})));
    }

    // A moving outline is drawn once per frame: the parts of the window that its new shape
    // uncovers, and that the frame has just drawn, are not drawn a second time on X's report.
    // What another window covered for a while shows again when it goes.
    void aMovingOutlineIsDrawnOnce()
    {
        QVERIFY2(m_x.items(m_x.root(), "_NET_SUPPORTING_WM_CHECK").size() == 1, "window manager gone");
        ShapedOverlay overlay(R"(
                Item { objectName: "pet"; property bool interactive: true; property bool shapeByContent: true
                       x: 400; y: 300; width: 64; height: 64
                       Text { width: 64; height: 64; text: "Z"; font.pixelSize: 60; font.bold: true; color: "red"
                              TextShape { objectName: "glyphs"; anchors.fill: parent; text: "Z"
                                          font: parent.font; alignment: Qt.AlignLeft | Qt.AlignTop } } })");
        QVERIFY2(overlay.scene, qPrintable(overlay.error));
        QQuickWindow &window = overlay.window;
        QQuickItem *scene = overlay.scene.get();
        bk::OverlayShape &shape = *overlay.shape;
        if (shape.compositing())
            QSKIP("a compositing manager runs");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, Patience));
        const xcb_window_t xWindow = xcb_window_t(window.winId());
        // The filter counts into this variable, so setting it to zero further down starts the
        // count again.
        int exposures = 0;
        ExposureCounter counter(exposures);
        window.installEventFilter(&counter);
        // The middle one of the glyph's widest runs (a row inside the Z's top bar): its middle
        // pixel is wholly red on the screen.
        const QRegion glyphs = scene->findChild<bk::TextShape *>("glyphs")->drawnRegion();
        // A region is made of rectangles in rows; the widest of them lie in the letter's
        // horizontal strokes.
        const int widest = std::max_element(glyphs.begin(), glyphs.end(), [](const QRect &a, const QRect &b) {
                               return a.width() < b.width();
                           })->width();
        QList<QRect> widestRuns;
        std::copy_if(glyphs.begin(), glyphs.end(), std::back_inserter(widestRuns),
                     [&](const QRect &run) { return run.width() == widest; });
        const QRect bar = widestRuns[widestRuns.size() / 2];
        // At this width the middle of the run is well away from the letter's softened edges.
        QVERIFY(bar.width() >= 20);
        const QPoint inBar = bar.center();
        const auto red = [](QRgb pixel) {
            return qRed(pixel) > 200 && qGreen(pixel) < 50 && qBlue(pixel) < 50;
        };

        auto *pet = scene->findChild<QQuickItem *>("pet");
        QVERIFY(handledAllSentBefore(window)); // the exposures of the window's first showing
        exposures = 0;
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        // Five steps of (3, 2) take the pet from (400, 300) to (415, 310). New and old outline
        // overlap, so each step both covers and uncovers parts of the window.
        for (int step = 1; step <= 5; ++step) {
            pet->setPosition(pet->position() + QPointF(3, 2));
            // An exact count: a second frame for the same step would fail as well as a missing
            // one.
            QTRY_COMPARE_WITH_TIMEOUT(frames.count(), step, Patience);
            // The glyphs' item fills the text, and the text sits at the pet's origin, so the pet's
            // position is the whole offset.
            const QRegion expected = glyphs.translated(pet->position().toPoint());
            // The exclusive-or is what only one of the regions has, and is empty when they are
            // equal. A window without a shape counts as an empty region, which does not match the
            // letter.
            QTRY_VERIFY_WITH_TIMEOUT((boundingShape(xWindow).value_or(QRegion()) ^ expected).isEmpty(),
                                     Patience);
            // Exposures caused by the new shape may still be queued. They have to be delivered
            // before a count of zero says anything.
            QVERIFY(handledAllSentBefore(window));
            QCOMPARE(exposures, 0);
            QVERIFY(red(screenPixel(pet->position().toPoint() + inBar)));
        }

        // Another window covers the glyph for a moment.
        const QPoint at = pet->position().toPoint() + bar.topLeft();
        // Two pixels larger than the run on each side, so the sampled pixel is surely covered.
        const xcb_window_t cover = m_x.createCover(at.x() - 2, at.y() - 2, bar.width() + 4, bar.height() + 4);
        m_x.sync();
        QVERIFY(!red(screenPixel(pet->position().toPoint() + inBar)));
        m_x.destroy(cover);
        // The counterpart to the steps above: here the uncovered part was not just drawn, so the
        // exposure has to lead to its being shown again.
        QTRY_VERIFY_WITH_TIMEOUT(red(screenPixel(pet->position().toPoint() + inBar)), Patience);
    }

private:
    // Makes an answer given by callback look like a return value. One that comes directly or from
    // an event already posted is caught; otherwise the result is a failure with "no answer", so
    // the tests can check `ok` in either case.
    bk::HostResult call(const QString &command, bk::HostCommands &commands, const json &args = json::object())
    {
        std::optional<bk::HostResult> answer;
        commands.call(command, args, nullptr, [&](const bk::HostResult &r) { answer = r; });
        QCoreApplication::sendPostedEvents();
        return answer.value_or(bk::HostResult::failure("no answer"));
    }
    bk::HostResult call(const QString &command) { return call(command, *m_commands); }

    static QList<xcb_window_t> idsIn(const json &list)
    {
        // at() throws when an entry has no id, so a malformed answer ends the test instead of
        // shortening the list.
        QList<xcb_window_t> ids;
        for (const json &rect : list)
            ids.append(rect.at("id").get<xcb_window_t>());
        return ids;
    }

    // The listed windows that this test created, in the answer's order.
    QList<xcb_window_t> visibleIds()
    {
        const bk::HostResult result = call("get_visible_windows");
        // An id that no expected list contains: a failed call must not pass for an empty answer.
        if (!result.ok)
            return {xcb_window_t(-1)};
        QList<xcb_window_t> ours;
        for (const xcb_window_t id : idsIn(result.value)) {
            if (m_created.contains(id) || id == xcb_window_t(m_own.winId()))
                ours.append(id);
        }
        return ours;
    }

    // Where the answer puts `window`, or nothing when it is not listed.
    std::optional<QRect> listedFrame(xcb_window_t window)
    {
        const bk::HostResult result = call("get_visible_windows");
        // A rectangle no window has, so that a failed call differs both from a real frame and from
        // nullopt, which stands for "not listed".
        if (!result.ok)
            return QRect(-1, -1, 0, 0);
        for (const json &rect : result.value) {
            if (rect["id"].get<xcb_window_t>() == window)
                return QRect(rect["x"].get<int>(), rect["y"].get<int>(), rect["width"].get<int>(),
                             rect["height"].get<int>());
        }
        return std::nullopt;
    }

    bool managed(xcb_window_t window)
    {
        // Both are needed: the list says that the manager has taken the window on, the four
        // extents that its frame is settled enough to measure. Neither says that the window can be
        // seen; viewable() does.
        return contains(m_x.items(m_x.root(), "_NET_CLIENT_LIST_STACKING"), window) &&
               m_x.items(window, "_NET_FRAME_EXTENTS").size() == 4;
    }

    // Whether `catcher` is a mapped input-only window over the same area as `overlay`, stacked
    // right below the overlay's top-level window.
    bool catchesBelow(xcb_window_t catcher, xcb_window_t overlay)
    {
        // Works in three steps: it finds the overlay's top-level window, looks for the catcher
        // directly beneath it among the root's children, then compares kind and area.
        xcb_connection_t *c = m_x.connection();
        xcb_window_t topLevel = overlay;
        for (;;) {
            auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, topLevel), nullptr);
            const xcb_window_t parent = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
            std::free(tree);
            // Stops at the window whose parent is the root. A failed query gives no parent and
            // ends the climb too.
            if (parent == XCB_WINDOW_NONE || parent == m_x.root())
                break;
            topLevel = parent;
        }
        auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, m_x.root()), nullptr);
        if (!tree)
            return false;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        // X lists children from bottom to top. They are copied, as the pointer leads into the
        // reply that is freed next.
        const QList<xcb_window_t> order(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
        const qsizetype below = order.indexOf(catcher);
        // The window right above the catcher has to be the overlay's top level. A catcher that is
        // missing, or topmost with nothing above it, is refused before the index is used.
        if (below < 0 || below + 1 >= order.size() || order[below + 1] != topLevel)
            return false;
        auto *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, catcher), nullptr);
        const bool inputOnly = attributes && attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY &&
                               attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                               attributes->override_redirect;
        std::free(attributes);
        // The overlay may sit inside a frame, where its own position is relative to that frame.
        // Translating its origin gives root coordinates, in which the catcher, a child of the
        // root, already is.
        auto *origin = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, overlay, m_x.root(), 0, 0), nullptr);
        const X11Probe::Geometry area = m_x.geometry(catcher), overlayArea = m_x.geometry(overlay);
        const bool sameArea = origin && area.x == origin->dst_x && area.y == origin->dst_y &&
                              area.width == overlayArea.width && area.height == overlayArea.height;
        std::free(origin);
        return inputOnly && sameArea;
    }

    // Whether Qt has handled every event X sent it before now: a round trip on Qt's own connection
    // makes sure the server has handled what Qt asked for, then a message of ours must come round.
    bool handledAllSentBefore(QQuickWindow &window)
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t *qt = x11->connection();
        // The focus itself does not matter. The reply can come only after the server has handled
        // the requests sent before it on this connection, and the events they caused come ahead of
        // it.
        std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
        const xcb_atom_t mark = m_x.atom("BURROWKIN_TEST_MARK");
        bool seen = false;
        // In place before the message is sent, so that the mark cannot slip past while nobody
        // looks for it.
        MarkWatcher watcher(mark, seen);
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(window.winId());
        event.type = mark;
        // With an empty event mask the message goes to the client that created the window, which
        // is Qt, without the window having to ask for it.
        xcb_send_event(m_x.connection(), 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_x.connection());
        // X delivers to a client in order, so when the mark comes round Qt has already dealt with
        // all that was queued before it.
        return QTest::qWaitFor([&] { return seen; }, Patience);
    }

    bool viewable(xcb_window_t window)
    {
        auto *reply = xcb_get_window_attributes_reply(
            m_x.connection(), xcb_get_window_attributes(m_x.connection(), window), nullptr);
        // Viewable means that the window and all its ancestors are mapped, so a client in an
        // unmapped frame does not count. A window that no longer exists gives no reply and so
        // false.
        const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return shown;
    }

    // The colour the screen shows at `point`.
    QRgb screenPixel(const QPoint &point)
    {
        // Reads one pixel of the root window, which includes what the windows above it show. That
        // is how a test sees what a user would, and not what a window believes it has drawn.
        xcb_connection_t *c = m_x.connection();
        auto *reply =
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_x.root(),
                                              std::int16_t(point.x()), std::int16_t(point.y()), 1, 1, ~0u),
                                nullptr);
        // Zero is black, which none of the red, blue and purple tests accepts.
        if (!reply)
            return 0;
        std::uint32_t pixel = 0;
        // Copies at most the four bytes there are. The shifts expect red, green and blue in the
        // three low bytes: 0xff0000 becomes pure red.
        std::memcpy(&pixel, xcb_get_image_data(reply), std::min<int>(4, xcb_get_image_data_length(reply)));
        std::free(reply);
        return qRgb(int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff));
    }

    // The top-level window that takes the pointer at `point` (the pointer is moved there).
    xcb_window_t topWindowAt(const QPoint &point)
    {
        xcb_connection_t *c = m_x.connection();
        // Sent on the same connection as the query, so the pointer is at the point when the query
        // is answered. It stays there afterwards.
        xcb_warp_pointer(c, XCB_WINDOW_NONE, m_x.root(), 0, 0, 0, 0, std::int16_t(point.x()),
                         std::int16_t(point.y()));
        auto *reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, m_x.root()), nullptr);
        // The direct child of the root under the pointer, so a frame and not the client inside it.
        // Over the bare root it is XCB_WINDOW_NONE.
        const xcb_window_t child = reply ? reply->child : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return child;
    }

    // `count` is in items of `format` bits, not in bytes. The request stays in the connection's
    // buffer, so a caller that needs it done has to flush or sync afterwards.
    void setProperty(xcb_window_t window, const char *name, xcb_atom_t type, std::uint8_t format,
                     const void *data, std::uint32_t count)
    {
        xcb_change_property(m_x.connection(), XCB_PROP_MODE_REPLACE, window, m_x.atom(name), type, format,
                            count, data);
    }
    void setCardinals(xcb_window_t window, const char *name, std::vector<std::uint32_t> values)
    {
        setProperty(window, name, XCB_ATOM_CARDINAL, 32, values.data(), std::uint32_t(values.size()));
    }
    void setAtoms(xcb_window_t window, const char *name, const QList<const char *> &values)
    {
        // May be a local: xcb copies the data into its own buffer before the call returns.
        std::vector<xcb_atom_t> atoms;
        for (const char *value : values)
            atoms.push_back(m_x.atom(value));
        setProperty(window, name, XCB_ATOM_ATOM, 32, atoms.data(), std::uint32_t(atoms.size()));
    }

    // An application window at a position and size of its own choosing (user-specified hints).
    xcb_window_t createWindow(const QRect &geometry, const std::function<void(xcb_window_t)> &beforeMap = {})
    {
        // The properties and `beforeMap` come ahead of the mapping because the window manager
        // reads them when it takes the window on. The function does not wait for that, so callers
        // check managed() before they measure frames. The window is noted for cleanup.
        xcb_connection_t *c = m_x.connection();
        const xcb_window_t window = xcb_generate_id(c);
        const std::uint32_t background = 0xffffff;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, m_x.root(), std::int16_t(geometry.x()),
                          std::int16_t(geometry.y()), std::uint16_t(geometry.width()),
                          std::uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &background);
        // WM_SIZE_HINTS: flags USPosition | USSize, then x, y, width, height; no limits.
        std::uint32_t hints[18] = {1 | 2, std::uint32_t(geometry.x()), std::uint32_t(geometry.y()),
                                   std::uint32_t(geometry.width()), std::uint32_t(geometry.height())};
        // Eighteen 32-bit fields is the full size of the structure; those after the height stay
        // zero.
        setProperty(window, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS, 32, hints, 18);
        setProperty(window, "WM_NAME", XCB_ATOM_STRING, 8, "burrowkin-test-window", 21);
        if (beforeMap)
            beforeMap(window);
        xcb_map_window(c, window);
        xcb_flush(c);
        m_created.append(window);
        return window;
    }

    // A bare top-level window that the window manager leaves alone (override-redirect).
    xcb_window_t createFrame(const QRect &geometry)
    {
        xcb_connection_t *c = m_x.connection();
        const xcb_window_t window = xcb_generate_id(c);
        // The values must follow the order of the mask's bits: background pixel first, then the 1
        // that sets override-redirect.
        const std::uint32_t values[] = {0x808080, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, m_x.root(), std::int16_t(geometry.x()),
                          std::int16_t(geometry.y()), std::uint16_t(geometry.width()),
                          std::uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, window);
        xcb_flush(c);
        m_created.append(window);
        return window;
    }

    // A panel along one edge that reserves `size` pixels of the screen for itself.
    xcb_window_t createDock(Qt::Edge edge, int size)
    {
        const QRect screen(0, 0, 1920, 1080);
        // Only the bottom edge is told apart; any other is laid out as a left one, here and in the
        // struts below.
        const QRect area = edge == Qt::BottomEdge ? QRect(0, screen.height() - size, screen.width(), size)
                                                  : QRect(0, 0, size, screen.height());
        return createWindow(area, [&](xcb_window_t w) {
            setAtoms(w, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
            // Left, right, top, bottom, then a start and an end along the screen for each in the
            // same order. A bottom dock of 40 sets [3] to 40 and [10] to [11] to 0 to 1919; a left
            // one of 70 sets [0] to 70 and [4] to [5] to 0 to 1079.
            std::vector<std::uint32_t> strut(12, 0);
            if (edge == Qt::BottomEdge) {
                strut[3] = std::uint32_t(size);
                strut[10] = 0;
                strut[11] = std::uint32_t(screen.width() - 1);
            } else {
                strut[0] = std::uint32_t(size);
                strut[4] = 0;
                strut[5] = std::uint32_t(screen.height() - 1);
            }
            setCardinals(w, "_NET_WM_STRUT_PARTIAL", strut);
            // The older property has the four widths without the ranges, for a window manager that
            // reads that one.
            setCardinals(w, "_NET_WM_STRUT", {strut[0], strut[1], strut[2], strut[3]});
        });
    }

    void clientMessage(xcb_window_t window, const char *type, std::vector<std::uint32_t> data)
    {
        // Zeroed, so the data fields a caller leaves out are 0. There is room for five; anything
        // beyond is dropped.
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_x.atom(type);
        for (std::size_t i = 0; i < data.size() && i < 5; ++i)
            event.data.data32[i] = data[i];
        // Requests to the window manager go to the root with these two masks, which is where it
        // listens. The window they are about is named inside the event.
        xcb_send_event(m_x.connection(), 0, m_x.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_x.connection());
    }
    // 3 is ICCCM's IconicState.
    void iconify(xcb_window_t window) { clientMessage(window, "WM_CHANGE_STATE", {3}); }
    // As a pager asks for it (source indication 2): raise and focus.
    void activate(xcb_window_t window)
    {
        // The 2 is that source indication; the 0 at the end says that the sender has no active
        // window of its own.
        clientMessage(window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0});
    }

    xcb_window_t topLevelOf(xcb_window_t window)
    {
        // Climbs until the parent is the root. A window without a frame is its own top level, and
        // a query that fails gives back the last window reached.
        for (;;) {
            auto *tree =
                xcb_query_tree_reply(m_x.connection(), xcb_query_tree(m_x.connection(), window), nullptr);
            if (!tree)
                return window;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == m_x.root() || parent == XCB_WINDOW_NONE)
                return window;
            window = parent;
        }
    }

    // The outer frame the window manager gave a client, in root coordinates.
    QRect frameOf(xcb_window_t client)
    {
        // With a title bar the frame is larger than the client and starts above it, so its
        // rectangle is not the one given to createWindow.
        const X11Probe::Geometry g = m_x.geometry(topLevelOf(client));
        return {g.x, g.y, g.width, g.height};
    }

    // The window's bounding shape, or nothing while it is not shaped.
    std::optional<QRegion> boundingShape(xcb_window_t window)
    {
        xcb_connection_t *c = m_x.connection();
        auto *extents = xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, window), nullptr);
        // Asked first because the server answers a request for the rectangles of an unshaped
        // window too, with its full area. The flag alone tells "not cut" from "cut to exactly its
        // box".
        const bool shaped = extents && extents->bounding_shaped;
        std::free(extents);
        if (!shaped)
            return std::nullopt;
        auto *reply = xcb_shape_get_rectangles_reply(
            c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING), nullptr);
        QRegion region;
        if (reply) {
            // Points into the reply, so the region is put together before the reply is freed. A
            // shape without rectangles gives an empty region, not nullopt.
            const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(reply);
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
                region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        }
        std::free(reply);
        return region;
    }

    X11Probe m_x;
    // A member, so main has to construct the QGuiApplication before the test object. m_commands,
    // made for this window, is declared after it and goes first.
    QRasterWindow m_own;
    std::unique_ptr<bk::HostCommands> m_commands;
    // Windows of this test still to be destroyed by cleanup; visibleIds also uses it to tell them
    // from others on the screen.
    QList<xcb_window_t> m_created;
};

int main(int argc, char **argv)
{
    // Without a display the test still starts, on the offscreen platform, and skips.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "xcb");
    // Has to be chosen before the first Quick window starts rendering. The platform variable above
    // is likewise read when the application object is made, so it is set before that.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TestVisibleWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_visible_windows.moc"
