/*
 * Tests the shell's QML widgets by loading each from a snippet into a small offscreen window, then
 * reading back its size, its properties, the signals it emits and the pixels it paints. A test
 * builds a Scene, checks that it loaded, sends mouse events to the window and compares the result
 * with fixed values or with an image rendered directly in C++. One animation driver, installed
 * before the first test and shared by them all, holds animation time still until a test advances
 * it. Timed checks therefore do not depend on the speed of the machine. Table-driven tests take
 * their rows from the slot of the same name ending in _data.
 */
#include "BoxShadow.h"
#include "Fonts.h"

#include <QAnimationDriver>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// Refers to the module's plugin by name, so that a static build links it in and registers it.
// Without it the import of Burrowkin.Shell in the scenes would not resolve.
Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)

namespace {

// Animation time that moves only when the test says so: the widgets' eased colour changes are
// finished by advancing it, never by waiting.
class ManualAnimationDriver : public QAnimationDriver {
public:
    // Steps frame by frame; posted events run between frames because Qt Quick starts newly
    // registered animations through queued calls.
    void advanceBy(qint64 ms)
    {
        // The last step is cut short so that exactly ms pass: advanceBy(500) makes 31 steps of 16,
        // which is 496, and one of 4. Zero makes no step and just handles pending events.
        for (qint64 done = 0; done < ms; done += frame) {
            QCoreApplication::processEvents();
            m_elapsed += std::min(frame, ms - done);
            // Makes Qt read elapsed() again and move the running animations to that time, so
            // m_elapsed has to be raised first.
            advance();
        }
        // Events posted by the last step are delivered here, before the caller looks at the
        // widgets.
        QCoreApplication::processEvents();
    }
    // Qt measures from the driver's latest start, which follows every pause in animation.
    qint64 elapsed() const override { return m_elapsed; }
    void start() override
    {
        // Cleared before the base class marks the driver as running, so Qt does not add time left
        // over from the previous run to the new start.
        m_elapsed = 0;
        QAnimationDriver::start();
    }

private:
    // Milliseconds for each step. A test that calls advanceBy(16) gets exactly one step.
    static constexpr qint64 frame = 16;
    qint64 m_elapsed = 0;
};

// One widget in a white window, from a QML snippet whose widget has the objectName "widget".
class Scene {
public:
    // On a load failure root and widget stay null and error holds the QML messages. If the snippet
    // loads but names no "widget", widget is null and error is empty. Tests must check widget
    // before calling widgetPoint() or pixel(), which dereference it.
    explicit Scene(const QByteArray &body, QSize size = QSize(320, 200))
    {
        // The module's QML files and qmldir are looked up under this resource path.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(size);
        window.setColor(Qt::white);
        QQmlComponent component(&engine);
        // The snippet becomes the content of an Item, so it may hold several sibling objects but
        // no import lines of its own. The URL gives the text a base for relative paths and a name
        // in error messages.
        component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport QtQuick.Layouts\nimport "
                          "Burrowkin.Shell\nItem {\n" +
                              body + "\n}",
                          QUrl(QStringLiteral("qrc:/scene.qml")));
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!root) {
            error = component.errorString();
            return;
        }
        root->setSize(size);
        // Sets the visual parent, which makes the item appear in the window. Ownership stays with
        // the unique_ptr.
        root->setParentItem(window.contentItem());
        widget = root->findChild<QQuickItem *>(QStringLiteral("widget"));
        window.show();
    }

    // The root sits at the window's origin, so scene coordinates are also window coordinates, and
    // the result can be passed straight to QTest's mouse functions.
    QPoint widgetPoint(QPointF local) const { return widget->mapToScene(local).toPoint(); }
    QColor pixel(QPointF local)
    {
        // Renders a fresh frame on each call, so the colour reflects the state at that moment. The
        // point is used directly as an image index, which holds at a device pixel ratio of 1.
        const QImage image = window.grabWindow();
        return image.pixelColor(widgetPoint(local));
    }

    // Members are destroyed in reverse order: the items go first, then the window that shows them,
    // then the engine that their bindings run in. Keep the engine above the window and the window
    // above root.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    QQuickItem *widget = nullptr;
    QString error;
};

// The largest difference in any channel between two images of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    // The bounds come from the first image alone, so both must have the same size, or pixels of
    // the second would be read out of range or left out.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, qAbs(qAlpha(p) - qAlpha(q)), qAbs(qRed(p) - qRed(q)),
                                qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

