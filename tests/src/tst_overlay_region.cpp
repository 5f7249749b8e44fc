// Where the overlay paints: the region kept between frames must always be the one a fresh look at
// the items gives, and the parts reported as newly drawn must be only those an outlined item
// changed.
#include "DrawnShape.h"
#include "geometry/OverlayRegion.h"
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// Poses a small tree of items, lets bk::OverlayRegion measure it, and compares the result with a
// newly built region or with rectangles worked out by hand. Changing a Scene measures nothing by
// itself, so each check follows a pose and then an update(). The last test builds a real card from
// the shell's QML module instead, which is why the plugin is imported here and why main() sets up
// a GUI application without a visible screen.
Q_IMPORT_QML_PLUGIN(Burrowkin_ShellPlugin)

namespace {

// A part of the overlay that takes the pointer and is cut along what its children paint.
class Marked : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool interactive MEMBER m_interactive)
    Q_PROPERTY(bool shapeByContent MEMBER m_byContent)

private:
    // Tests switch these by property name. The properties have no NOTIFY signal, so a change shows
    // only once the next update() reads the tree.
    bool m_interactive = true;
    bool m_byContent = true;
};

// Paints nothing itself: it reports whatever the test stored in picture, in its own coordinates,
// so the expected region can be worked out from that alone.
class Outlined : public QQuickItem, public bk::DrawnShape {
    Q_OBJECT
public:
    QRegion picture;
    QRegion drawnRegion() const override { return picture; }
};

// An aggregate, so rows may leave off trailing members: {95, 50} is upright with picture 0, and
// {13, 10, 0, 1} shows the other picture. Position goes to the Marked parent, rotation in degrees
// and picture to its Outlined child.
struct Pose {
    qreal x = 0;
    qreal y = 0;
    qreal rotation = 0;
    int picture = 0;
};

const QRegion &picture(int index)
{
    // The first is 8 wide for four rows, then 4 wide on the right for eight more; the second is a
    // 4 by 12 bar on the left. They share just the top left 4 by 4 square, so taking one for the
    // other changes the area.
    static const QRegion ell = QRegion(0, 0, 8, 4) + QRegion(4, 4, 4, 8);
    static const QRegion bar(0, 0, 4, 12);
    return index == 0 ? ell : bar;
}

// setParentItem() sets the visual parent and gives no ownership. The members are destroyed in
// reverse order, children before the items that hold them.
struct Scene {
    Scene()
    {
        marked.setParentItem(&root);
        outlined.setParentItem(&marked);
        outlined.setSize({16, 16});
        // With the size of 16 by 16 the item turns about (8, 16), so a tilt moves the picture's
        // top the furthest.
        outlined.setTransformOrigin(QQuickItem::Bottom);
        outlined.picture = picture(0);
    }
    void pose(const Pose &p)
    {
        marked.setPosition({p.x, p.y});
        outlined.setRotation(p.rotation);
        outlined.picture = picture(p.picture);
    }
    QQuickItem root;
    Marked marked;
    Outlined outlined;
};

bool sameArea(const QRegion &a, const QRegion &b)
{
    // Compares covered pixels, so two regions cut into different rectangles still match.
    return (a ^ b).isEmpty();
}

} // namespace

Q_DECLARE_METATYPE(Pose)
Q_DECLARE_METATYPE(QList<Pose>)

class TestOverlayRegion : public QObject {
    Q_OBJECT

private slots:
    void keptRegionMatchesAFreshLook_data()
    {
        QTest::addColumn<QList<Pose>>("poses");
        QTest::addColumn<qreal>("ratio");
        QTest::addRow("moved by whole pixels")
            << QList<Pose>{{10, 10}, {13, 10}, {13, 18}, {10, 10}} << qreal(1);
        QTest::addRow("moved by parts of a pixel")
            << QList<Pose>{{10, 10}, {10.5, 10}, {11, 10.25}, {10, 10}} << qreal(1);
        QTest::addRow("tilted and moved")
            << QList<Pose>{{10, 10, 5}, {14, 12, 5}, {14, 12, 0}, {20, 20, 5}, {20, 20, -5}} << qreal(1);
        QTest::addRow("scaled screen")
            << QList<Pose>{{10, 10}, {11, 10}, {12, 12}, {12, 12, 3}} << qreal(1.5);
        // At x = 95 the picture reaches to 103 and loses its right part. At (97, 95) three columns
        // of its top remain, and at x = -6 two columns, so the region is cut but never empty, as
        // the test requires.
        QTest::addRow("across the window's edge")
            << QList<Pose>{{50, 50}, {95, 50}, {50, 50}, {97, 95}, {20, 20}, {-6, 20}, {20, 20}} << qreal(1);
        QTest::addRow("pictures changed")
            << QList<Pose>{{10, 10, 0, 0}, {12, 10, 0, 1}, {14, 10, 0, 0}, {16, 10, 0, 0}, {16, 10, 0, 1}}
            << qreal(1);
    }

    void keptRegionMatchesAFreshLook()
    {
        QFETCH(QList<Pose>, poses);
        QFETCH(qreal, ratio);
        const QRectF bounds(0, 0, 100, 100);
        Scene scene;
        // Lives through all poses of a row, so whatever it carries over from earlier updates is
        // put to the test; the fresh one below starts from nothing each time.
        bk::OverlayRegion kept;
        for (const Pose &pose : poses) {
            scene.pose(pose);
            kept.update(&scene.root, bounds, ratio);
            bk::OverlayRegion fresh;
            fresh.update(&scene.root, bounds, ratio);
            QVERIFY(!fresh.region().isEmpty());
            QVERIFY2(sameArea(kept.region(), fresh.region()),
                     qPrintable(QStringLiteral("at (%1, %2)").arg(pose.x).arg(pose.y)));
        }
    }

