#include "HitTest.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>
#include <memory>

using bk::hitTest;

namespace {

// A 400 x 400 overlay. Quadrant by quadrant:
// top left: a plain MouseArea under an interactive panel that partly covers it, with a text
// label (no pointer) over the panel's button; top right: z order, declaration order and
// children painted below their parent; bottom left: invisible, disabled, hover-only and
// clipped things, a button on a card that takes no pointer itself; bottom right: pointer
// handlers, a rotated area, a child outside its parent and a Flickable.
const char *scene = R"(
import QtQuick
import QtQuick.Controls.Basic
Item {
    width: 400; height: 400

    MouseArea { objectName: "plainArea"; x: 0; y: 0; width: 100; height: 100 }
    Rectangle {
        objectName: "panel"; property bool interactive: true
        x: 50; y: 50; width: 140; height: 140
        MouseArea { objectName: "panelBackground"; anchors.fill: parent }
        MouseArea {
            objectName: "panelButton"; x: 10; y: 10; width: 60; height: 30
            Text { objectName: "buttonLabel"; anchors.fill: parent; text: "Send" }
        }
        Item { objectName: "panelGap"; x: 100; y: 100; width: 40; height: 40 }
    }
    Rectangle { objectName: "decoration"; z: 5; x: 170; y: 170; width: 30; height: 30 }

    MouseArea { objectName: "zHigh"; z: 2; x: 200; y: 0; width: 50; height: 50 }
    MouseArea {
        objectName: "zLowInteractive"; property bool interactive: true
        z: 1; x: 200; y: 0; width: 100; height: 50
    }
    MouseArea { objectName: "first"; x: 300; y: 0; width: 100; height: 50 }
    MouseArea { objectName: "second"; x: 350; y: 0; width: 50; height: 50 }
    MouseArea {
        objectName: "parentArea"; x: 200; y: 100; width: 100; height: 50
        MouseArea { objectName: "belowParent"; z: -1; x: 0; y: 0; width: 150; height: 50 }
        MouseArea { objectName: "aboveParent"; x: 50; y: 0; width: 20; height: 20 }
    }

    MouseArea { objectName: "underHidden"; x: 0; y: 200; width: 100; height: 100 }
    MouseArea { objectName: "hidden"; visible: false; x: 0; y: 200; width: 50; height: 50 }
    Item {
        enabled: false; x: 50; y: 200; width: 50; height: 50
        MouseArea { objectName: "disabledChild"; anchors.fill: parent }
    }
    MouseArea { objectName: "hoverOnly"; acceptedButtons: Qt.NoButton; hoverEnabled: true; x: 0; y: 250; width: 50; height: 50 }
    Item {
        objectName: "hoverHandlerOnly"; x: 50; y: 250; width: 50; height: 50
        HoverHandler {}
    }
    Item {
        clip: true; x: 100; y: 200; width: 50; height: 50
        MouseArea { objectName: "clipped"; x: 0; y: 0; width: 100; height: 50 }
    }

    Item {
        objectName: "tapItem"; x: 200; y: 200; width: 50; height: 50
        TapHandler {}
    }
    Item {
        objectName: "interactiveParent"; property bool interactive: true; x: 250; y: 200; width: 10; height: 10
        MouseArea { objectName: "outsideParent"; x: 20; y: 20; width: 30; height: 30 }
    }
    MouseArea { objectName: "rotated"; rotation: 45; x: 300; y: 300; width: 60; height: 60 }
    Rectangle {
        property bool interactive: true
        x: 100; y: 300; width: 100; height: 100
        Button { objectName: "button"; x: 0; y: 0; width: 80; height: 40; text: "Save" }
    }
    Flickable {
        objectName: "list"; x: 200; y: 300; width: 60; height: 60
        contentHeight: 200
    }
}
)";

} // namespace

class TestHitTest : public QObject {
    Q_OBJECT
public:
    static void initMain() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

private slots:
    void initTestCase();
    void topmostPointerTaker_data();
    void topmostPointerTaker();
    void followsItemsThatMoveOrHide();
    void interactiveRegionAgreesWithTheHitTest();

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickItem> m_root;
};

