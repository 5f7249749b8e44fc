/*
 * Checks the committed app icons against what they derive from and what is built from them. The
 * PNGs are compared with a fresh run of writeAppIcons and, cell by cell, with the sheep's idle
 * frame in its character sheet. The hicolor PNGs then serve as the reference for the SVG, the ico
 * and the icns, so one wrong PNG can fail several tests. initTestCase must run first, because it
 * unpacks the icns into the temporary folder that a later test reads. The helpers report a file
 * they cannot read as an empty result, which the tests then reject.
 */
#include "AppIcon.h"
#include "CharacterSheets.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace bk;

namespace {

// Both folders come from the build as string literal macros, which QStringLiteral requires.
const QString kIconsDir = QStringLiteral(BK_ICONS_DIR);
const QString kPackedDir = QStringLiteral(BK_PACKED_ICONS_DIR);

// The path is relative to the icons folder. One arg call fills both %1 markers, so 48 gives a
// folder named 48x48.
QString hicolorPng(int side)
{
    return QStringLiteral("hicolor/%1x%1/apps/" BK_BUNDLE_ID ".png").arg(side);
}

// Gives pixels as plain, non-premultiplied ARGB, the form in which the sheet's colours are
// compared.
QImage straight(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Two pictures are the same when every pixel has the same colour and opacity; the colour of a
// fully transparent pixel does not count. Returns what differs first, or nothing.
QString difference(const QImage &actual, const QImage &expected)
{
    // Must come first, since the loops use the bounds of one image to read both. An image that
    // failed to load is 0x0 and so differs from a real icon here.
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    // Premultiplying turns every fully transparent pixel into 0, so 0x00FF0000 and 0x00000000
    // compare equal. The values in the message below are premultiplied too.
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(b.pixel(x, y), 8, 16, QLatin1Char('0'));
        }
    }
    // An empty string means the pictures match; callers test it with isEmpty.
    return {};
}

QImage committed(const QString &path)
{
    return QImage(QDir(kIconsDir).filePath(path));
}

// The colour a cell of the sheep's idle frame shows, read from the sheet as the renderer
// documents it: "_" is the dark mark, blanks and unknown characters are transparent.
QRgb cellColour(int column, int row)
{
    // Only the first idle frame counts. The row is not range-checked, so callers must pass one
    // that the frame has.
    const CharacterSheet &sheet = characterSheet("sheep");
    const std::string_view line =
        sheet.animation(Animation::Idle).front().rows[static_cast<std::size_t>(row)];
    // A row may be shorter than the frame; cells past its end are transparent.
    if (column >= static_cast<int>(line.size()))
        return 0;
    const char cell = line[static_cast<std::size_t>(column)];
    // Tested before the palette, so a palette entry for "_" could not change the dark mark.
    if (cell == '_')
        return 0xFF2C2C2C;
    // The first matching entry wins, and a blank or "." stays transparent even if the palette
    // lists it.
    for (const PaletteEntry &entry : sheet.palette) {
        if (entry.cell == cell && cell != ' ' && cell != '.')
            return entry.colour;
    }
    return 0;
}

// Finds the smallest rectangle of cells that holds the visible sprite. Visible cells at (3, 2) and
// (10, 14) alone would give left 3, top 2, width 8 and height 13.
QRect frameCells()
{
    // A null rectangle united with another gives the other, so the first visible cell sets the
    // start; with none the result stays null.
    QRect cells;
    for (int r = 0; r < kFrameCells; ++r) {
        for (int c = 0; c < kFrameCells; ++c) {
            if (qAlpha(cellColour(c, r)) != 0)
                cells |= QRect(c, r, 1, 1);
        }
    }
    return cells;
}

QSet<QRgb> spriteColours()
{
    // The same dark value as in cellColour; the two must change together. The set holds the whole
    // palette, including colours the idle frame may not use.
    QSet<QRgb> colours{0xFF2C2C2C};
    for (const PaletteEntry &entry : characterSheet("sheep").palette)
        colours.insert(entry.colour);
    return colours;
}

// The pixel counterpart of frameCells: the bounding box of all pixels that are not fully
// transparent, even faint ones.
QRect paintedPixels(const QImage &image)
{
    QRect painted;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                painted |= QRect(x, y, 1, 1);
        }
    }
    return painted;
}

