#include "RoundedShape.h"

#include <QtTest>

using namespace bk;

// The outline that cuts a card out of an uncomposited overlay: the corner pixels a rounded card
// leaves transparent must not be in it (X would show them black), and nothing the card paints may
// fall outside it.
class RoundedShapeTest : public QObject {
    Q_OBJECT

private slots:
    void cornersAreCutAndTheRestKept_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("inside");
        const QSizeF card(250, 120);
        QTest::addRow("corner pixel") << card << 12.0 << QPoint(0, 0) << false;
        QTest::addRow("near the corner on the diagonal") << card << 12.0 << QPoint(2, 2) << false;
        QTest::addRow("bottom-right corner") << card << 12.0 << QPoint(249, 119) << false;
        QTest::addRow("top edge past the arc") << card << 12.0 << QPoint(12, 0) << true;
        QTest::addRow("left edge below the arc") << card << 12.0 << QPoint(0, 12) << true;
        QTest::addRow("inside the arc") << card << 12.0 << QPoint(5, 5) << true;
        QTest::addRow("centre") << card << 12.0 << QPoint(125, 60) << true;
        QTest::addRow("square corners keep the corner") << card << 0.0 << QPoint(0, 0) << true;
        QTest::addRow("a radius past half the height is a pill")
            << QSizeF(26, 10) << 50.0 << QPoint(0, 0) << false;
        QTest::addRow("pill middle") << QSizeF(26, 10) << 50.0 << QPoint(13, 0) << true;
    }

    void cornersAreCutAndTheRestKept()
    {
        QFETCH(QSizeF, size);
        QFETCH(qreal, radius);
        QFETCH(QPoint, point);
        QFETCH(bool, inside);
        const QRegion region = RoundedShape::roundedRect(size, radius);
        QCOMPARE(region.contains(point), inside);
        QVERIFY(QRect(QPoint(0, 0), size.toSize()).contains(region.boundingRect()));
    }

    void aPolygonOutlineIsUsedAsGiven()
    {
        RoundedShape shape;
        shape.setSize(QSizeF(20, 20));
        shape.setRadius(4);
        // A tail: a triangle pointing down.
        shape.setPoints({QPointF(0, 0), QPointF(20, 0), QPointF(10, 10)});
        const QRegion region = shape.drawnRegion();
        QVERIFY(region.contains(QPoint(10, 2)));
        QVERIFY(!region.contains(QPoint(1, 8)));
        QVERIFY(!region.contains(QPoint(10, 15)));
    }
};

QTEST_GUILESS_MAIN(RoundedShapeTest)
#include "tst_roundedshape.moc"
