// The real executable on a real desktop, seen only from outside: the pet found by its colours in the
// screen's pixels, carried with xdotool above another client's window and landing on it, falling
// when that window moves away; clicks on an empty part of the overlay passing through to the window
// while no menu is open and kept while the pet's click has opened one. Run with and without a
// compositing manager, since the overlay cuts itself to shape only when none runs.
#include "X11Probe.h"
#include <QProcess>
#include "OnboardedHome.h"
#include <QRect>
#include <QStandardPaths>
#include <QtTest>
#include <csignal>
#include <optional>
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
        // beside what it draws. Another click on the pet closes it and clicks pass again.
        QVERIFY2(openMenu(empty, pet), "the overlay let the pointer through while the menu is open");
        QVERIFY2(!clickReachesWindow(empty, false), "a click passed through while the menu is open");
        QVERIFY2(clickPet(pet), qPrintable(describe(pet)));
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
        int opened = 0, reachedPet = 0, reachedBeside = 0;
        // Well inside the test function's time limit, so that a failure reports its counts.
        QDeadlineTimer budget(180000);
        while (reachedPet < Tries && !budget.hasExpired()) {
            const std::optional<QRect> still = stillPet();
            if (!still || still->left() < 120 || still->right() > screenWidth - 120)
                continue;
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
              "window: %d of %d",
              opened, reachedPet, reachedBeside, opened);
        QVERIFY2(reachedPet == Tries, "the pet seldom kept still long enough to be clicked");
        QCOMPARE(opened, Tries);
        QCOMPARE(reachedBeside, Tries);
    }

private:
    void startApp()
    {
        QProcessEnvironment environment = m_home.environment();
        environment.remove("QT_QPA_PLATFORM");
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app.start(QStringLiteral(BK_APP_BINARY), {});
        QVERIFY(m_app.waitForStarted(Patience));
        const qint64 pid = m_app.processId();
        QTRY_VERIFY_WITH_TIMEOUT(!m_x.clientsOf(pid).isEmpty() || m_app.state() != QProcess::Running,
                                 Patience);
    }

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
        while (!compositorRuns()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    bool compositorRuns()
    {
        auto *reply = xcb_get_selection_owner_reply(
            m_x.connection(), xcb_get_selection_owner(m_x.connection(), m_x.atom("_NET_WM_CM_S0")), nullptr);
        const bool owned = reply && reply->owner != XCB_NONE;
        std::free(reply);
        return owned;
    }

    void createWindow(const QRect &place = QRect(WindowX, WindowY, WindowWidth, WindowHeight))
    {
        xcb_connection_t *c = m_x.connection();
        m_window = xcb_generate_id(c);
        const std::uint32_t values[] = {WindowColour, XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_x.root(), std::int16_t(place.x()),
                          std::int16_t(place.y()), std::uint16_t(place.width()),
                          std::uint16_t(place.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        // WM_SIZE_HINTS: flags USPosition | USSize, then x, y, width, height.
        std::uint32_t hints[18] = {1 | 2, std::uint32_t(place.x()), std::uint32_t(place.y()),
                                   std::uint32_t(place.width()), std::uint32_t(place.height())};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 18,
                            "burrowkin-e2e-base");
        xcb_map_window(c, m_window);
        xcb_flush(c);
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
    QImage screen()
    {
        const X11Probe::Geometry root = m_x.geometry(m_x.root());
        auto *reply =
            xcb_get_image_reply(m_x.connection(),
                                xcb_get_image(m_x.connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, m_x.root(), 0, 0,
                                              std::uint16_t(root.width), std::uint16_t(root.height), ~0u),
                                nullptr);
        QImage image;
        if (reply && xcb_get_image_data_length(reply) >= root.width * root.height * 4)
            image = QImage(xcb_get_image_data(reply), root.width, root.height, root.width * 4,
                           QImage::Format_RGB32)
                        .copy();
        std::free(reply);
        return image;
    }

    // The bounding box of the pet's colours, leaving out the window manager's decorations of our
    // window, whose theme may share a grey with the wool.
    std::optional<QRect> findPet()
    {
        const QImage image = screen();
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
                if (!isPetColour(line[x] & 0xFFFFFF))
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

    static bool restsOn(const QRect &pet, int edge)
    {
        return pet.bottom() < edge && pet.bottom() >= edge - 8;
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
        const QPoint last = path.last();
        QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired() &&
               !((pet = findPet()) && (pet->center() - last).manhattanLength() < 40))
            QTest::qWait(20);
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
    std::optional<QRect> stillPet()
    {
        std::optional<QRect> last = findPet();
        for (int look = 0; look < 20; ++look) {
            QTest::qWait(250);
            const std::optional<QRect> now = findPet();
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
    QProcess m_app;
    QProcess m_compositor;
    xcb_window_t m_window = 0;
};

QTEST_GUILESS_MAIN(TestDesktopE2E)
#include "tst_desktop_e2e.moc"