// The committed image files, relative to the icons folder.
QSet<QString> imageFiles(const QString &folder)
{
    QSet<QString> files;
    // Only PNG and SVG files are collected; anything else in the folder is ignored by the
    // comparison.
    QDirIterator it(folder, {QStringLiteral("*.png"), QStringLiteral("*.svg")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QDir(folder).relativeFilePath(it.next()));
    return files;
}

// A file that cannot be opened reads as empty, which both container parsers below turn into an
// empty result.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The elements of an icns file by type, each its payload; empty when the container is malformed.
QMap<QByteArray, QByteArray> icnsElements(const QByteArray &data)
{
    QMap<QByteArray, QByteArray> elements;
    // The size test comes first so that the length at offset 4 can be read. That big-endian length
    // covers the whole file, header included.
    if (data.size() < 8 || !data.startsWith("icns") ||
        qFromBigEndian<quint32>(data.constData() + 4) != quint32(data.size()))
        return {};
    qsizetype at = 8;
    while (at < data.size()) {
        if (data.size() - at < 8)
            return {};
        // The stored length includes the element's own 8-byte header: 264 means a payload of 256
        // bytes.
        const quint32 length = qFromBigEndian<quint32>(data.constData() + at + 4);
        // A length below 8 could stop the loop from advancing, and one beyond the remaining bytes
        // would run past the end.
        if (length < 8 || length > quint32(data.size() - at))
            return {};
        // A repeated type replaces the earlier one. QMap also keeps the types sorted, which
        // packedFilesHoldNoOtherSizes relies on.
        elements.insert(data.mid(at, 4), data.mid(at + 8, length - 8));
        at += length;
    }
    return elements;
}

// The width and height each entry of an ico directory states (a stored 0 means 256).
QList<QSize> icoDirectory(const QByteArray &data)
{
    // The header is 6 bytes, little-endian: a zero, the type 1 for icons, then the number of
    // entries.
    if (data.size() < 6 || qFromLittleEndian<quint16>(data.constData()) != 0 ||
        qFromLittleEndian<quint16>(data.constData() + 2) != 1)
        return {};
    const int count = qFromLittleEndian<quint16>(data.constData() + 4);
    // Each entry takes 16 bytes, so this check keeps the indexing below inside the data.
    if (data.size() < 6 + 16 * count)
        return {};
    QList<QSize> sizes;
    for (int i = 0; i < count; ++i) {
        // char may be signed: a stored 128 could read as -128, and the cast to quint8 restores it.
        const auto side = [](char stored) { return stored == 0 ? 256 : int(quint8(stored)); };
        sizes.append(QSize(side(data[6 + 16 * i]), side(data[6 + 16 * i + 1])));
    }
    return sizes;
}

} // namespace

// Qt Test runs the private slots in order of declaration, with initTestCase first. A slot ending
// in _data supplies the rows for the slot of the same name.
class TestIcons : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void committedIconsAreWhatTheGeneratorWrites();
    void eachPngHasTheSizeItsPathStates_data();
    void eachPngHasTheSizeItsPathStates();
    void iconIsTheIdleFrameInWholeCells_data();
    void iconIsTheIdleFrameInWholeCells();
    void sidesBelowOnePixelPerCellSampleTheSprite_data();
    void sidesBelowOnePixelPerCellSampleTheSprite();
    void svgRasterisesToTheIcon_data();
    void svgRasterisesToTheIcon();

    void icoHoldsEachWindowsSize_data();
    void icoHoldsEachWindowsSize();
    void icnsHoldsEachMacSize_data();
    void icnsHoldsEachMacSize();
    void packedFilesHoldNoOtherSizes();

private:
    // Filled by initTestCase and read by icnsHoldsEachMacSize; the folder is removed when the test
    // object is destroyed.
    QTemporaryDir m_extracted;
};