    // The region of an outlined item, worked out by hand: its picture moved to where it stands,
    // scaled to device pixels, cut by the window's edge.
    void outlineIsThePictureWhereItStands_data()
    {
        QTest::addColumn<Pose>("pose");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QRegion>("expected");
        QTest::addRow("moved by whole pixels") << Pose{13, 21} << qreal(1) << picture(0).translated(13, 21);
        QTest::addRow("across the right edge")
            << Pose{95, 50} << qreal(1) << (picture(0).translated(95, 50) & QRect(0, 0, 100, 100));
        QTest::addRow("above the top edge")
            << Pose{20, -6} << qreal(1) << (picture(0).translated(20, -6) & QRect(0, 0, 100, 100));
        // Columns 10.5 to 18.5 touch the pixels 10 to 18, so the width grows from 8 to 9, and the
        // lower part from 4 to 5. Rows stay as they are.
        QTest::addRow("by part of a pixel")
            << Pose{10.5, 10} << qreal(1) << QRegion(10, 10, 9, 4) + QRegion(14, 14, 5, 8);
        QTest::addRow("scaled screen")
            << Pose{10, 10} << qreal(1.5) << QRegion(15, 15, 12, 6) + QRegion(21, 21, 6, 12);
    }

    void outlineIsThePictureWhereItStands()
    {
        QFETCH(Pose, pose);
        QFETCH(qreal, ratio);
        QFETCH(QRegion, expected);
        Scene scene;
        scene.pose(pose);
        bk::OverlayRegion region;
        region.update(&scene.root, QRectF(0, 0, 100, 100), ratio);
        QVERIFY2(sameArea(region.region(), expected),
                 qPrintable(QStringLiteral("%1 rectangles, bounds %2,%3 %4x%5")
                                .arg(region.region().rectCount())
                                .arg(region.region().boundingRect().x())
                                .arg(region.region().boundingRect().y())
                                .arg(region.region().boundingRect().width())
                                .arg(region.region().boundingRect().height())));
    }

    void tellsWhatOutlinesNewlyDrew()
    {
        const QRectF bounds(0, 0, 100, 100);
        Scene scene;
        bk::OverlayRegion region;
        scene.pose({10, 10});
        region.update(&scene.root, bounds, 1);
        QVERIFY(!region.region().isEmpty());
        QVERIFY(region.redrawn().isEmpty()); // first seen: its first drawing is not known to cover it

        scene.pose({13, 10});
        region.update(&scene.root, bounds, 1);
        // The whole picture at its new place counts as drawn, not just the three columns it
        // gained.
        QVERIFY(sameArea(region.redrawn(), picture(0).translated(13, 10)));

        region.update(&scene.root, bounds, 1);
        QVERIFY(region.redrawn().isEmpty());

        scene.pose({13, 10, 0, 1});
        region.update(&scene.root, bounds, 1);
        QVERIFY(sameArea(region.redrawn(), picture(1).translated(13, 10)));

        // Marked again after a pause, it is shown without being drawn anew.
        scene.marked.setProperty("interactive", false);
        region.update(&scene.root, bounds, 1);
        QVERIFY(region.region().isEmpty());
        scene.marked.setProperty("interactive", true);
        region.update(&scene.root, bounds, 1);
        QVERIFY(sameArea(region.region(), picture(1).translated(13, 10)));
        QVERIFY(region.redrawn().isEmpty());
    }

    // The list a select opens hangs below the card it belongs to, in the window's popup layer: it
    // is cut in on its own, along its rounded corners.
    void openListIsCutIn()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQuickWindow window;
        window.resize(320, 320);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Burrowkin.Shell\n"
                          "Rectangle { property bool interactive: true; width: 200; height: 60\n"
                          "  StyledComboBox { objectName: 'select'; x: 10; y: 10; width: 180\n"
                          "                   model: ['one', 'two', 'three', 'four', 'five'] } }",
                          QUrl());
        // Declared after the engine, window and component, so the card is destroyed before them.
        std::unique_ptr<QQuickItem> card(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(card, qPrintable(component.errorString()));
        card->setParentItem(window.contentItem());
        window.show();
        auto *popup = card->findChild<QObject *>("select")->property("popup").value<QObject *>();
        QVERIFY(popup);
        QMetaObject::invokeMethod(popup, "open");
        QTRY_VERIFY(popup->property("opened").toBool());
        window.grabWindow(); // lays the list out, as the next frame would

        auto *list = popup->property("background").value<QQuickItem *>();
        QVERIFY(list);
        const QRect listRect = list->mapRectToScene(QRectF(0, 0, list->width(), list->height())).toRect();
        // The card is 60 high, so a list reaching below 80 proves that the points checked next lie
        // outside the card.
        QVERIFY(listRect.bottom() > card->height() + 20);
        bk::OverlayRegion region;
        region.update(window.contentItem(), QRectF(0, 0, 320, 320), 1);
        // Its border and padding too, not only the choices' list inside them.
        QVERIFY(region.region().contains(QPoint(listRect.center().x(), listRect.bottom())));
        // The corner pixel lies outside the rounding, so a plain bounding rectangle would fail
        // here.
        QVERIFY(!region.region().contains(listRect.bottomLeft()));
        QVERIFY(!region.region().contains(QPoint(listRect.right() + 2, listRect.bottom() - 10)));
    }
};

int main(int argc, char **argv)
{
    // Both settings must come first: the platform is chosen as the application is constructed, and
    // the graphics API before the first window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TestOverlayRegion test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_overlay_region.moc"
