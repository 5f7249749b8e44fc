/*
 * Checks the pixel characters from their text frames to the pictures on screen. Sheets are first
 * compared as text, then drawn by drawFrame into images whose pixels are read back, then stepped
 * through time by SpriteAnimation, and at last shown by the two items, PetSprite and
 * CharacterPreview, alone, in a window and from QML. The expected picture of a sprite comes from
 * render(), which draws the same sheet frame directly, so whole images can be compared. Time in
 * the sprite tests is virtual: it moves when a test advances the scheduler, and a FrameSource on
 * that scheduler passes display frames on to the sprite.
 */
#include "CharacterPreview.h"
#include "CharacterSheets.h"
#include "FrameSource.h"
#include "PetSprite.h"
#include "SpriteRenderer.h"
#include "VirtualScheduler.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

// The QML module is linked in as a static plugin. This reference keeps its registration in the
// program, so that createdFromQml can import Burrowkin.Pet.
Q_IMPORT_QML_PLUGIN(Burrowkin_PetPlugin)

using namespace bk;

// Animation is a column type in the data tables below, whose cells are stored and fetched by meta
// type.
Q_DECLARE_METATYPE(bk::Animation)
Q_DECLARE_METATYPE(bk::PetState)

namespace {

// Opaque colours of the sheep's cells: w, f, e, n and h in the frame spelled out in
// sheepIdleFrame. kDark is also what a "_" cell must come out as, whatever the palette says.
constexpr QRgb kWool = 0xFFF5F5F5;
constexpr QRgb kFace = 0xFFFFD4B8;
constexpr QRgb kDark = 0xFF2C2C2C;
constexpr QRgb kNose = 0xFFFF8A9E;
constexpr QRgb kHoof = 0xFFB0A090;

// Draws one sheet frame at 4 px per cell, so the 16 by 16 cells fill the 64 px image exactly.
// `index` is not checked here and must lie within the animation.
QImage render(const CharacterSheet &sheet, Animation animation, int index, bool mirrored = false,
              const ColorFilter &filter = {})
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (mirrored) {
        // A point at x lands at 64 - x, so column c ends up in column 15 - c: the cell at 12,
        // pixels 48 to 51, covers 12 to 15 and is column 3.
        painter.translate(64, 0);
        painter.scale(-1, 1);
    }
    drawFrame(painter, sheet.animation(animation)[static_cast<std::size_t>(index)], sheet.palette, 4, filter);
    return image;
}

// QImage::pixel gives the colour with the premultiplication undone, so it can be compared with the
// plain constants above.
QRgb pixel(const QImage &image, int x, int y)
{
    return image.pixel(x, y);
}

// Looks at alpha alone, as a fully transparent pixel has no colour worth comparing.
bool transparentAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) == 0;
}

// Whether the sprite's drawn region is exactly its surface's painted pixels (item and surface
// are both 64 by 64 here).
bool regionCoversPaintedPixels(const PetSprite &sprite)
{
    // A pixel is wrong when both answers agree: in the region yet transparent, or painted yet
    // outside it. An empty region would match an entirely blank picture, so that case fails at the
    // end.
    const QRegion region = sprite.drawnRegion();
    const QImage &image = sprite.surface();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (region.contains(QPoint(x, y)) == transparentAt(image, x, y))
                return false;
        }
    }
    return !region.isEmpty();
}

// A sprite on a virtual clock, as the pet view holds it.
struct SpriteFixture {
    // The order of these fields matters: the frame source is built on the scheduler, and
    // destruction runs backwards, so the sprite goes before the source and the source before the
    // clock.
    VirtualScheduler scheduler;
    FrameSource frames{scheduler};
    PetSprite sprite;

    SpriteFixture(const QString &character, const QString &state)
    {
        // Character and state are set before the source is attached, so the sprite takes its first
        // display frame with the wanted animation already chosen.
        sprite.setCharacter(character);
        sprite.setPetState(state);
        sprite.setFrameSource(&frames);
    }
    // Moves the clock to `ms` after the scheduler started; display frames fall every 1000/60 ms.
    // Checks below stay clear of the frames where a change could fall either side.
    void at(double ms) { scheduler.advance(ms - (scheduler.now() - VirtualScheduler::defaultEpoch)); }
    // The picture expected of a sprite that faces right and has no filter. Mirrored or filtered
    // sprites are compared with render() directly.
    QImage shows(std::string_view key, Animation animation, int index) const
    {
        return render(characterSheet(key), animation, index);
    }
};

} // namespace

// Qt Test runs the private slots in the order declared, and a slot with a _data partner once per
// row added there. The class has no fields, so the tests pass nothing on to one another.
class TestSprites : public QObject {
    Q_OBJECT

private slots:
    void sheetTable();
    void framesAreWellFormed();
    void sheepIdleFrame();
    void givenRows_data();
    void givenRows();
    void repeatedFrames_data();
    void repeatedFrames();
    void tripFramesShowTheStumble();
    void animationForState_data();
    void animationForState();
    void frameDurations();

    void drawFramePaintsCells();
    void drawFrameCellRules();
    void fractionalCellsTile();
    void previewSizes_data();
    void previewSizes();
    void previewFilterAndFallback();

    void steppingFirstAndSecondFrame();
    void steppingDoesNotCarryOver();
    void steppingRestartsOnlyOnRealChange();

    void spriteAnimatesOnDisplayFrames();
    void spriteKeepsOrRestartsCycle();
    void spriteMirrorsWhenFacingLeft();
    void spriteFilters();
    void spriteTakesFramesOnlyWhenNeeded();
    void spriteSleepsBetweenSheetFrames();
    void spriteSkipsEqualPictures();
    void spriteShownInWindow();
    void createdFromQml();
};