// Unpacks the icns once with an external tool, so the images are decoded independently of
// icnsElements. If this fails, Qt Test runs none of the tests.
void TestIcons::initTestCase()
{
    QVERIFY(m_extracted.isValid());
    QProcess icns2png;
    icns2png.start(QStringLiteral(BK_ICNS2PNG),
                   {QStringLiteral("-x"), QStringLiteral("-o"), m_extracted.path(),
                    QDir(kPackedDir).filePath(QStringLiteral("icon.icns"))});
    // False if the tool did not start or took over a minute; the exit code means something only
    // after this.
    QVERIFY(icns2png.waitForFinished(60000));
    QCOMPARE(icns2png.exitCode(), 0);
}

void TestIcons::committedIconsAreWhatTheGeneratorWrites()
{
    QTemporaryDir generated;
    QVERIFY(generated.isValid());
    // Any text returned ends the test here and appears in the failure output.
    QCOMPARE(writeAppIcons(generated.path()), QString());

    // A size dropped from or added to the generator leaves no stale or missing file behind.
    const QSet<QString> files = imageFiles(generated.path());
    // With the sets equal, looping over the generated files covers every committed one as well.
    QCOMPARE(imageFiles(kIconsDir), files);

    for (const QString &file : files) {
        const QString path = QDir(generated.path()).filePath(file);
        // SVG is compared byte for byte, but PNG by its pixels, because the same picture can be
        // encoded as different bytes.
        if (file.endsWith(QLatin1String(".svg"))) {
            QVERIFY2(readAll(QDir(kIconsDir).filePath(file)) == readAll(path),
                     qPrintable(file + QLatin1String(" differs from the generator's")));
            continue;
        }
        const QString diff = difference(committed(file), QImage(path));
        QVERIFY2(diff.isEmpty(), qPrintable(file + QLatin1String(": ") + diff));
    }
}

void TestIcons::eachPngHasTheSizeItsPathStates_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("side");
    QTest::addRow("32x32") << QStringLiteral("32x32.png") << 32;
    QTest::addRow("128x128") << QStringLiteral("128x128.png") << 128;
    // The @2x suffix doubles the pixels: the name says 128, the image is 256 wide.
    QTest::addRow("128x128@2x") << QStringLiteral("128x128@2x.png") << 256;
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256, 512})
        QTest::addRow("hicolor %d", side) << hicolorPng(side) << side;
}

void TestIcons::eachPngHasTheSizeItsPathStates()
{
    QFETCH(QString, path);
    QFETCH(int, side);
    QImageReader reader(QDir(kIconsDir).filePath(path));
    QCOMPARE(reader.format(), QByteArray("png"));
    QCOMPARE(reader.size(), QSize(side, side));
    // Also fails if decoding fails, since a null image has no alpha channel.
    QVERIFY(reader.read().hasAlphaChannel());
}

void TestIcons::iconIsTheIdleFrameInWholeCells_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("cell");
    // The largest whole cell that leaves a sixteenth of the side free all round.
    QTest::addRow("16") << 16 << 1;
    QTest::addRow("22") << 22 << 1;
    // The margin is 24 / 16 = 1, leaving 22 pixels; two pixels per cell would fit only 11 cells.
    QTest::addRow("24") << 24 << 1;
    QTest::addRow("32") << 32 << 2;
    // The margin is 3, leaving 42 pixels: enough for 14 cells at 3 pixels each, but only 10 at 4.
    QTest::addRow("48") << 48 << 3;
    QTest::addRow("64") << 64 << 4;
    QTest::addRow("128") << 128 << 8;
    QTest::addRow("256") << 256 << 16;
    QTest::addRow("512") << 512 << 32;
}