void TestHitTest::initTestCase()
{
    QQmlComponent component(&m_engine);
    component.setData(scene, QUrl(QStringLiteral("qrc:/HitTestScene.qml")));
    m_root.reset(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(m_root, qPrintable(component.errorString()));
}

void TestHitTest::topmostPointerTaker_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QString>("expected"); // objectName, empty for nothing
    QTest::addColumn<bool>("interactive");

    QTest::addRow("plain area") << QPointF(10, 10) << "plainArea" << false;
    QTest::addRow("panel above the area it overlaps") << QPointF(90, 90) << "panelBackground" << true;
    QTest::addRow("nested area of the panel") << QPointF(65, 65) << "panelButton" << true;
    QTest::addRow("label looked through to its button") << QPointF(70, 70) << "panelButton" << true;
    QTest::addRow("empty item inside the panel") << QPointF(170, 170) << "panelBackground" << true;
    QTest::addRow("decoration above the panel looked through")
        << QPointF(175, 175) << "panelBackground" << true;
    QTest::addRow("decoration outside the panel") << QPointF(195, 195) << "" << false;
    QTest::addRow("nothing there") << QPointF(150, 20) << "" << false;
    QTest::addRow("off the overlay") << QPointF(-5, 10) << "" << false;

    QTest::addRow("higher z wins") << QPointF(220, 20) << "zHigh" << false;
    QTest::addRow("lower z where alone") << QPointF(270, 20) << "zLowInteractive" << true;
    QTest::addRow("same z: the later sibling") << QPointF(360, 20) << "second" << false;
    QTest::addRow("same z: the earlier one where alone") << QPointF(310, 20) << "first" << false;
    QTest::addRow("child above its parent") << QPointF(255, 105) << "aboveParent" << false;
    QTest::addRow("negative-z child below its parent") << QPointF(210, 110) << "parentArea" << false;
    QTest::addRow("negative-z child beyond its parent") << QPointF(320, 110) << "belowParent" << false;

    QTest::addRow("invisible area looked through") << QPointF(10, 210) << "underHidden" << false;
    QTest::addRow("disabled area looked through") << QPointF(60, 210) << "underHidden" << false;
    QTest::addRow("hover-only area looked through") << QPointF(10, 260) << "underHidden" << false;
    QTest::addRow("hover handler looked through") << QPointF(60, 260) << "underHidden" << false;
    QTest::addRow("child inside the clip") << QPointF(140, 220) << "clipped" << false;
    QTest::addRow("child outside the clip") << QPointF(160, 220) << "" << false;

    QTest::addRow("tap handler") << QPointF(210, 210) << "tapItem" << false;
    QTest::addRow("child outside an interactive parent") << QPointF(275, 225) << "outsideParent" << true;
    QTest::addRow("rotated area at its centre") << QPointF(330, 330) << "rotated" << false;
    QTest::addRow("rotated area: corner of the unrotated box") << QPointF(303, 303) << "" << false;
    QTest::addRow("rotated area: corner swung outside the box") << QPointF(330, 292) << "rotated" << false;
    QTest::addRow("button under its own label") << QPointF(140, 320) << "button" << true;
    QTest::addRow("bare part of an interactive card") << QPointF(140, 380) << "" << false;
    QTest::addRow("flickable counts as interactive") << QPointF(230, 330) << "list" << true;
}

void TestHitTest::topmostPointerTaker()
{
    QFETCH(QPointF, point);
    QFETCH(QString, expected);
    QFETCH(bool, interactive);

    const bk::HitResult hit = hitTest(m_root.get(), point);
    QCOMPARE(hit.item ? hit.item->objectName() : QString(), expected);
    QCOMPARE(hit.interactive, interactive);
}

void TestHitTest::followsItemsThatMoveOrHide()
{
    // The hit test reads the live scene: no cached geometry survives a change.
    auto *panel = m_root->findChild<QQuickItem *>("panel");
    QVERIFY(panel);
    QCOMPARE(hitTest(m_root.get(), {90, 90}).item->objectName(), "panelBackground");
    panel->setX(150);
    QCOMPARE(hitTest(m_root.get(), {90, 90}).item->objectName(), "plainArea");
    QCOMPARE(hitTest(m_root.get(), {165, 65}).item->objectName(), "panelButton");
    panel->setVisible(false);
    QCOMPARE(hitTest(m_root.get(), {165, 65}).item, nullptr);
    panel->setVisible(true);
    panel->setX(50);
    panel->setZ(-1); // now painted below the plain area
    QCOMPARE(hitTest(m_root.get(), {90, 90}).item->objectName(), "plainArea");
    panel->setZ(0);
}

void TestHitTest::interactiveRegionAgreesWithTheHitTest()
{
    // Every pixel of the scene, tested at its centre, lies in the region exactly when the hit test
    // keeps it in the overlay. Only the rotated area counts with its bounding box in the region.
    auto *rotated = m_root->findChild<QQuickItem *>("rotated");
    QVERIFY(rotated);
    const QRect rotatedBox =
        rotated->mapRectToItem(m_root.get(), QRectF(0, 0, rotated->width(), rotated->height()))
            .toAlignedRect();
    const QRegion region = bk::interactiveRegion(m_root.get());
    QVERIFY(!region.isEmpty());
    int interactivePixels = 0;
    for (int y = -2; y < 402; ++y) {
        for (int x = -2; x < 402; ++x) {
            if (rotatedBox.contains(x, y))
                continue;
            const bool interactive = hitTest(m_root.get(), QPointF(x + 0.5, y + 0.5)).interactive;
            interactivePixels += interactive ? 1 : 0;
            if (region.contains(QPoint(x, y)) != interactive)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2: the hit test says %3")
                                     .arg(x)
                                     .arg(y)
                                     .arg(interactive ? "interactive" : "not interactive")));
        }
    }
    QVERIFY(interactivePixels > 1000);

    // It reads the live scene too.
    auto *panel = m_root->findChild<QQuickItem *>("panel");
    panel->setVisible(false);
    QVERIFY(!bk::interactiveRegion(m_root.get()).contains(QPoint(90, 90)));
    panel->setVisible(true);
    QVERIFY(bk::interactiveRegion(m_root.get()).contains(QPoint(90, 90)));
}

QTEST_MAIN(TestHitTest)
#include "tst_hittest.moc"