void TestSprites::sheetTable()
{
    // The order of the table counts, not just its contents, because the first entry is also the
    // fallback.
    const auto sheets = characterSheets();
    QCOMPARE(sheets.size(), std::size_t(4));
    const char *keys[] = {"sheep", "cat", "dog", "clippy"};
    const char *names[] = {"Sheep", "Cat", "Dog", "Clippy"};
    for (std::size_t i = 0; i < 4; ++i) {
        QCOMPARE(sheets[i].key, std::string_view(keys[i]));
        QCOMPARE(sheets[i].name, std::string_view(names[i]));
        // Compares addresses: the lookup must hand out the entry in the table itself, not an equal
        // copy.
        QCOMPARE(&characterSheet(keys[i]), &sheets[i]);
    }
    // A key that is not in the table gets the sheep rather than an error, which the preview and
    // sprite tests further down rely on.
    QCOMPARE(&characterSheet("unicorn"), &sheets[0]);
    QCOMPARE(&characterSheet(""), &sheets[0]);
}

void TestSprites::framesAreWellFormed()
{
    // Goes through the sheets cell by cell, so that a typing slip in the text art is reported with
    // its character, frame number and offending cell.
    for (const CharacterSheet &sheet : characterSheets()) {
        QCOMPARE(sheet.frames.size(), std::size_t(kSheetFrameCount));
        // The frames lie in one run per sheet, and animation() cuts out the part for one
        // animation. The sizes of those parts must match the shared counts, the same for all
        // characters.
        for (std::size_t a = 0; a < kAnimationCount; ++a)
            QCOMPARE(int(sheet.animation(Animation(a)).size()), kAnimationFrameCounts[a]);
        for (std::size_t f = 0; f < sheet.frames.size(); ++f) {
            for (std::string_view row : sheet.frames[f].rows) {
                // A row may be shorter than 16 cells, and what is left out stays transparent. A
                // longer row would lose its end, since drawFrame paints nothing past column 15.
                QVERIFY2(row.size() <= 16,
                         qPrintable(QStringLiteral("%1 frame %2").arg(sheet.key.data()).arg(f)));
                for (char cell : row) {
                    // Blank and "_" need no palette entry: the first leaves the square clear and
                    // the second has a fixed colour. Another character missing from the palette
                    // would silently become a hole in the picture.
                    const bool known = cell == ' ' || cell == '_' ||
                                       std::any_of(sheet.palette.begin(), sheet.palette.end(),
                                                   [cell](const PaletteEntry &e) { return e.cell == cell; });
                    QVERIFY2(known, qPrintable(QStringLiteral("%1 frame %2 cell '%3'")
                                                   .arg(sheet.key.data())
                                                   .arg(f)
                                                   .arg(QLatin1Char(cell))));
                }
            }
        }
    }
}

void TestSprites::sheepIdleFrame()
{
    // The whole frame as text, trailing blanks included. The pixel positions in the drawing,
    // mirroring, filter and window tests are worked out from it, so a change to this picture means
    // new coordinates there.
    const std::array<std::string_view, 16> expected = {
        "                ", "    wwwwww      ", "   wWwwwWww     ", "  wwwwwwwwww    ",
        "  wffffffff w   ", "  wfe  eff  w   ", "  wf  n  f  w   ", "  wffffffff w   ",
        "  wwwwwwwwww    ", "  wWwwwwwWww    ", "  wwwwwwwwww    ", "  wWwwwwwWww    ",
        "   wwwwwwww     ", "   ll    ll     ", "   hh    hh     ", "                ",
    };
    const SpriteFrame &idle = characterSheet("sheep").animation(Animation::Idle)[0];
    for (std::size_t r = 0; r < 16; ++r)
        QCOMPARE(idle.rows[r], expected[r]);
}

void TestSprites::givenRows_data()
{
    // Single rows picked from the sheets, with `row` counted from 0 at the top and `text` holding
    // the full 16 cells. In sheep walk 2, for example, the hooves in row 14 start at column 2, one
    // to the left of where they stand in the idle frame.
    QTest::addColumn<QString>("key");
    QTest::addColumn<Animation>("animation");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");

    QTest::addRow("sheep walk 2") << "sheep" << Animation::Walk << 2 << 14 << "  hh    hh      ";
    QTest::addRow("sheep wave 0") << "sheep" << Animation::Wave << 0 << 1 << "    wwwwwll     ";
    QTest::addRow("sheep yawn 0") << "sheep" << Animation::Yawn << 0 << 7 << "  wff ee ff w   ";
    QTest::addRow("cat idle") << "cat" << Animation::Idle << 0 << 5 << "  bBepBBpeBb    ";
    QTest::addRow("cat lookAround 1") << "cat" << Animation::LookAround << 1 << 5 << "  bBepBBpe Bb   ";
    QTest::addRow("cat walk 1 is standing") << "cat" << Animation::Walk << 1 << 13 << "   ll    ll     ";
    QTest::addRow("dog walk 3") << "dog" << Animation::Walk << 3 << 7 << "  bBBBtBBBBb    ";
    QTest::addRow("dog wave 1") << "dog" << Animation::Wave << 1 << 1 << "  rBr   llrBr   ";
    QTest::addRow("dog lookAround 1") << "dog" << Animation::LookAround << 1 << 5 << "  bBe BBe Bb    ";
    QTest::addRow("clippy idle") << "clippy" << Animation::Idle << 0 << 7 << "   swe wes      ";
    QTest::addRow("clippy stretch 0") << "clippy" << Animation::Stretch << 0 << 13 << "  sSSSSSSSs     ";
    QTest::addRow("clippy yawn 0") << "clippy" << Animation::Yawn << 0 << 9 << "   sSeeSSSs     ";
}