void TestIcons::iconIsTheIdleFrameInWholeCells()
{
    QFETCH(int, side);
    QFETCH(int, cell);
    const QImage icon = straight(committed(hicolorPng(side)));
    QCOMPARE(icon.size(), QSize(side, side));

    const QRect cells = frameCells();
    const QRect painted = paintedPixels(icon);
    // Compares bounding boxes, so empty cells around the sprite do not count towards its size.
    QCOMPARE(painted.size(), cells.size() * cell);
    // Centred to the pixel, inside the margin.
    QVERIFY(qAbs(painted.left() - (side - 1 - painted.right())) <= 1);
    // QRect's bottom is inclusive, hence the -1. An odd amount of free space cannot be split
    // evenly, so the two margins may differ by one pixel.
    QVERIFY(qAbs(painted.top() - (side - 1 - painted.bottom())) <= 1);
    QVERIFY(painted.top() >= side / 16 && painted.left() >= side / 16);

    // Every cell a solid block of its own colour from the sheet: only the sprite's colours, fully
    // opaque, or nothing.
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            // Integer division maps each block of pixels to one cell: with a cell of 3, x from 6
            // to 8 all give column 2.
            const QRgb expected = cellColour(cells.left() + x / cell, cells.top() + y / cell);
            const QRgb actual = icon.pixel(painted.left() + x, painted.top() + y);
            // A transparent cell needs only zero opacity, whatever colour is stored; any other
            // cell must match exactly, opacity included.
            if (qAlpha(expected) == 0 ? qAlpha(actual) != 0 : actual != expected)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, cell (%4, %5) is %6")
                                     .arg(painted.left() + x)
                                     .arg(painted.top() + y)
                                     .arg(actual, 8, 16, QLatin1Char('0'))
                                     .arg(cells.left() + x / cell)
                                     .arg(cells.top() + y / cell)
                                     .arg(expected, 8, 16, QLatin1Char('0'))));
        }
    }
}

void TestIcons::sidesBelowOnePixelPerCellSampleTheSprite_data()
{
    QTest::addColumn<int>("side");
    QTest::addRow("one short of the sprite's height") << frameCells().height() - 1;
    QTest::addRow("8") << 8;
    // The margin 1 / 16 rounds down to 0, so the single pixel must be painted.
    QTest::addRow("1") << 1;
}

void TestIcons::sidesBelowOnePixelPerCellSampleTheSprite()
{
    QFETCH(int, side);
    // A scale of 0 marks the case where not even one pixel per cell fits, which these rows must
    // hit.
    QCOMPARE(appIconScale(side), 0);
    // Drawn directly by appIcon rather than loaded from the icons folder.
    const QImage icon = appIcon(side);
    QCOMPARE(icon.size(), QSize(side, side));

    // The taller side of the sprite fills the room inside the margin, the other keeps its share.
    const QRect cells = frameCells();
    const QRect painted = paintedPixels(icon);
    // Below 16 the margin is 0, so a side of 8 gives a room of 8.
    const int room = side - 2 * (side / 16);
    QCOMPARE(painted.height(), room);
    // Allows only rounding to the nearest pixel. For a sprite 10 cells wide and 13 tall, a room of
    // 8 gives 6.15, so 6 passes and 7 fails.
    QVERIFY(qAbs(painted.width() - double(room) * cells.width() / cells.height()) <= 0.5);

    // Blending neighbouring cells would give new colours or partial opacity; requiring exact sheet
    // colours rules out such smoothing.
    const QSet<QRgb> colours = spriteColours();
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const QRgb pixel = icon.pixel(x, y);
            QVERIFY(qAlpha(pixel) == 0 || colours.contains(pixel));
        }
    }
}

void TestIcons::svgRasterisesToTheIcon_data()
{
    QTest::addColumn<int>("side");
    QTest::addRow("512") << 512;
    QTest::addRow("128") << 128;
}

