// The pet's body in every pose, at every scale, is made of whole cells: solid k by k squares of
// device pixels on one grid, k the same for the whole picture, no blended pixel. Checked from the
// pixels of the pictures alone, for every frame of every character.
#include "CellCheck.h"
#include "CellPicture.h"
#include "CharacterSheets.h"
#include "ColorFilter.h"
#include "FloatingPetPicture.h"
#include "SpriteRenderer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSet>
#include <QTest>
#include <cmath>
#include <optional>

using namespace bk;
using namespace bk::test;

namespace {

struct Pose {
    qreal rotation = 0;
    qreal scaleX = 1;
    qreal scaleY = 1;
};

// The body's picture in `pose`, as both the overlay and the floating picture show it.
QImage bodyPicture(const CharacterSheet &sheet, const SpriteFrame &frame, bool mirrored,
                   const ColorFilter &filter, Pose pose, qreal ratio)
{
    return FloatingPetPicture::compose(frameCells(frame, sheet.palette, filter, mirrored), pose.rotation,
                                       pose.scaleX, pose.scaleY, ratio);
}

// The cell size the pictures must show: 4 points at the ratio, to the nearest whole pixel.
int expectedCell(qreal ratio)
{
    return std::max(1, int(std::floor(4 * ratio + 0.5)));
}

QString frameName(const CharacterSheet &sheet, std::size_t animation, std::size_t index, bool mirrored)
{
    return QStringLiteral("%1 %2 %3%4")
        .arg(QLatin1String(sheet.key.data(), qsizetype(sheet.key.size())))
        .arg(QLatin1String(kAnimationNames[animation].data(), qsizetype(kAnimationNames[animation].size())))
        .arg(index)
        .arg(mirrored ? QStringLiteral(" mirrored, filtered") : QString());
}

// The poses the body animations reach (BodyAnimation.cpp), and a few between and beyond them.
struct NamedPose {
    const char *name;
    Pose pose;
};
constexpr NamedPose kPoses[] = {
    {"at rest", {0, 1, 1}},
    {"tilt -3 (walk, sleep)", {-3, 1, 1}},
    {"tilt +3 (walk)", {3, 1, 1}},
    {"tilt -5 (fall)", {-5, 1, 1}},
    {"tilt +5 (fall)", {5, 1, 1}},
    {"tilt -8 (wave)", {-8, 1, 1}},
    {"tilt +8 (wave)", {8, 1, 1}},
    {"tilt of three view-model quanta", {2.3873241, 1, 1}},
    {"jump squash 1.15 x 0.85", {0, 1.15, 0.85}},
    {"jump stretch 0.92 x 1.1", {0, 0.92, 1.1}},
    {"jump end 0.95 x 1.05", {0, 0.95, 1.05}},
    {"jump in between", {0, 0.9925321, 1.0211608}},
    {"talk 1.05", {0, 1.05, 1.05}},
    {"talk 1.02", {0, 1.02, 1.02}},
    {"stretch 1 x 1.08", {0, 1, 1.08}},
    {"velocity squash 1.2 x 0.8", {0, 1.2, 0.8}},
    {"velocity stretch 0.85 x 1.18", {0, 0.85, 1.18}},
    {"tilted and squashed", {-5, 1.1, 0.9}},
};

struct NamedRatio {
    const char *name;
    qreal ratio;
};
constexpr NamedRatio kRatios[] = {
    {"1", 1},
    {"1.25", 1.25},
    {"1.5", 1.5},
    {"2", 2},
    {"3", 3},
    // Not scales the desktop offers: they must still give whole cells and not crash.
    {"bad 0.75", 0.75},
    {"bad 4", 4},
};

} // namespace

class TestSpriteCells : public QObject {
    Q_OBJECT

private slots:
    void cellSize_data();
    void cellSize();
    void everyPoseIsWholeCells_data();
    void everyPoseIsWholeCells();
    void badPosesStillShowWholeCells_data();
    void badPosesStillShowWholeCells();
    void poseKeepsTheFeet_data();
    void poseKeepsTheFeet();
    void restingBodySitsWhereItAlwaysDid_data();
    void restingBodySitsWhereItAlwaysDid();
};

void TestSpriteCells::cellSize_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("k");
    QTest::addRow("1") << 1.0 << 4;
    QTest::addRow("1.25") << 1.25 << 5;
    QTest::addRow("1.5") << 1.5 << 6;
    QTest::addRow("2") << 2.0 << 8;
    QTest::addRow("3") << 3.0 << 12;
    QTest::addRow("0.75") << 0.75 << 3;
    QTest::addRow("4") << 4.0 << 16;
    QTest::addRow("1.125 rounds a half up") << 1.125 << 5;
    QTest::addRow("0.1 is at least 1") << 0.1 << 1;
    QTest::addRow("0 counts as 1") << 0.0 << 4;
    QTest::addRow("-2 counts as 1") << -2.0 << 4;
    QTest::addRow("NaN counts as 1") << qQNaN() << 4;
}