// A colour with alpha as it lands on the white window.
QColor overWhite(const QColor &c)
{
    // Blends one channel by alpha. Black at 0.06 is stored as alpha 15, so each channel becomes 0
    // * 15/255 + 255 * 240/255 = 240.
    const auto mix = [&](int channel) { return qRound(channel * c.alphaF() + 255 * (1 - c.alphaF())); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

// Allows a difference of 2 in each channel, for rounding in blending: 240 matches 242 but not 243.
// Alpha is ignored, so a translucent colour must go through overWhite() first.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

// Pixels whose channels differ clearly: colour, as opposed to black, grey or white.
int colourfulPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int high = std::max({c.red(), c.green(), c.blue()});
            const int low = std::min({c.red(), c.green(), c.blue()});
            // Grey has a spread of 0 and a near-white such as #f9fafb a spread of 2, while the
            // amber #f59e0b has 245 - 11 = 234 and is counted.
            if (high - low > 60)
                ++count;
        }
    }
    return count;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, after initTestCase(). It calls
// a slot once for each row when a matching _data slot exists.
class TstWidgets : public QObject {
    Q_OBJECT

private slots:
    // From here on Qt takes animation time from m_driver, so an animation moves only when a test
    // calls advanceBy(). It has to be in place before the first scene starts an animation.
    void initTestCase() { m_driver.install(); }

    void quickMenuWidgetSizes_data();
    void quickMenuWidgetSizes();
    void hoverLook_data();
    void hoverLook();
    void clicksEmit_data();
    void clicksEmit();
    void pageHeaderTitleIsNotTheBackButton();
    void toolbarButtonIsNotShrunkByItsRow();
    void textFieldShowsFocusRingOnlyWithFocus();
    void comboBoxPicksAChoice();
    void pulsingTextFadesToHalfAndBack();
    void emojiDrawnInColour_data();
    void emojiDrawnInColour();
    void emojiChainsStartWithAnEmojiFreeTextFont_data();
    void emojiChainsStartWithAnEmojiFreeTextFont();
    void formatTimeFromQml();
    void shadowPiecesMakeTheWholeShadow_data();
    void shadowPiecesMakeTheWholeShadow();
    void shadowItemDrawsTheWholeShadow();
    void allWidgetsTogether();

private:
    // Outlives the scenes, which are local to the test functions, so no animation is left running
    // on a destroyed driver.
    ManualAnimationDriver m_driver;
};

void TstWidgets::quickMenuWidgetSizes_data()
{
    // The column names and types must match the QFETCH calls in the test, and each row streams its
    // values in this order.
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QSize>("size");
    QTest::addRow("ToolbarButton") << QByteArray(
                                          "ToolbarButton { objectName: 'widget'; icon: '💬'; label: 'Chat'; "
                                          "active: false }")
                                   << QSize(26, 26);
    QTest::addRow("ControlButton")
        << QByteArray("ControlButton { objectName: 'widget'; glyph: '▶'; color: '#16a34a' }")
        << QSize(30, 30);
}

void TstWidgets::quickMenuWidgetSizes()
{
    QFETCH(QByteArray, qml);
    QFETCH(QSize, size);
    Scene scene(qml);
    QVERIFY2(scene.widget, qPrintable(scene.error));
    // The snippets set no width or height, so this is the size the widget gives itself.
    QCOMPARE(scene.widget->size().toSize(), size);
}