void TestSprites::givenRows()
{
    QFETCH(QString, key);
    QFETCH(Animation, animation);
    QFETCH(int, index);
    QFETCH(int, row);
    QFETCH(QString, text);
    // The key is looked up through a view into this array, so it has to be a named variable that
    // outlives the call. The frame that comes back belongs to the sheet table and does not depend
    // on it.
    const QByteArray k = key.toLatin1();
    const SpriteFrame &frame = characterSheet(std::string_view(k.constData(), std::size_t(k.size())))
                                   .animation(animation)[std::size_t(index)];
    // A row is a view, so its length is passed along instead of counting on a terminating zero.
    QCOMPARE(QString::fromLatin1(frame.rows[std::size_t(row)].data(),
                                 qsizetype(frame.rows[std::size_t(row)].size())),
             text);
}

void TestSprites::repeatedFrames_data()
{
    // Pairs of frames that must be equal cell for cell. Equality matters beyond the art: a sprite
    // whose frames are all alike has nothing to step, and one that moves to an equal picture does
    // not repaint.
    QTest::addColumn<QString>("key");
    QTest::addColumn<Animation>("animation");
    QTest::addColumn<int>("index");
    QTest::addColumn<Animation>("sameAs");
    QTest::addColumn<int>("sameAsIndex");

    // For the four characters idle and sleep stand still, the second yawn frame is the sleeping
    // pose and the second stretch frame is back to idle.
    for (const char *key : {"sheep", "cat", "dog", "clippy"}) {
        QTest::addRow("%s idle 1", key) << key << Animation::Idle << 1 << Animation::Idle << 0;
        QTest::addRow("%s sleep 1", key) << key << Animation::Sleep << 1 << Animation::Sleep << 0;
        QTest::addRow("%s yawn 1", key) << key << Animation::Yawn << 1 << Animation::Sleep << 0;
        QTest::addRow("%s stretch 1", key) << key << Animation::Stretch << 1 << Animation::Idle << 0;
    }
    // Here the walk passes through the idle pose in its last frame. The dog is left out, as its
    // walk returns to its own frame 1 instead.
    for (const char *key : {"sheep", "cat", "clippy"})
        QTest::addRow("%s walk 3", key) << key << Animation::Walk << 3 << Animation::Idle << 0;
    QTest::addRow("dog walk 3") << "dog" << Animation::Walk << 3 << Animation::Walk << 1; // tongue out
    QTest::addRow("cat talk 1") << "cat" << Animation::Talk << 1 << Animation::Idle << 0;
    QTest::addRow("dog fall") << "dog" << Animation::Fall << 0 << Animation::Idle << 0;
    QTest::addRow("clippy walk 0") << "clippy" << Animation::Walk << 0 << Animation::Idle << 0;
    QTest::addRow("clippy jump") << "clippy" << Animation::Jump << 0 << Animation::Idle << 0;
}

void TestSprites::repeatedFrames()
{
    QFETCH(QString, key);
    QFETCH(Animation, animation);
    QFETCH(int, index);
    QFETCH(Animation, sameAs);
    QFETCH(int, sameAsIndex);
    const QByteArray k = key.toLatin1();
    const CharacterSheet &sheet = characterSheet(std::string_view(k.constData(), std::size_t(k.size())));
    QVERIFY(sheet.animation(animation)[std::size_t(index)] ==
            sheet.animation(sameAs)[std::size_t(sameAsIndex)]);
}

// The three trip frames: the body two cells to the right, then on its back low in the square,
// then back up, squashed, with its eyes shut.
void TestSprites::tripFramesShowTheStumble()
{
    // Gives the first column, first row and last row holding something other than a blank. The
    // start values lie outside the grid so that the first drawn cell replaces them; a blank frame
    // would give 16, 16, -1.
    const auto extent = [](const SpriteFrame &frame) {
        int left = 16, top = 16, bottom = -1;
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < int(frame.rows[std::size_t(r)].size()); ++c)
                if (frame.rows[std::size_t(r)][std::size_t(c)] != ' ') {
                    left = std::min(left, c);
                    top = std::min(top, r);
                    bottom = std::max(bottom, r);
                }
        return std::array<int, 3>{left, top, bottom};
    };
    // Shut eyes are drawn with "_" cells, so one such cell in the frame is enough to tell.
    const auto hasClosedEyes = [](const SpriteFrame &frame) {
        return std::any_of(frame.rows.begin(), frame.rows.end(),
                           [](std::string_view row) { return row.find('_') != std::string_view::npos; });
    };
    for (const CharacterSheet &sheet : characterSheets()) {
        const auto trip = sheet.animation(Animation::Trip);
        const auto idle = extent(sheet.animation(Animation::Idle)[0]);
        const auto stumble = extent(trip[0]);
        QCOMPARE(stumble[1], idle[1]); // same height, only shifted: its top row is idle's top row moved
        // Compares the stumble's row from column 2 on with the first 14 cells of idle's. The
        // sheep's top row has wool at 4 to 9 when idle, so the stumble must have it at 6 to 11.
        // Idle's last two cells are left out, as they move off the grid.
        QCOMPARE(
            std::string_view(trip[0].rows[std::size_t(idle[1])]).substr(2),
            std::string_view(sheet.animation(Animation::Idle)[0].rows[std::size_t(idle[1])]).substr(0, 14));
        const auto lying = extent(trip[1]);
        // Lying down, the body may not reach above row 4, yet its lowest cell stays on idle's last
        // row, 14 for the sheep, so the pet does not seem to float.
        QVERIFY2(lying[1] >= 4 && lying[2] == idle[2], sheet.key.data());
        QVERIFY(!hasClosedEyes(trip[1]));
        const auto squashed = extent(trip[2]);
        // Squashed means a lower top on the same ground: the sheep's idle frame starts in row 1,
        // so this one has to start in row 2 or below.
        QVERIFY2(squashed[1] > idle[1] && squashed[2] == idle[2], sheet.key.data());
        QVERIFY(hasClosedEyes(trip[2]));
    }
}

