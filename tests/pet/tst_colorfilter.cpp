/*
 * Checks ColorFilter from two sides: parsing a written list of filter functions, and looking up a
 * filter by a short key. The table-driven tests turn text into a filter, apply it to an input
 * colour and compare the 8-bit result with a colour fixed beforehand. Input that can't be used,
 * such as an unknown key or a malformed list, must give the identity filter rather than an error.
 * The last tests tie the rainbow key to plain hue rotation and check that alpha passes through
 * unchanged.
 */
#include "ColorFilter.h"

#include <QColor>
#include <QTest>

using bk::ColorFilter;

namespace {

// Expected colours were worked out separately from the W3C Filter Effects matrices (sRGB
// components, each function's result clamped to 0..1, rounded to 8 bits at the end).
QColor hex(const char *rgb)
{
    return QColor(QString::fromLatin1(rgb));
}

// The view borrows the array's memory, so the QByteArray has to outlive it. This is why the tests
// first store toLatin1() in a named local.
std::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

} // namespace

// Qt Test runs a slot once per row of the table filled by the slot of the same name plus _data.
// Renaming one of a pair leaves the other without its rows.
class TestColorFilter : public QObject {
    Q_OBJECT

private slots:
    void functions_data();
    void functions();
    void keys_data();
    void keys();
    void unfilteredKeys_data();
    void unfilteredKeys();
    void invalidListsFilterNothing_data();
    void invalidListsFilterNothing();
    void rainbowIsHueRotation();
    void alphaIsKept();
};

void TestColorFilter::functions_data()
{
    QTest::addColumn<QString>("functions");
    QTest::addColumn<QColor>("input");
    QTest::addColumn<QColor>("expected");

    QTest::addRow("hue-rotate 90") << "hue-rotate(90deg)" << hex("#FF8A9E") << hex("#9EAF4A");
    QTest::addRow("hue-rotate 180") << "hue-rotate(180deg)" << hex("#4A90D9") << hex("#C37D34");
    QTest::addRow("hue-rotate 350") << "hue-rotate(350deg)" << hex("#C68642") << hex("#D2814D");
    QTest::addRow("hue-rotate -30") << "hue-rotate(-30deg)" << hex("#4ADE80") << hex("#75D651");
    // A quarter turn is 90 degrees, so input and result repeat the first row and the two units
    // must agree.
    QTest::addRow("hue-rotate in turns") << "hue-rotate(0.25turn)" << hex("#FF8A9E") << hex("#9EAF4A");
    QTest::addRow("saturate 3 clamps") << "saturate(3)" << hex("#A0652F") << hex("#FF5400");
    QTest::addRow("saturate 0") << "saturate(0)" << hex("#FF6B8A") << hex("#8D8D8D");
    // Rows with a percent sign in their name use newRow, because addRow reads its name as a printf
    // format.
    QTest::newRow("saturate 50%") << "saturate(50%)" << hex("#4ADE80") << hex("#81CB9C");
    QTest::addRow("brightness 0.7") << "brightness(0.7)" << hex("#F5F5F5") << hex("#ABABAB");
    // Red is 198 * 1.3 = 257.4 and clamps to 255 (FF); green is 134 * 1.3 = 174.2, which rounds to
    // 174 (AE).
    QTest::addRow("brightness 1.3") << "brightness(1.3)" << hex("#C68642") << hex("#FFAE56");
    QTest::newRow("brightness 130% clamps") << "brightness(130%)" << hex("#FFD4B8") << hex("#FFFFEF");
    QTest::addRow("sepia 1") << "sepia(1)" << hex("#4A90D9") << hex("#B5A17D");
    QTest::addRow("sepia 0.5") << "sepia(0.5)" << hex("#FF8A9E") << hex("#F6AEA1");
    QTest::addRow("sepia above 1 is 1") << "sepia(2)" << hex("#4A90D9") << hex("#B5A17D");
    QTest::addRow("invert 1") << "invert(1)" << hex("#8B6B5A") << hex("#7494A5");
    // At one half, invert maps any input to 0.5: 127.5 rounds up to 128, which is 80 in hex.
    QTest::addRow("invert 0.5") << "invert(0.5)" << hex("#2C2C2C") << hex("#808080");
    QTest::addRow("invert 0.25") << "invert(0.25)" << hex("#4ADE80") << hex("#65AF80");
    QTest::addRow("grayscale 0.3") << "grayscale(0.3)" << hex("#FF6B8A") << hex("#DD758B");
    QTest::addRow("grayscale 1") << "grayscale(1)" << hex("#4A90D9") << hex("#868686");
    QTest::addRow("grayscale above 1 is 1") << "grayscale(3)" << hex("#4A90D9") << hex("#868686");
}