// The cells measured from the pixels: at rest, the sheep's idle frame is as many whole cells of k
// pixels as the frame paints.
void TestSpriteCells::cellSize()
{
    QFETCH(qreal, ratio);
    QFETCH(int, k);
    QCOMPARE(cellPixels(ratio), k);
    const CharacterSheet &sheep = characterSheet("sheep");
    const QImage picture = bodyPicture(sheep, sheep.animation(Animation::Idle)[0], false, {}, {}, ratio);
    const CellCheck check = checkCells(picture, k, allowedColours(sheep, {}));
    QVERIFY2(check.fault.isEmpty(), qPrintable(check.fault));
    QCOMPARE(check.paintedPixels % (k * k), 0);
    QCOMPARE(check.paintedPixels / (k * k), paintedCellsOf(sheep.animation(Animation::Idle)[0], sheep));
}

void TestSpriteCells::everyPoseIsWholeCells_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<qreal>("rotation");
    QTest::addColumn<qreal>("scaleX");
    QTest::addColumn<qreal>("scaleY");
    for (const NamedRatio &r : kRatios)
        for (const NamedPose &p : kPoses)
            QTest::addRow("scale %s, %s", r.name, p.name)
                << r.ratio << p.pose.rotation << p.pose.scaleX << p.pose.scaleY;
}

void TestSpriteCells::everyPoseIsWholeCells()
{
    QFETCH(qreal, ratio);
    QFETCH(qreal, rotation);
    QFETCH(qreal, scaleX);
    QFETCH(qreal, scaleY);
    const int k = expectedCell(ratio);
    const ColorFilter filter = ColorFilter::forKey("rainbow", 120);

    // One grid for the body at this scale, whatever the pose: the resting sheep's.
    const CharacterSheet &sheep = characterSheet("sheep");
    const QPoint restPhase =
        checkCells(bodyPicture(sheep, sheep.animation(Animation::Idle)[0], false, {}, {}, ratio), k,
                   allowedColours(sheep, {}))
            .phase;
    QVERIFY(restPhase.x() >= 0);
    // With BK_PETVIEW_SHOTS set to a folder, the sheep's idle frame in this pose is saved there to
    // be looked at, four times enlarged.
    if (const QString dir = qEnvironmentVariable("BK_PETVIEW_SHOTS"); !dir.isEmpty()) {
        const QImage picture = bodyPicture(sheep, sheep.animation(Animation::Idle)[0], false, {},
                                           {rotation, scaleX, scaleY}, ratio);
        picture.scaled(picture.size() * 4)
            .save(dir + QStringLiteral("/cells-") + QString::fromLatin1(QTest::currentDataTag()) +
                  QStringLiteral(".png"));
    }

    int pictures = 0;
    for (const CharacterSheet &sheet : characterSheets()) {
        for (std::size_t a = 0; a < kAnimationCount; ++a) {
            const auto frames = sheet.animation(Animation(a));
            for (std::size_t i = 0; i < frames.size(); ++i) {
                // A frame the sheet repeats makes the same pictures again.
                if (&*std::find(sheet.frames.begin(), sheet.frames.end(), frames[i]) != &frames[i]) {
                    pictures += 2;
                    continue;
                }
                // Facing right unfiltered, and facing left with a colour filter.
                for (const bool variant : {false, true}) {
                    const ColorFilter shownFilter = variant ? filter : ColorFilter();
                    const QImage picture = bodyPicture(sheet, frames[i], variant, shownFilter,
                                                       {rotation, scaleX, scaleY}, ratio);
                    const CellCheck check = checkCells(picture, k, allowedColours(sheet, shownFilter));
                    const QString name = frameName(sheet, a, i, variant);
                    QVERIFY2(check.fault.isEmpty(), qPrintable(name + QStringLiteral(": ") + check.fault));
                    QVERIFY2(check.paintedPixels > 0, qPrintable(name + QStringLiteral(": nothing painted")));
                    QVERIFY2(check.phase == restPhase,
                             qPrintable(name + QStringLiteral(": the grid moved from (%1, %2) to (%3, %4)")
                                                   .arg(restPhase.x())
                                                   .arg(restPhase.y())
                                                   .arg(check.phase.x())
                                                   .arg(check.phase.y())));
                    // Nearest-neighbour resampling drops or doubles a few cells, never many.
                    const double cells = double(check.paintedPixels) / (k * k);
                    const double expected = paintedCellsOf(frames[i], sheet) * scaleX * scaleY;
                    QVERIFY2(cells >= expected * 0.8 && cells <= expected * 1.25,
                             qPrintable(name + QStringLiteral(": %1 cells where about %2 were expected")
                                                   .arg(cells)
                                                   .arg(expected)));
                    ++pictures;
                }
            }
        }
    }
    QCOMPARE(pictures, int(characterSheets().size()) * kSheetFrameCount * 2);
}