void TstWidgets::hoverLook_data()
{
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QPointF>("probe"); // a point of the background (or border) clear of text
    QTest::addColumn<QColor>("idle");
    QTest::addColumn<QColor>("hovered");

    // Colours hold alpha in eight bits, so the fractions are rounded here: 0.03 becomes 8, 0.06
    // becomes 15 and 0.08 becomes 20. On the white window those blacks show as 247, 240 and 235.
    const QColor shade03(0, 0, 0, qRound(0.03 * 255));
    const QColor shade06(0, 0, 0, qRound(0.06 * 255));
    const QColor shade08(0, 0, 0, qRound(0.08 * 255));
    const QColor accent10(99, 102, 241, qRound(0.1 * 255));
    const QColor accent06(99, 102, 241, qRound(0.06 * 255));
    const QColor accent08(99, 102, 241, qRound(0.08 * 255));
    const QColor accent20(99, 102, 241, qRound(0.2 * 255));
    const QColor accent30(99, 102, 241, qRound(0.3 * 255));
    const QColor white(Qt::white);

    // Left open at "active: " so that each row can finish it with "false }" or "true }". The
    // offset of 20 leaves white window around the widget.
    const QByteArray toolbar =
        "ToolbarButton { objectName: 'widget'; x: 20; y: 20; icon: '💬'; label: 'Chat'; active: ";
    QTest::addRow("inactive ToolbarButton fills under the pointer")
        << toolbar + "false }" << QPointF(3, 13) << white << shade06;
    // Equal idle and hovered colours make the row check that the pointer changes nothing.
    QTest::addRow("active ToolbarButton keeps its tint")
        << toolbar + "true }" << QPointF(3, 13) << accent10 << accent10;

    const QByteArray tile =
        "AppTile { objectName: 'widget'; x: 20; y: 20; width: 120; icon: '🍅'; label: 'Pomodoro'; "
        "description: 'Focus timer'; active: ";
    // The probe at x 100 reads the fill and the one at x 0 in the next row reads the border,
    // because the two change to different tints: 0.08 and 0.2 of the accent.
    QTest::addRow("inactive AppTile background")
        << tile + "false }" << QPointF(100, 20) << shade03 << accent08;
    QTest::addRow("inactive AppTile border") << tile + "false }" << QPointF(0, 20) << shade03 << accent20;
    QTest::addRow("active AppTile background") << tile + "true }" << QPointF(100, 20) << accent06 << accent06;
    QTest::addRow("active AppTile border") << tile + "true }" << QPointF(0, 20) << accent30 << accent30;

    QTest::addRow("ControlButton darkens")
        << QByteArray("ControlButton { objectName: 'widget'; x: 20; y: 20; glyph: '▶'; color: '#16a34a' }")
        << QPointF(4, 4) << shade03 << shade08;
    QTest::addRow("PageHeader back button")
        << QByteArray("PageHeader { objectName: 'widget'; x: 20; y: 20; width: 200; title: 'Pomodoro' }")
        << QPointF(9, 7) << white << shade06;

    QTest::addRow("PrimaryButton darkens")
        << QByteArray("PrimaryButton { objectName: 'widget'; x: 20; y: 20; width: 120; text: 'Save' }")
        << QPointF(4, 18) << QColor(0x63, 0x66, 0xf1) << QColor(0x4f, 0x46, 0xe5);
    QTest::addRow("SecondaryButton fills")
        << QByteArray("SecondaryButton { objectName: 'widget'; x: 20; y: 20; width: 120; text: 'Cancel' }")
        << QPointF(4, 18) << white << QColor(0xf9, 0xfa, 0xfb);
    QTest::addRow("unselected SelectionTile border darkens")
        << QByteArray(
               "SelectionTile { objectName: 'widget'; x: 20; y: 20; width: 120; height: 60; text: 'Sheep'; "
               "selected: false }")
        << QPointF(1, 30) << QColor(0xe5, 0xe7, 0xeb) << QColor(0xd1, 0xd5, 0xdb);
    // The accent border must survive the hover that darkens the border of the unselected tile in
    // the row above.
    QTest::addRow("selected SelectionTile keeps the accent")
        << QByteArray(
               "SelectionTile { objectName: 'widget'; x: 20; y: 20; width: 120; height: 60; text: 'Sheep'; "
               "selected: true }")
        << QPointF(1, 30) << QColor(0x63, 0x66, 0xf1) << QColor(0x63, 0x66, 0xf1);
}

void TstWidgets::hoverLook()
{
    QFETCH(QByteArray, qml);
    QFETCH(QPointF, probe);
    QFETCH(QColor, idle);
    QFETCH(QColor, hovered);

    Scene scene(qml);
    QVERIFY2(scene.widget, qPrintable(scene.error));
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    // Near the bottom right corner of the 320 by 200 window and clear of the widgets in the table,
    // which start at 20, 20 and are at most 200 wide.
    const QPoint outside(300, 190);
    QTest::mouseMove(&scene.window, outside);
    // One second of animation time has to outlast the colour easing, or the probe would read a
    // colour from halfway through it.
    m_driver.advanceBy(1000);
    QVERIFY2(near(scene.pixel(probe), overWhite(idle)), qPrintable(scene.pixel(probe).name()));

    // The pointer goes two pixels to the right of the probe. For a border probe at x 0 that puts
    // it at x 2, inside the tile and not on its outermost column. A new probe needs a point of the
    // widget at that distance too.
    QTest::mouseMove(&scene.window, scene.widgetPoint(probe + QPointF(2, 0)));
    m_driver.advanceBy(1000);
    QVERIFY2(near(scene.pixel(probe), overWhite(hovered)), qPrintable(scene.pixel(probe).name()));

    // Leaving must bring back the idle look, so a hover state that sticks fails here.
    QTest::mouseMove(&scene.window, outside);
    m_driver.advanceBy(1000);
    QVERIFY2(near(scene.pixel(probe), overWhite(idle)), qPrintable(scene.pixel(probe).name()));
}