void TestIcons::svgRasterisesToTheIcon()
{
    QFETCH(int, side);
    const QString path = QStringLiteral("hicolor/scalable/apps/" BK_BUNDLE_ID ".svg");
    const QByteArray svg = readAll(QDir(kIconsDir).filePath(path));
    // Turns off edge smoothing, without which a renderer may blend pixels along the cell borders.
    QVERIFY(svg.contains("shape-rendering=\"crispEdges\""));
    // Cell units: every rect a whole number of cells, one cell high.
    const QRegularExpression rect(QStringLiteral("<rect ([^>]*)/>"));
    // Anchored at both ends, so attribute order, whole numbers and lower-case colours are all
    // fixed: a width of 4 passes, 4.5 does not.
    const QRegularExpression cellRect(
        QStringLiteral(R"(^x="\d+" y="\d+" width="\d+" height="1" fill="#[0-9a-f]{6}"$)"));
    int rects = 0;
    for (const QRegularExpressionMatch &m : rect.globalMatch(QString::fromUtf8(svg))) {
        QVERIFY2(cellRect.match(m.captured(1)).hasMatch(), qPrintable(m.captured(1)));
        ++rects;
    }
    // Without this, a file in which no rect matched would pass the loop unchecked.
    QVERIFY(rects > 0);

    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    // Ties one SVG unit to one cell, which gives the whole numbers checked above their meaning.
    QCOMPARE(renderer.viewBoxF().width(), double(kFrameCells));
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the SVG does not have to paint all of them.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter);
    // Painting must be finished before the picture is read.
    painter.end();
    const QString diff = difference(picture, committed(hicolorPng(side)));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestIcons::icoHoldsEachWindowsSize_data()
{
    QTest::addColumn<int>("side");
    for (const int side : {16, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%d", side) << side;
}

void TestIcons::icoHoldsEachWindowsSize()
{
    QFETCH(int, side);
    const QString path = QDir(kPackedDir).filePath(QStringLiteral("icon.ico"));
    // Exactly one entry for each size; a missing or malformed file gives 0 and fails here.
    QCOMPARE(icoDirectory(readAll(path)).count(QSize(side, side)), 1);

    // The directory only states sizes, so the images themselves are decoded as well.
    QImageReader reader(path, "ico");
    QList<QImage> images;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        images.append(reader.read());
    }
    // Looks the image up by its decoded size, so the order inside the ico does not matter.
    const auto image = std::find_if(images.cbegin(), images.cend(),
                                    [&](const QImage &i) { return i.size() == QSize(side, side); });
    QVERIFY(image != images.cend());
    const QString diff = difference(*image, committed(hicolorPng(side)));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// The first four types keep opacity in a separate mask element; an empty mask means there is none
// to check.
void TestIcons::icnsHoldsEachMacSize_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<int>("side");
    QTest::addRow("16") << QByteArray("is32") << QByteArray("s8mk") << 16;
    QTest::addRow("32") << QByteArray("il32") << QByteArray("l8mk") << 32;
    QTest::addRow("48") << QByteArray("ih32") << QByteArray("h8mk") << 48;
    QTest::addRow("128") << QByteArray("it32") << QByteArray("t8mk") << 128;
    QTest::addRow("256") << QByteArray("ic08") << QByteArray() << 256;
    QTest::addRow("512") << QByteArray("ic09") << QByteArray() << 512;
}

void TestIcons::icnsHoldsEachMacSize()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, mask);
    QFETCH(int, side);
    const QMap<QByteArray, QByteArray> elements =
        icnsElements(readAll(QDir(kPackedDir).filePath(QStringLiteral("icon.icns"))));
    QVERIFY(elements.contains(type));
    // The mask has one byte per pixel, so the 128 icon needs 16384 bytes.
    if (!mask.isEmpty())
        QCOMPARE(elements.value(mask).size(), side * side);

    // The name follows the unpacking tool's pattern, such as icon_48x48x32.png. If the file is
    // absent, the null image fails on size.
    const QImage unpacked(QDir(m_extracted.path()).filePath(QStringLiteral("icon_%1x%1x32.png").arg(side)));
    const QString diff = difference(unpacked, committed(hicolorPng(side)));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestIcons::packedFilesHoldNoOtherSizes()
{
    const QList<QSize> ico = icoDirectory(readAll(QDir(kPackedDir).filePath(QStringLiteral("icon.ico"))));
    // Must equal the number of rows in icoHoldsEachWindowsSize_data; as each of those sizes occurs
    // once, 7 leaves no room for another.
    QCOMPARE(ico.size(), 7);
    // Six image types and four masks, listed in sorted order because that is how QMap returns its
    // keys.
    QCOMPARE(
        icnsElements(readAll(QDir(kPackedDir).filePath(QStringLiteral("icon.icns")))).keys(),
        (QList<QByteArray>{"h8mk", "ic08", "ic09", "ih32", "il32", "is32", "it32", "l8mk", "s8mk", "t8mk"}));
}

int main(int argc, char **argv)
{
    // Must be set before QGuiApplication, which picks its platform plugin on construction. A value
    // already in the environment is kept, and otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestIcons test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_icons.moc"