void TestColorFilter::functions()
{
    QFETCH(QString, functions);
    QFETCH(QColor, input);
    QFETCH(QColor, expected);
    const QByteArray text = functions.toLatin1();
    const ColorFilter filter = ColorFilter::parse(view(text));
    // A rejected list also yields a usable filter, so the count is checked first to tell a parsing
    // failure from wrong colour arithmetic.
    QCOMPARE(filter.functionCount(), 1);
    // Comparing names compares 8 bits per channel; comparing the QColor objects would also see
    // their finer 16-bit components.
    QCOMPARE(filter.apply(input).name(), expected.name());
}

void TestColorFilter::keys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QColor>("input");
    QTest::addColumn<QColor>("expected");

    QTest::addRow("red, face") << "red" << hex("#FFD4B8") << hex("#E6BBA7");
    QTest::addRow("red, blue") << "red" << hex("#4A90D9") << hex("#2989C6");
    QTest::addRow("green, face") << "green" << hex("#FFD4B8") << hex("#CFE4AB");
    QTest::addRow("green, blue") << "green" << hex("#4A90D9") << hex("#B071E4");
    // Saturating by 3 pushes channels past 1; they are clamped before brightness runs, which
    // composing the three matrices into one would not do (#A1C3FF, #FF4493).
    QTest::addRow("blue, face") << "blue" << hex("#FFD4B8") << hex("#A2C5E6");
    QTest::addRow("blue, cat eyes") << "blue" << hex("#4ADE80") << hex("#E658A7");
    QTest::addRow("blue, blue") << "blue" << hex("#4A90D9") << hex("#968C00");
    QTest::addRow("purple, face") << "purple" << hex("#FFD4B8") << hex("#E8D3FF");
    QTest::addRow("dark, blue") << "dark" << hex("#4A90D9") << hex("#346598");
    QTest::addRow("light, blue") << "light" << hex("#4A90D9") << hex("#60BBFF");
    QTest::addRow("sepia, dark mark") << "sepia" << hex("#2C2C2C") << hex("#3B3529");
    QTest::addRow("invert, face") << "invert" << hex("#FFD4B8") << hex("#002B47");
    // The key is spelled greyscale, while the function in a list is spelled grayscale.
    QTest::addRow("greyscale, blue") << "greyscale" << hex("#4A90D9") << hex("#5C8DC0");
}

void TestColorFilter::keys()
{
    QFETCH(QString, key);
    QFETCH(QColor, input);
    QFETCH(QColor, expected);
    const QByteArray text = key.toLatin1();
    QCOMPARE(ColorFilter::forKey(view(text)).apply(input).name(), expected.name());
}

void TestColorFilter::unfilteredKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addRow("none") << "none";
    QTest::addRow("unknown") << "teal";
    // Lookup is case-sensitive: "red" filters, "Red" does not.
    QTest::addRow("wrong case") << "Red";
    QTest::addRow("empty") << "";
}

void TestColorFilter::unfilteredKeys()
{
    QFETCH(QString, key);
    const QByteArray text = key.toLatin1();
    const ColorFilter filter = ColorFilter::forKey(view(text));
    QVERIFY(filter.isIdentity());
    QCOMPARE(filter.apply(hex("#4A90D9")).name(), hex("#4A90D9").name());
}

void TestColorFilter::invalidListsFilterNothing_data()
{
    QTest::addColumn<QString>("functions");
    QTest::addRow("negative amount") << "saturate(-1)";
    QTest::addRow("unknown function") << "blur(2px)";
    QTest::addRow("angle without unit") << "hue-rotate(90)";
    QTest::addRow("unit on an amount") << "brightness(2px)";
    QTest::addRow("unclosed") << "sepia(1";
    // A list is taken whole or not at all: the valid sepia(1) must not survive the bad invert(x)
    // after it.
    QTest::addRow("one bad function spoils the list") << "sepia(1) invert(x)";
}

void TestColorFilter::invalidListsFilterNothing()
{
    QFETCH(QString, functions);
    const QByteArray text = functions.toLatin1();
    QVERIFY(ColorFilter::parse(view(text)).isIdentity());
}

void TestColorFilter::rainbowIsHueRotation()
{
    // The second argument is the angle in degrees, and the colours are those of the "hue-rotate
    // 90" row.
    QCOMPARE(ColorFilter::forKey("rainbow", 90).apply(hex("#FF8A9E")).name(), hex("#9EAF4A").name());
    QVERIFY(ColorFilter::forKey("rainbow", 90) == ColorFilter::hueRotate(90));
    QCOMPARE(ColorFilter::forKey("rainbow", 0).apply(hex("#FF8A9E")).name(), hex("#FF8A9E").name());
}

void TestColorFilter::alphaIsKept()
{
    QColor translucent = hex("#8B6B5A");
    translucent.setAlpha(77);
    const QColor inverted = ColorFilter::forKey("invert").apply(translucent);
    // Alpha needs its own check, since rgb() below reports the colour as opaque whatever its alpha
    // is.
    QCOMPARE(inverted.alpha(), 77);
    QCOMPARE(inverted.rgb(), hex("#7494A5").rgb());
}

// No application object is created, as QColor is a plain value type that needs none.
QTEST_APPLESS_MAIN(TestColorFilter)
#include "tst_colorfilter.moc"