void TstWidgets::clicksEmit_data()
{
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QPointF>("at");
    // SIGNAL() turns the signature into the text that QSignalSpy accepts. This lets one table
    // cover clicked() and back(), on types that have no C++ class here.
    QTest::addRow("ToolbarButton") << QByteArray("ToolbarButton { objectName: 'widget'; x: 20; y: 20; icon: "
                                                 "'⚙️'; label: 'Settings'; active: true }")
                                   << QByteArray(SIGNAL(clicked())) << QPointF(13, 13);
    QTest::addRow("AppTile")
        << QByteArray("AppTile { objectName: 'widget'; x: 20; y: 20; icon: '🔥'; label: 'Campfire'; "
                      "description: 'Light a fire'; active: false }")
        << QByteArray(SIGNAL(clicked())) << QPointF(10, 10);
    QTest::addRow("ControlButton") << QByteArray(
                                          "ControlButton { objectName: 'widget'; x: 20; y: 20; glyph: '⏸'; "
                                          "color: '#f59e0b' }")
                                   << QByteArray(SIGNAL(clicked())) << QPointF(15, 15);
    QTest::addRow("PageHeader back") << QByteArray(
                                            "PageHeader { objectName: 'widget'; x: 20; y: 20; width: 200; "
                                            "title: 'Calendar' }")
                                     << QByteArray(SIGNAL(back())) << QPointF(12, 10);
    QTest::addRow("PrimaryButton")
        << QByteArray("PrimaryButton { objectName: 'widget'; x: 20; y: 20; text: 'Next' }")
        << QByteArray(SIGNAL(clicked())) << QPointF(10, 10);
    QTest::addRow("SelectionTile") << QByteArray(
                                          "SelectionTile { objectName: 'widget'; x: 20; y: 20; text: 'Cat'; "
                                          "selected: false }")
                                   << QByteArray(SIGNAL(clicked())) << QPointF(10, 10);
}

void TstWidgets::clicksEmit()
{
    QFETCH(QByteArray, qml);
    QFETCH(QByteArray, signal);
    QFETCH(QPointF, at);
    Scene scene(qml);
    QVERIFY2(scene.widget, qPrintable(scene.error));
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    QSignalSpy spy(scene.widget, signal.constData());
    // The signal is looked up by name at run time, so a wrong name compiles and is caught here.
    QVERIFY(spy.isValid());

    // A click on the empty window first shows that the widget does not react to clicks beyond its
    // own area.
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, QPoint(300, 190));
    QCOMPARE(spy.count(), 0);
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, scene.widgetPoint(at));
    // The spy keeps counting from its creation, so 1 means that the click on the widget emitted
    // once and the earlier one not at all.
    QCOMPARE(spy.count(), 1);
}

void TstWidgets::pageHeaderTitleIsNotTheBackButton()
{
    Scene scene("PageHeader { objectName: 'widget'; x: 20; y: 20; width: 200; title: 'Calendar' }");
    QVERIFY2(scene.widget, qPrintable(scene.error));
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    QSignalSpy spy(scene.widget, SIGNAL(back()));
    // x 120 is on the title side of the 200 wide header, while clicksEmit() presses the button at
    // x 12. A back area stretched across the whole header would pass that test and fail this one.
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, scene.widgetPoint(QPointF(120, 10)));
    QCOMPARE(spy.count(), 0);
    QTest::mouseMove(&scene.window, scene.widgetPoint(QPointF(120, 10)));
    QCOMPARE(scene.widget->property("backHovered").toBool(), false);
}

void TstWidgets::toolbarButtonIsNotShrunkByItsRow()
{
    // Two buttons of 26 need 52 in a row of 40, and the filler asks for 100 more, so the layout
    // has to squeeze something. The button must keep its 26.
    Scene scene("RowLayout { width: 40; spacing: 0\n"
                "  ToolbarButton { objectName: 'widget'; icon: '💬'; label: 'Chat'; active: false }\n"
                "  ToolbarButton { icon: '⚙️'; label: 'Settings'; active: false }\n"
                "  Rectangle { Layout.fillWidth: true; implicitWidth: 100; height: 10 }\n"
                "}");
    QVERIFY2(scene.widget, qPrintable(scene.error));
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    QCOMPARE(scene.widget->width(), 26.0);
}