void TestSprites::animationForState_data()
{
    // The mapping is not one to one. Extinguishing shares the walk, which is why a change between
    // the two keeps the cycle running, and dragging shares idle.
    QTest::addColumn<QString>("state");
    QTest::addColumn<Animation>("animation");

    QTest::addRow("idle") << "idle" << Animation::Idle;
    QTest::addRow("walking") << "walking" << Animation::Walk;
    QTest::addRow("jumping") << "jumping" << Animation::Jump;
    QTest::addRow("falling") << "falling" << Animation::Fall;
    QTest::addRow("sleeping") << "sleeping" << Animation::Sleep;
    QTest::addRow("waving") << "waving" << Animation::Wave;
    QTest::addRow("talking") << "talking" << Animation::Talk;
    QTest::addRow("stretching") << "stretching" << Animation::Stretch;
    QTest::addRow("lookingAround") << "lookingAround" << Animation::LookAround;
    QTest::addRow("yawning") << "yawning" << Animation::Yawn;
    QTest::addRow("tripping") << "tripping" << Animation::Trip;
    QTest::addRow("extinguishing") << "extinguishing" << Animation::Walk;
    QTest::addRow("dragging") << "dragging" << Animation::Idle;
    // A name that is no known state falls back to idle, just as an unknown character falls back to
    // the sheep.
    QTest::addRow("unknown") << "dancing" << Animation::Idle;
    QTest::addRow("empty") << "" << Animation::Idle;
}

void TestSprites::animationForState()
{
    QFETCH(QString, state);
    QFETCH(Animation, animation);
    // Holds the bytes that the view in the call points into.
    const QByteArray name = state.toLatin1();
    QCOMPARE(animationForStateName(std::string_view(name.constData(), std::size_t(name.size()))), animation);
}

void TestSprites::frameDurations()
{
    // Milliseconds a sheet frame stays up. The times in the stepping and sprite tests are built on
    // these numbers, above all 150 for the walk and 300 for the wave.
    const std::pair<Animation, int> expected[] = {
        {Animation::Idle, 600}, {Animation::Walk, 150},    {Animation::Jump, 200},
        {Animation::Fall, 200}, {Animation::Sleep, 800},   {Animation::Wave, 300},
        {Animation::Talk, 250}, {Animation::Stretch, 400}, {Animation::LookAround, 350},
        {Animation::Yawn, 500}, {Animation::Trip, 400},
    };
    for (const auto &[animation, ms] : expected)
        QCOMPARE(animationFrameDuration(animation), ms);
}

void TestSprites::drawFramePaintsCells()
{
    const QImage image = render(characterSheet("sheep"), Animation::Idle, 0);
    // Row 1 "    wwwwww": cells 4..9 cover pixels 16..39 of pixel rows 4..7.
    QCOMPARE(pixel(image, 16, 4), kWool);
    // The opposite corner of the wool block. The transparent pixels checked next lie directly
    // beside and above the block, so a shift by a single pixel would show.
    QCOMPARE(pixel(image, 39, 7), kWool);
    QVERIFY(transparentAt(image, 15, 4));
    QVERIFY(transparentAt(image, 40, 4));
    QVERIFY(transparentAt(image, 16, 3));
    // Row 5 "  wfe  eff  w": an eye at cell 4, a gap at 5, the face at 3.
    QCOMPARE(pixel(image, 18, 21), kDark);
    QVERIFY(transparentAt(image, 22, 21));
    QCOMPARE(pixel(image, 13, 22), kFace);
    QCOMPARE(pixel(image, 50, 20), kWool);
    // Pixel 26, 25 is cell 6 of row 6, the "n", and 12, 59 below is the first pixel column of cell
    // 3 in row 14, an "h". Row 15 is blank, hence the empty line at y = 61.
    QCOMPARE(pixel(image, 26, 25), kNose);
    QCOMPARE(pixel(image, 12, 59), kHoof);
    for (int x = 0; x < 64; ++x)
        QVERIFY(transparentAt(image, x, 61));
}