void TestSpriteCells::badPosesStillShowWholeCells_data()
{
    QTest::addColumn<qreal>("rotation");
    QTest::addColumn<qreal>("scaleX");
    QTest::addColumn<qreal>("scaleY");
    QTest::addRow("turned by NaN") << qQNaN() << 1.0 << 1.0;
    QTest::addRow("turned by infinity") << qInf() << 1.0 << 1.0;
    QTest::addRow("upside down") << 180.0 << 1.0 << 1.0;
    QTest::addRow("scaled by 0") << 0.0 << 0.0 << 0.0;
    QTest::addRow("scaled by -1") << 0.0 << -1.0 << 1.0;
    QTest::addRow("scaled by NaN") << 0.0 << qQNaN() << qQNaN();
    QTest::addRow("scaled by 1000") << 0.0 << 1000.0 << 1000.0;
    QTest::addRow("scaled by 0.001") << 0.0 << 0.001 << 0.001;
}

// Poses no animation reaches give whole cells too (what of them fits in the picture), and a pose
// that is not a number shows the body at rest.
void TestSpriteCells::badPosesStillShowWholeCells()
{
    QFETCH(qreal, rotation);
    QFETCH(qreal, scaleX);
    QFETCH(qreal, scaleY);
    const CharacterSheet &cat = characterSheet("cat");
    const SpriteFrame &frame = cat.animation(Animation::Walk)[1];
    const QImage picture = bodyPicture(cat, frame, false, {}, {rotation, scaleX, scaleY}, 2);
    const CellCheck check = checkCells(picture, 8, allowedColours(cat, {}));
    QVERIFY2(check.fault.isEmpty(), qPrintable(check.fault));
    if (!std::isfinite(rotation) || !(scaleX > 0))
        QCOMPARE(picture, bodyPicture(cat, frame, false, {}, {}, 2));
}

void TestSpriteCells::poseKeepsTheFeet_data()
{
    QTest::addColumn<qreal>("ratio");
    for (const NamedRatio &r : kRatios)
        QTest::addRow("scale %s", r.name) << r.ratio;
}

// The pose turns and scales about the bottom centre, so the feet stay on the ground: the lowest
// painted row of every frame moves by at most one cell from where it is at rest.
void TestSpriteCells::poseKeepsTheFeet()
{
    QFETCH(qreal, ratio);
    const int k = expectedCell(ratio);
    for (const CharacterSheet &sheet : characterSheets()) {
        for (std::size_t a = 0; a < kAnimationCount; ++a) {
            const auto frames = sheet.animation(Animation(a));
            for (std::size_t i = 0; i < frames.size(); ++i) {
                const int rest = lowestPaintedRow(bodyPicture(sheet, frames[i], false, {}, {}, ratio));
                QVERIFY(rest >= 0);
                for (const NamedPose &p : kPoses) {
                    const int posed =
                        lowestPaintedRow(bodyPicture(sheet, frames[i], false, {}, p.pose, ratio));
                    QVERIFY2(std::abs(posed - rest) <= k,
                             qPrintable(frameName(sheet, a, i, false) +
                                        QStringLiteral(", %1: lowest row %2, at rest %3")
                                            .arg(QLatin1String(p.name))
                                            .arg(posed)
                                            .arg(rest)));
                }
            }
        }
    }
}

void TestSpriteCells::restingBodySitsWhereItAlwaysDid_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addRow("1") << 1.0;
    QTest::addRow("1.5") << 1.5;
    QTest::addRow("2") << 2.0;
    QTest::addRow("3") << 3.0;
}

// At rest the picture is the 64-point square of cells, kMargin points in from the picture's
// corner, as the overlay has always drawn it.
void TestSpriteCells::restingBodySitsWhereItAlwaysDid()
{
    QFETCH(qreal, ratio);
    const CharacterSheet &dog = characterSheet("dog");
    const SpriteFrame &frame = dog.animation(Animation::Wave)[1];
    const QImage picture = bodyPicture(dog, frame, true, {}, {}, ratio);
    const int side = qRound(64 * ratio);
    QImage expected(side, side, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    QPainter painter(&expected);
    painter.translate(side, 0);
    painter.scale(-1, 1);
    drawFrame(painter, frame, dog.palette, 4 * ratio);
    painter.end();
    const int margin = qRound(FloatingPetPicture::kMargin * ratio);
    QCOMPARE(picture.copy(margin, margin, side, side).convertToFormat(QImage::Format_ARGB32),
             expected.convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(picture.size(), QSize(qRound((64 + 2 * FloatingPetPicture::kMargin) * ratio),
                                   qRound((64 + 2 * FloatingPetPicture::kMargin) * ratio)));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestSpriteCells test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sprites_cells.moc"