void TstWidgets::textFieldShowsFocusRingOnlyWithFocus()
{
    Scene scene("ColumnLayout { x: 20; y: 20; width: 200; spacing: 20\n"
                "  StyledTextField { objectName: 'widget'; placeholderText: 'Name' }\n"
                "  StyledTextArea { objectName: 'area'; text: '<b>not bold</b>' }\n"
                "}");
    QVERIFY2(scene.widget, qPrintable(scene.error));
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    // One pixel to the left of the field at half its height, where the ring is painted outside the
    // field's own bounds. The layout's x of 20 leaves room for it.
    const QPointF justOutside(-1, scene.widget->height() / 2);
    const QColor ring(0xa5, 0xb4, 0xfc);
    // The field must not take focus by itself when the window opens, or this check would already
    // find the ring.
    QVERIFY(!near(scene.pixel(justOutside), ring));
    // The border at x 0 is opaque, so it is compared exactly and without overWhite().
    QCOMPARE(scene.pixel(QPointF(0, scene.widget->height() / 2)), QColor(0xe5, 0xe7, 0xeb));

    scene.widget->forceActiveFocus();
    // No animation time passes between taking focus and this reading, so the ring has to appear at
    // once and not fade in.
    QVERIFY2(near(scene.pixel(justOutside), ring), qPrintable(scene.pixel(justOutside).name()));

    // The text area is for user text: markup stays literal.
    auto *area = scene.root->findChild<QQuickItem *>(QStringLiteral("area"));
    QVERIFY(area);
    // The length counts the characters shown: 15 when the tags stay literal, but 8, for "not
    // bold", if they were read as markup.
    QCOMPARE(area->property("length").toInt(), QStringLiteral("<b>not bold</b>").size());
}

void TstWidgets::comboBoxPicksAChoice()
{
    Scene scene(
        "StyledComboBox { objectName: 'widget'; x: 20; y: 20; width: 160; model: ['Claude', 'OpenAI'] }",
        QSize(320, 240));
    QVERIFY2(scene.widget, qPrintable(scene.error));
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    QSignalSpy activated(scene.widget, SIGNAL(activated(int)));
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, scene.widgetPoint(QPointF(80, 19)));
    // The popup reports opened only after its enter transition has finished, and that transition
    // needs the driver to move.
    m_driver.advanceBy(500);
    auto *popup = scene.widget->property("popup").value<QObject *>();
    QVERIFY(popup);
    QVERIFY(popup->property("opened").toBool());

    // The list is reached through properties because the popup's content has no public C++ class.
    // The cast gives null if the content is not an item, which the next check catches.
    auto *list = qobject_cast<QQuickItem *>(popup->property("contentItem").value<QObject *>());
    QVERIFY(list);
    scene.window.grabWindow(); // lays the list out, as the next frame would
    QQuickItem *second = nullptr;
    // Calls the list's own method by name. If the call fails, or row 1 has no item yet, second
    // stays null and the check below stops the test.
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, second), Q_ARG(int, 1));
    QVERIFY(second);
    // Mapped from the list row itself, because the popup is drawn in the window's overlay and its
    // rows do not lie in the widget's coordinates.
    const QPoint inSecond = second->mapToScene(QPointF(20, second->height() / 2)).toPoint();
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, inSecond);
    m_driver.advanceBy(500);
    // Opening the popup must not count as a choice, so the signal is expected once over both
    // clicks.
    QCOMPARE(activated.count(), 1);
    QCOMPARE(scene.widget->property("currentText").toString(), QStringLiteral("OpenAI"));
}

void TstWidgets::pulsingTextFadesToHalfAndBack()
{
    // The ticker keeps the animation clock running, as the app's other animations do, so the
    // pulse starts on a clock that is already in step with the test's frames.
    Scene scene("PulsingText { objectName: 'widget'; text: 'Thinking...'; visible: false }\n"
                "Item { NumberAnimation on x { from: 0; to: 1; duration: 100; loops: Animation.Infinite } }");
    QVERIFY2(scene.widget, qPrintable(scene.error));
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    // While the text is hidden the clock runs for 200 ms and the opacity must stay at 1, so the
    // pulse cannot begin before the text is shown.
    m_driver.advanceBy(200);
    QCOMPARE(scene.widget->opacity(), 1.0);

    scene.widget->setVisible(true);
    // A single step after showing: the pulse must begin near full opacity and not jump to where it
    // would be had it run while hidden.
    m_driver.advanceBy(16);
    QVERIFY(scene.widget->opacity() > 0.99);
    // 16 + 484 makes 500 ms, half of the way down, so the opacity must lie strictly between the
    // two ends. The range is wide enough for different easing curves.
    m_driver.advanceBy(484);
    QVERIFY(scene.widget->opacity() < 0.95 && scene.widget->opacity() > 0.5);
    // At 1000 ms the fade reaches its low point of 0.5, and the 1000 ms after that bring it back
    // close to 1.
    m_driver.advanceBy(500);
    QVERIFY(qAbs(scene.widget->opacity() - 0.5) < 0.02);
    m_driver.advanceBy(1000);
    QVERIFY(scene.widget->opacity() > 0.98);
    // A second cycle follows.
    m_driver.advanceBy(1000);
    QVERIFY(qAbs(scene.widget->opacity() - 0.5) < 0.02);

    // Hidden, it stops pulsing.
    scene.widget->setVisible(false);
    // One step lets the stop take effect before the value is stored. The value is then expected to
    // stay the same over another 500 ms, wherever in the cycle it stopped.
    m_driver.advanceBy(16);
    const qreal stopped = scene.widget->opacity();
    m_driver.advanceBy(500);
    QCOMPARE(scene.widget->opacity(), stopped);
}