void TestSprites::drawFrameCellRules()
{
    // "_" is always the dark mark even where a palette names it; "x" is unknown; the row's 17th
    // cell lies outside the square.
    const SpriteFrame frame{
        {"a_x.a           b", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "a"}};
    // The red given to "_" must not appear. Neither "x" nor "." has an entry, so both come out
    // transparent.
    const PaletteEntry palette[] = {{'a', 0xFF112233}, {'_', 0xFFFF0000}, {'b', 0xFF00FF00}};
    // Four columns wider than the frame and white to begin with, so three outcomes can be told
    // apart: painted, cleared to transparent, and left alone.
    QImage image(20, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    drawFrame(painter, frame, palette, 1);
    painter.end();
    QCOMPARE(image.pixel(0, 0), 0xFF112233u);
    QCOMPARE(image.pixel(1, 0), kDark);
    QVERIFY(transparentAt(image, 2, 0));
    QVERIFY(transparentAt(image, 3, 0));
    QCOMPARE(image.pixel(4, 0), 0xFF112233u);
    QCOMPARE(image.pixel(0, 15), 0xFF112233u);
    QVERIFY(transparentAt(image, 5, 5));       // the whole square is cleared first
    QCOMPARE(image.pixel(16, 0), 0xFFFFFFFFu); // nothing painted past column 15
}

void TestSprites::fractionalCellsTile()
{
    // At 1.5 px per cell half of the cell edges fall between two pixels. Cells drawn with such
    // edges as they are could leave seams or half-blended lines, so a frame full of wool must give
    // solid wool.
    std::array<std::string_view, 16> rows;
    rows.fill("wwwwwwwwwwwwwwww");
    const PaletteEntry palette[] = {{'w', kWool}};
    // The frame covers 16 * 1.5 = 24 px. The extra column and row show that rounding does not push
    // the last cells outward.
    QImage image(25, 25, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawFrame(painter, SpriteFrame{rows}, palette, 1.5);
    painter.end();
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 25; ++x)
            QCOMPARE(pixel(image, x, y) == kWool, x < 24 && y < 24);
}

void TestSprites::previewSizes_data()
{
    // With size / 16 px per cell, the left edge is 4 cells in, the right one is the pixel before
    // cell 10, and the top is 1 cell down. At 24 px that gives 6, 15 - 1 = 14, and 1.5, which is
    // rounded to 2.
    QTest::addColumn<qreal>("size");
    QTest::addColumn<int>("woolLeft");  // first pixel of cell 4 in row 1
    QTest::addColumn<int>("woolRight"); // last pixel of cell 9
    QTest::addColumn<int>("woolTop");   // first pixel row of row 1

    QTest::addRow("80") << 80.0 << 20 << 49 << 5;
    QTest::addRow("32") << 32.0 << 8 << 19 << 2;
    QTest::addRow("24") << 24.0 << 6 << 14 << 2;
}

void TestSprites::previewSizes()
{
    QFETCH(qreal, size);
    QFETCH(int, woolLeft);
    QFETCH(int, woolRight);
    QFETCH(int, woolTop);
    // No character is set, so the default sheep is expected.
    CharacterPreview preview;
    preview.setPreviewSize(size);
    const QImage &image = preview.surface();
    QCOMPARE(image.size(), QSize(int(size), int(size)));
    QCOMPARE(pixel(image, woolLeft, woolTop), kWool);
    QCOMPARE(pixel(image, woolRight, woolTop), kWool);
    // The pixels just outside the block belong to blank cells: columns 3 and 10 of row 1, and row
    // 0 above it. They pin the edges down from the other side.
    QVERIFY(transparentAt(image, woolLeft - 1, woolTop));
    QVERIFY(transparentAt(image, woolRight + 1, woolTop));
    QVERIFY(transparentAt(image, woolLeft, woolTop - 1));
    QCOMPARE(preview.implicitWidth(), size);
}

void TestSprites::previewFilterAndFallback()
{
    CharacterPreview preview;
    // At 2 px per cell, pixel 8, 2 is the first of cell 4 in row 1, where the sheep has wool.
    preview.setPreviewSize(32);
    preview.setCharacter(QStringLiteral("unicorn"));
    QCOMPARE(pixel(preview.surface(), 8, 2), kWool);

    preview.setCharacter(QStringLiteral("cat"));
    QCOMPARE(pixel(preview.surface(), 4, 0), 0xFF4A4A4Au); // the ear tip in row 0, cell 2

    // The preview takes filter functions as text, while PetSprite takes the name of a filter.
    // Inverting turns 0x4A into 0xFF - 0x4A = 0xB5 in the three colour channels and leaves alpha
    // alone; a null string takes the filter away again.
    preview.setFilter(QStringLiteral("invert(1)"));
    QCOMPARE(pixel(preview.surface(), 4, 0), 0xFFB5B5B5u);
    preview.setFilter(QString());
    QCOMPARE(pixel(preview.surface(), 4, 0), 0xFF4A4A4Au);
}

void TestSprites::steppingFirstAndSecondFrame()
{
    SpriteAnimation animation;
    // select() answers whether the animation was restarted, and advance() whether the frame
    // changed. The times given to advance() are absolute, in milliseconds.
    QVERIFY(animation.select("sheep", Animation::Walk));
    QCOMPARE(animation.index(), 0);
    QVERIFY(!animation.advance(1000)); // the first display frame shows frame 0 and starts the clock
    QCOMPARE(animation.index(), 0);
    QVERIFY(!animation.advance(1149.9));
    QVERIFY(animation.advance(1150));
    QCOMPARE(animation.index(), 1);
    QVERIFY(animation.frame() == characterSheet("sheep").animation(Animation::Walk)[1]);
    // These two steps go to frames 2 and 3, so that the one at 1600 has to wrap.
    animation.advance(1300);
    animation.advance(1450);
    QVERIFY(animation.advance(1600));
    QCOMPARE(animation.index(), 0); // wraps after four frames

    // The clock is forgotten on a restart, so going on from time 0 after 1600 is fine. The jump
    // does not step: at 500 ms, well past its 200 ms, it is still on frame 0.
    QVERIFY(animation.select("sheep", Animation::Jump));
    animation.advance(0);
    QVERIFY(!animation.advance(500));
    QCOMPARE(animation.index(), 0);
}

void TestSprites::steppingDoesNotCarryOver()
{
    SpriteAnimation animation;
    // A wave frame lasts 300 ms, so 5000 ms would be more than 16 of them. Catching up would make
    // the pet flicker through its frames after a stall.
    animation.select("sheep", Animation::Wave);
    animation.advance(0);
    QVERIFY(animation.advance(5000)); // a long stall moves on by one frame only
    QCOMPARE(animation.index(), 1);
    QVERIFY(!animation.advance(5299)); // and the next interval starts at 5000, not at 300
    QVERIFY(animation.advance(5300));
    QCOMPARE(animation.index(), 0);
    QVERIFY(!animation.advance(5310));
}

void TestSprites::steppingRestartsOnlyOnRealChange()
{
    SpriteAnimation animation;
    animation.select("sheep", bk::animationForState(PetState::Walking));
    animation.advance(0);
    animation.advance(150);
    animation.advance(300);
    QCOMPARE(animation.index(), 2);

    // Both states map to the walk, so this is no change: frame 2 and its start at 300 are kept,
    // and the next step is due at 450.
    QVERIFY(!animation.select("sheep", bk::animationForState(PetState::Extinguishing)));
    QVERIFY(!animation.advance(449));
    QVERIFY(animation.advance(450));
    QCOMPARE(animation.index(), 3);

    // The animation is the same, but another character counts as a change and begins at frame 0.
    QVERIFY(animation.select("cat", Animation::Walk));
    QCOMPARE(animation.index(), 0);
    QCOMPARE(animation.sheet().key, std::string_view("cat"));
    // This first call after the restart only starts the clock, so the next step is due at 460 +
    // 150 = 610.
    QVERIFY(!animation.advance(460)); // clock restarts too
    QVERIFY(animation.advance(610));

    QVERIFY(animation.select("cat", bk::animationForState(PetState::Waving)));
    QCOMPARE(animation.index(), 0);

    // Two unknown keys both show the sheep, but a new key is still a new character.
    QVERIFY(animation.select("x", Animation::Wave));
    // What is compared is the key asked for, not the sheet it leads to.
    QVERIFY(animation.select("y", Animation::Wave));
    QCOMPARE(animation.sheet().key, std::string_view("sheep"));
}

void TestSprites::spriteAnimatesOnDisplayFrames()
{
    // The first picture is there before a display frame has come.
    SpriteFixture f(QStringLiteral("sheep"), QStringLiteral("walking"));
    QCOMPARE(f.sprite.surface(), f.shows("sheep", Animation::Walk, 0));
    f.scheduler.advanceFrames(1); // frame 0, and the clock starts
    QCOMPARE(f.sprite.surface(), f.shows("sheep", Animation::Walk, 0));
    f.at(146);
    QCOMPARE(f.sprite.surface(), f.shows("sheep", Animation::Walk, 0));
    f.at(186); // the first display frame at least 150 ms after the first one has passed
    QCOMPARE(f.sprite.surface(), f.shows("sheep", Animation::Walk, 1));
    // The clock started with the display frame at about 17 ms, so changes are due near 167, 317,
    // 467 and 617 ms. The times checked, 186, 420 and 540, lie well between them.
    f.at(420);
    QCOMPARE(f.sprite.surface(), f.shows("sheep", Animation::Walk, 2));
    f.at(540);
    QCOMPARE(f.sprite.surface(), f.shows("sheep", Animation::Walk, 3));
}

void TestSprites::spriteKeepsOrRestartsCycle()
{
    SpriteFixture f(QStringLiteral("sheep"), QStringLiteral("walking"));
    f.at(190);
    QCOMPARE(f.sprite.surface(), f.shows("sheep", Animation::Walk, 1));

    // The picture stays and so does the rhythm: frame 2 is still due near 317 ms, between the two
    // checks that follow.
    f.sprite.setPetState(QStringLiteral("extinguishing"));
    QCOMPARE(f.sprite.surface(), f.shows("sheep", Animation::Walk, 1));
    f.at(260);
    QCOMPARE(f.sprite.surface(), f.shows("sheep", Animation::Walk, 1));
    f.at(370);
    QCOMPARE(f.sprite.surface(), f.shows("sheep", Animation::Walk, 2));

    // A new character is painted at once. Its clock starts with the display frame near 383 ms,
    // which puts the dog's second frame near 533 ms, between the checks at 500 and 560.
    f.sprite.setCharacter(QStringLiteral("dog"));
    QCOMPARE(f.sprite.surface(), f.shows("dog", Animation::Walk, 0));
    f.at(500); // the new cycle's clock started on the first display frame after 370
    QCOMPARE(f.sprite.surface(), f.shows("dog", Animation::Walk, 0));
    f.at(560);
    QCOMPARE(f.sprite.surface(), f.shows("dog", Animation::Walk, 1));

    // Waving starts its clock near 567 ms and, at 300 ms a frame, changes near 867 ms, before the
    // check at 900.
    f.sprite.setPetState(QStringLiteral("waving"));
    QCOMPARE(f.sprite.surface(), f.shows("dog", Animation::Wave, 0));
    f.at(900);
    QCOMPARE(f.sprite.surface(), f.shows("dog", Animation::Wave, 1));

    // Both names are unknown, and the two fallbacks combine to an idle sheep.
    f.sprite.setCharacter(QStringLiteral("pegasus"));
    f.sprite.setPetState(QStringLiteral("somersault"));
    QCOMPARE(f.sprite.surface(), f.shows("sheep", Animation::Idle, 0));
}

void TestSprites::spriteMirrorsWhenFacingLeft()
{
    PetSprite sprite;
    sprite.setDirection(QStringLiteral("left"));
    // A reference to the sprite's own surface, not a copy: the check after turning right reads the
    // new picture through it.
    const QImage &image = sprite.surface();
    for (int row = 4; row <= 7; ++row) {
        // The single wool cell at column 12 now sits at column 3, and column 3's face at 12.
        QCOMPARE(pixel(image, 3 * 4 + 1, row * 4 + 1), kWool);
        QCOMPARE(pixel(image, 12 * 4 + 1, row * 4 + 1), kFace);
    }
    // The loop above tests known cells by hand; this compares the whole picture with one mirrored
    // by the painter.
    QCOMPARE(image, render(characterSheet("sheep"), Animation::Idle, 0, true));
    QVERIFY(regionCoversPaintedPixels(sprite));
    sprite.setDirection(QStringLiteral("right"));
    QCOMPARE(pixel(image, 12 * 4 + 1, 17), kWool);
    // The region a cut overlay keeps follows the picture, also when it turns.
    QVERIFY(regionCoversPaintedPixels(sprite));
}

void TestSprites::spriteFilters()
{
    // No frame source is set: a filter or hue change shows at once and does not wait for a display
    // frame.
    PetSprite sprite;
    sprite.setColorFilter(QStringLiteral("invert"));
    // Wool 0xF5 becomes 0xFF - 0xF5 = 0x0A, and the eye's 0x2C becomes 0xD3.
    QCOMPARE(pixel(sprite.surface(), 16, 4), 0xFF0A0A0Au);
    QCOMPARE(pixel(sprite.surface(), 18, 21), 0xFFD3D3D3u); // "_"-coloured eyes are filtered too

    sprite.setColorFilter(QStringLiteral("rainbow"));
    // The hue has an effect because the rainbow filter is already chosen. Under the unknown filter
    // name below it is still 90, yet the picture has to be the plain one.
    sprite.setRainbowHue(90);
    QCOMPARE(pixel(sprite.surface(), 26, 25), 0xFF9EAF4Au); // the nose, hue turned by 90°
    QCOMPARE(sprite.surface(),
             render(characterSheet("sheep"), Animation::Idle, 0, false, ColorFilter::hueRotate(90)));

    sprite.setColorFilter(QStringLiteral("sparkly"));
    QCOMPARE(sprite.surface(), render(characterSheet("sheep"), Animation::Idle, 0));
}

void TestSprites::spriteTakesFramesOnlyWhenNeeded()
{
    // No display frame passes in this test, so a sprite with something to animate stays
    // subscribed, waiting for the frame that starts its clock. Once that has come the count would
    // drop to 0, as the next test shows.
    SpriteFixture f(QStringLiteral("cat"), QStringLiteral("idle"));
    QCOMPARE(f.scheduler.frameSubscribers(), 0); // equal idle frames: nothing to step
    f.sprite.setPetState(QStringLiteral("walking"));
    QCOMPARE(f.scheduler.frameSubscribers(), 1);
    // Hiding gives the subscription back, and showing the sprite takes it again.
    f.sprite.setVisible(false);
    QCOMPARE(f.scheduler.frameSubscribers(), 0);
    f.sprite.setVisible(true);
    QCOMPARE(f.scheduler.frameSubscribers(), 1);
    f.sprite.setPetState(QStringLiteral("sleeping"));
    QCOMPARE(f.scheduler.frameSubscribers(), 0);
    f.sprite.setPetState(QStringLiteral("tripping"));
    QCOMPARE(f.scheduler.frameSubscribers(), 1);
    f.sprite.setFrameSource(nullptr);
    QCOMPARE(f.scheduler.frameSubscribers(), 0);

    // The source is destroyed while the sprite still uses it. The sprite has to forget the pointer
    // by itself and leave no subscription behind on the scheduler.
    auto source = std::make_unique<FrameSource>(f.scheduler);
    f.sprite.setFrameSource(source.get());
    QCOMPARE(f.scheduler.frameSubscribers(), 1);
    source.reset();
    QCOMPARE(f.sprite.frameSource(), nullptr);
    QCOMPARE(f.scheduler.frameSubscribers(), 0);
}

// Only the display frame that starts the clock is taken; after that the sprite wakes when the
// next frame of the sheet is due, keeping the same rhythm, and not at all while hidden.
void TestSprites::spriteSleepsBetweenSheetFrames()
{
    SpriteFixture f(QStringLiteral("sheep"), QStringLiteral("walking"));
    f.scheduler.advanceFrames(1);
    // The time of the display frame that started the clock, counted as at() counts it. The due
    // times below are measured from here.
    const double start = f.scheduler.now() - VirtualScheduler::defaultEpoch;
    QCOMPARE(f.scheduler.frameSubscribers(), 0);
    // The subscription has been traded for a single timer, set for the next frame of the sheet.
    QCOMPARE(f.scheduler.pendingTimers(), 1);
    const int count = int(characterSheet("sheep").animation(Animation::Walk).size());
    // Five rounds of the four walk frames, looked at 5 ms before and after the due time. The due
    // times are taken from the start and not from the last change, so even small delays would add
    // up over 20 steps and be caught.
    for (int step = 1; step <= 20; ++step) {
        f.at(start + 150 * step - 5);
        QCOMPARE(f.sprite.surface(), f.shows("sheep", Animation::Walk, (step - 1) % count));
        f.at(start + 150 * step + 5);
        QCOMPARE(f.sprite.surface(), f.shows("sheep", Animation::Walk, step % count));
        QCOMPARE(f.scheduler.frameSubscribers(), 0);
    }

    // The last check was 3005 ms after the start, so frame 21, due at 3150, falls into the hidden
    // second.
    f.sprite.setVisible(false);
    QCOMPARE(f.scheduler.pendingTimers(), 0);
    f.scheduler.advance(1000);
    f.sprite.setVisible(true);
    QCOMPARE(f.scheduler.frameSubscribers(), 0);
    // Runs the timer that is already due without moving the clock. One step is made, not the six
    // that would have fitted by 4005 ms, so the walk goes from frame 0 to frame 1.
    f.scheduler.advance(0); // the frame that fell due meanwhile comes at once
    QCOMPARE(f.sprite.surface(), f.shows("sheep", Animation::Walk, 21 % count));
    // The next interval counts from the moment of showing: nothing after 149 ms, frame 2 after
    // 151.
    f.scheduler.advance(149);
    QCOMPARE(f.sprite.surface(), f.shows("sheep", Animation::Walk, 21 % count));
    f.scheduler.advance(2);
    QCOMPARE(f.sprite.surface(), f.shows("sheep", Animation::Walk, 22 % count));
}

void TestSprites::spriteSkipsEqualPictures()
{
    SpriteFixture f(QStringLiteral("sheep"), QStringLiteral("talking"));
    f.scheduler.advanceFrames(1);
    // A QImage gets a new cache key when its contents are altered, so an unchanged key shows that
    // nothing was painted, which comparing pixels could not.
    const qint64 talking = f.sprite.surface().cacheKey();
    // Talking frames last 250 ms, so with the clock started near 17 ms the second one is up since
    // about 267.
    f.at(300);
    QVERIFY(f.sprite.surface().cacheKey() != talking); // mouth closed: painted again

    // The closed-mouth talk frame equals the idle pose, so going idle paints nothing.
    const qint64 closed = f.sprite.surface().cacheKey();
    f.sprite.setPetState(QStringLiteral("idle"));
    // An unknown filter name means no filter, as before, so this must not paint either.
    f.sprite.setColorFilter(QStringLiteral("unknown"));
    f.sprite.setRainbowHue(45); // not shown unless the filter is the rainbow
    QCOMPARE(f.sprite.surface().cacheKey(), closed);
}

void TestSprites::spriteShownInWindow()
{
    QQuickWindow window;
    window.resize(200, 100);
    // Goes through the scene graph this time: the surfaces must reach the window at the right
    // place and the right way round.
    auto *sprite = new PetSprite(window.contentItem());
    sprite->setDirection(QStringLiteral("left"));
    auto *preview = new CharacterPreview(window.contentItem());
    preview->setX(100);
    preview->setPreviewSize(24);
    preview->setCharacter(QStringLiteral("clippy"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Converted so that the pixels read below are in the same form as the colour constants.
    const QImage grabbed = window.grabWindow().convertToFormat(QImage::Format_ARGB32);
    // With another ratio the grabbed image has more or fewer pixels than the items have units, and
    // the positions below would miss their cells.
    if (grabbed.devicePixelRatio() != 1)
        QSKIP("expects a device pixel ratio of 1");
    // The middle of mirrored cells 3 and 12 in row 5, which hold the wool of column 12 and the
    // face of column 3.
    QCOMPARE(grabbed.pixel(3 * 4 + 2, 5 * 4 + 2), kWool);
    QCOMPARE(grabbed.pixel(12 * 4 + 2, 5 * 4 + 2), kFace);
    // Clippy's blue brows: row 6, cells 5 and 6, at 1.5 px per cell.
    QCOMPARE(grabbed.pixel(100 + 8, 9), 0xFF4A90D9u);
}

void TestSprites::createdFromQml()
{
    QQmlEngine engine;
    // The module's files are looked up among the resources under this path.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // The alias on the root item makes the inner sprite reachable from C++ as a property. The
    // sprite's size is not set, so the picture compared below is at its default of 64 px.
    component.setData(
        "import QtQuick\nimport Burrowkin.Pet\n"
        "Item {\n"
        "  property alias sprite: sprite\n"
        "  PetSprite { id: sprite; character: 'dog'; petState: 'waving'; direction: 'left'; colorFilter: "
        "'dark' }\n"
        "  CharacterPreview { character: 'cat'; size: 32; filter: 'sepia(1)' }\n"
        "}\n",
        QUrl());
    // create() returns null when the QML has errors, and the component then has the text to
    // report.
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *sprite = root->property("sprite").value<PetSprite *>();
    QVERIFY(sprite);
    QCOMPARE(sprite->surface(),
             render(characterSheet("dog"), Animation::Wave, 0, true, ColorFilter::forKey("dark")));

    // Declared after the root item, so both are destroyed before it while the sprite still uses
    // the source. This depends on the sprite letting go of a source that is destroyed.
    VirtualScheduler scheduler;
    FrameSource frames(scheduler);
    // setProperty is true only for a declared property that accepts the value, so this also checks
    // that a FrameSource pointer can be set by name. The waving dog then wants display frames at
    // once.
    QVERIFY(sprite->setProperty("frameSource", QVariant::fromValue(&frames)));
    QCOMPARE(scheduler.frameSubscribers(), 1);
}

int main(int argc, char **argv)
{
    // Has to come before the application object, which loads the platform plugin. A platform
    // chosen from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Draws the window test without a GPU. The choice must be made before the first window is set
    // up.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TestSprites test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sprites.moc"