void TstWidgets::emojiDrawnInColour_data()
{
    // The family column holds a QML expression. It is put into the snippet without quotes, so
    // Theme's property is evaluated just as in the real views.
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("emoji");
    // The grinning face, the gear and the pencil are emoji that DejaVu fonts also carry as
    // monochrome outlines; the fire is only in the emoji font.
    QTest::addRow("panel font, smiley") << "Theme.fontFamily" << QStringLiteral("😀");
    QTest::addRow("panel font, fire") << "Theme.fontFamily" << QStringLiteral("🔥");
    QTest::addRow("mono stack, gear") << "Theme.monoFontStack" << QStringLiteral("⚙️");
    QTest::addRow("mono stack, pencil") << "Theme.monoFontStack" << QStringLiteral("✏️");
    QTest::addRow("emoji font, laughing") << "Theme.emojiFontFamily" << QStringLiteral("😂");
}

void TstWidgets::emojiDrawnInColour()
{
    QFETCH(QString, family);
    QFETCH(QString, emoji);
    if (!QFontDatabase::hasFamily(QStringLiteral("Noto Color Emoji")))
        QSKIP("no colour emoji font installed");
    Scene scene(
        QStringLiteral("Text { objectName: 'widget'; font.family: %1; font.pixelSize: 32; text: '%2' }")
            .arg(family, emoji)
            .toUtf8(),
        QSize(64, 64));
    QVERIFY2(scene.widget, qPrintable(scene.error));
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    // Out of 64 * 64 = 4096 pixels more than 100 must be coloured. A monochrome glyph from a text
    // font is drawn in black and grey and gives none.
    QVERIFY2(colourfulPixels(scene.window.grabWindow()) > 100, qPrintable(emoji));
}

// Qt 6.4 draws each character with the first font in the chain that has a glyph for it. Named
// directly, DejaVu Sans draws its own grey smiley, which is why the chains must put a text font
// without emoji first and the colour emoji font right after it.
void TstWidgets::emojiChainsStartWithAnEmojiFreeTextFont_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QStringList>("candidates");
    QTest::addRow("panel") << QString::fromLatin1(bk::panelFontFamily) << bk::panelFontCandidates();
    QTest::addRow("mono") << QString::fromLatin1(bk::monoFontFamily) << bk::monoFontCandidates();
    QTest::addRow("key caps") << QString::fromLatin1(bk::keyCapFontFamily) << bk::keyCapFontCandidates();
}

void TstWidgets::emojiChainsStartWithAnEmojiFreeTextFont()
{
    QFETCH(QString, family);
    QFETCH(QStringList, candidates);
    // The expected order of the chain depends on which fonts the machine has, so the test is
    // skipped where either font is absent.
    if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")) ||
        !QFontDatabase::hasFamily(QStringLiteral("Noto Color Emoji")))
        QSKIP("needs DejaVu Sans and Noto Color Emoji");
    // A candidate counts if it is installed and has no emoji glyphs. With none of that kind there
    // is nothing suitable to put first in the chain, and the test is skipped.
    const bool emojiFreeInstalled = std::any_of(candidates.begin(), candidates.end(), [](const QString &f) {
        return QFontDatabase::hasFamily(f) && !bk::familyHasEmojiGlyphs(f);
    });
    if (!emojiFreeInstalled)
        QSKIP("no emoji-free text font of this stack is installed");

    // Checks the premise before the chains: with DejaVu Sans named directly the smiley comes out
    // with no coloured pixel at all, and familyHasEmojiGlyphs() must agree that the font has emoji
    // glyphs.
    Scene plain("Text { objectName: 'widget'; font.family: 'DejaVu Sans'; font.pixelSize: 32; text: '😀' }",
                QSize(64, 64));
    QVERIFY(plain.widget);
    QVERIFY(QTest::qWaitForWindowExposed(&plain.window));
    QCOMPARE(colourfulPixels(plain.window.grabWindow()), 0);
    QVERIFY(bk::familyHasEmojiGlyphs(QStringLiteral("DejaVu Sans")));

    // Registers the substitutes read on the next line, so it has to run first.
    bk::installFontFallbacks();
    const QStringList chain = QFont::substitutes(family);
    QVERIFY2(chain.size() >= 2, qPrintable(chain.join(u',')));
    QVERIFY2(!bk::familyHasEmojiGlyphs(chain.at(0)), qPrintable(chain.join(u',')));
    // Compared in lower case, so the spelling under which the substitute was registered does not
    // matter.
    QCOMPARE(chain.at(1).toLower(), QStringLiteral("noto color emoji"));
    // The emoji-bearing text fonts stay in the chain, behind the emoji font, for rare symbols.
    QVERIFY(chain.indexOf(QRegularExpression(QStringLiteral("dejavu.*"),
                                             QRegularExpression::CaseInsensitiveOption)) > 1);
}

// Timer views format through the Format singleton.
void TstWidgets::formatTimeFromQml()
{
    // 299 seconds is 4 * 60 + 59, shown as 04:59, and a negative time is shown as zero, not with a
    // minus sign.
    Scene scene("Text { objectName: 'widget'; text: Format.formatTime(299) + ' ' + Format.formatTime(-1) }");
    QVERIFY2(scene.widget, qPrintable(scene.error));
    QCOMPARE(scene.widget->property("text").toString(), QStringLiteral("04:59 00:00"));
}

// Every widget in one scene: all load without warnings, and the picture can be looked at
// (saved when BK_WIDGET_SNAPSHOT names a file).
// A shadow is drawn from a small tile, its edges stretched from one-pixel strips: put together
// it must be the shadow a picture of the whole item shows, for the panels' own shadows, sizes
// with a fraction of a pixel, and items too short along a side to stretch.
void TstWidgets::shadowPiecesMakeTheWholeShadow_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<qreal>("offsetX");
    QTest::addColumn<qreal>("offsetY");
    QTest::addColumn<qreal>("blur");
    QTest::addColumn<qreal>("spread");
    QTest::addColumn<qreal>("radius");
    // 570 by 670 in all.
    const QSizeF panel(420 + 2 * 75, 520 + 2 * 75);
    QTest::addRow("panel") << panel << 0.0 << 25.0 << 50.0 << -12.0 << 16.0;
    QTest::addRow("menu, wide") << QSizeF(340 + 56, 220 + 56) << 0.0 << 4.0 << 24.0 << 0.0 << 16.0;
    QTest::addRow("menu hairline") << QSizeF(340 + 10, 220 + 10) << 0.0 << 1.0 << 4.0 << 0.0 << 16.0;
    QTest::addRow("keyboard card") << QSizeF(260 + 50, 180 + 50) << 0.0 << 10.0 << 15.0 << -3.0 << 12.0;
    // Neither side is a whole number, which puts the rounding between the item's size and the
    // image's pixel size to the test.
    QTest::addRow("fractions of a pixel") << QSizeF(300.4, 201.7) << 3.0 << 4.5 << 12.0 << 2.0 << 8.0;
    QTest::addRow("too low to stretch") << QSizeF(400, 60) << 0.0 << 4.0 << 24.0 << 0.0 << 16.0;
    QTest::addRow("too small either way") << QSizeF(50, 60) << 0.0 << 4.0 << 24.0 << 0.0 << 10.0;
    QTest::addRow("no blur") << QSizeF(200, 150) << 2.0 << 2.0 << 0.0 << 1.0 << 6.0;
}

void TstWidgets::shadowPiecesMakeTheWholeShadow()
{
    QFETCH(QSizeF, size);
    QFETCH(qreal, offsetX);
    QFETCH(qreal, offsetY);
    QFETCH(qreal, blur);
    QFETCH(qreal, spread);
    QFETCH(qreal, radius);
    const bk::BoxShadowShape shape{offsetX, offsetY, blur, spread, radius, QColor(10, 20, 30, 64)};
    // The reference: the shadow rendered in one go at full size.
    const QImage whole = bk::renderBoxShadow(size, shape);
    const QSize pixels = whole.size();

    QSize tilePixels;
    // Gives the source and target rectangles and, through the last argument, the size of the tile
    // that the source rectangles refer to.
    const auto pieces = bk::boxShadowPieces(pixels, shape.cornerSize(), &tilePixels);
    // The tile's size is the item's size less the whole pixels left out, which keeps the fraction.
    // If a 300.4 wide shadow fills 301 pixels and the tile has 101, the tile is rendered at 100.4,
    // so its far edge falls on the same part of a pixel as in the whole.
    const QImage tile = bk::renderBoxShadow(QSizeF(size.width() - (pixels.width() - tilePixels.width()),
                                                   size.height() - (pixels.height() - tilePixels.height())),
                                            shape);
    QCOMPARE(tile.size(), tilePixels);
    QImage drawn(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the pieces are blended over whatever is there.
    // Starting transparent also makes a gap between the pieces show up as a difference.
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    for (const bk::BoxShadowPiece &piece : pieces)
        painter.drawImage(piece.target, tile, piece.source);
    painter.end();

    // One step in a channel is allowed for rounding when strips are stretched and blended. A seam
    // or a piece out of place differs by more wherever the shadow is dark enough.
    QVERIFY2(largestDifference(drawn, whole) <= 1,
             qPrintable(QStringLiteral("differs by %1").arg(largestDifference(drawn, whole))));
    // The tile is what is kept: for a panel, a small part of the whole.
    if (pieces.size() == 8)
        QVERIFY(tilePixels.width() * tilePixels.height() * 2 < pixels.width() * pixels.height());
}

// The item shows the same shadow through the scene graph, and again after it was resized: from
// a size too low to stretch to one that stretches, which needs pieces it did not have before.
void TstWidgets::shadowItemDrawsTheWholeShadow()
{
    Scene scene("BoxShadow { objectName: \"widget\"; x: 10; y: 10; width: 260; height: 170; "
                "offsetY: 4; blur: 24; radius: 16; color: Qt.rgba(0, 0, 0, 0.5) }",
                QSize(400, 300));
    QVERIFY2(scene.root, qPrintable(scene.error));
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    // Must repeat the values in the QML above. The spread and the horizontal offset are not set
    // there and are expected to be 0.
    const bk::BoxShadowShape shape{0, 4, 24, 0, 16, QColor::fromRgbF(0, 0, 0, 0.5)};
    // The first size equals the one in the QML, so the first pass checks the item as created and
    // the second checks it after a real resize.
    for (const QSizeF size : {QSizeF(260, 170), QSizeF(360, 250)}) {
        scene.widget->setSize(size);
        QImage expected(scene.window.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        QPainter painter(&expected);
        // Drawn at 10, 10 to match the item's position, over the same white as the window.
        painter.drawImage(QPointF(10, 10), bk::renderBoxShadow(size, shape));
        painter.end();
        // Brought to the format of the expected image, so that both are read pixel by pixel in the
        // same way.
        const QImage shown = scene.window.grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY2(largestDifference(shown, expected) <= 2,
                 qPrintable(QStringLiteral("%1 x %2 differs by %3")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(largestDifference(shown, expected))));
    }
}

void TstWidgets::allWidgetsTogether()
{
    // Set before the scene is built, so that a warning printed while the QML loads fails the test
    // too. The pattern matches any text.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QFile file(QStringLiteral(BK_TEST_DATA_DIR "/WidgetGallery.qml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is used as a snippet inside Scene's wrapper, so it must contain objects alone and
    // no import lines.
    Scene scene(file.readAll(), QSize(720, 560));
    // Checks root and not widget, since this scene as a whole is under test and need not name one
    // object "widget".
    QVERIFY2(scene.root, qPrintable(scene.error));
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    m_driver.advanceBy(1000);
    const QImage image = scene.window.grabWindow();
    QVERIFY(colourfulPixels(image) > 0);
    // Unset and empty are treated alike: no picture is saved. When a name is given, a failed save
    // fails the test.
    const QByteArray target = qgetenv("BK_WIDGET_SNAPSHOT");
    if (!target.isEmpty())
        QVERIFY(image.save(QString::fromLocal8Bit(target)));
}

int main(int argc, char **argv)
{
    // Offscreen with the software scene graph: the renderer the overlay uses on Linux.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Both settings have to come early: the platform plugin is chosen when the application object
    // is built, and the graphics API must be set before the first Quick window exists.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    // Created after the application and destroyed before it, because the driver it holds and the
    // windows in its tests need a living application.
    TstWidgets test;
    // Returns the number of failed tests, so the process exits with 0 when all pass.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_widgets.moc"
