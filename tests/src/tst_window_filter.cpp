// The window filter behind get_visible_windows: which window descriptions become WindowRects, and
// how numbers are converted. Pure; no display needed.
#include "geometry/x11/WindowFilter.h"
#include <QtTest>
#include <cmath>
#include <limits>

using bk::WindowBounds;
using bk::WindowDescription;
using bk::WindowRect;

// Test data columns carry WindowDescription as a metatype, which addColumn and QFETCH below rely
// on. The macro specializes a Qt template, so it has to stay outside the unnamed namespace.
Q_DECLARE_METATYPE(WindowDescription)

namespace {

// Rows that expect a window to be kept must not use a number that converts to this value, or the
// window is dropped as the caller's own.
constexpr std::uint32_t Own = 77;

// Passes every check as it stands, so a row that changes one field shows the effect of that field
// alone. The values are number, layer, alpha and bounds, in that order.
WindowDescription ordinary(double number = 10)
{
    return {number, 0.0, 1.0, WindowBounds{100.0, 200.0, 640.0, 480.0}};
}

} // namespace

// Slots ending in _data fill the table for the slot of the same name, which Qt Test then runs once
// per row.
class TestWindowFilter : public QObject {
    Q_OBJECT

private slots:
    void filtersOneWindow_data()
    {
        QTest::addColumn<WindowDescription>("window");
        QTest::addColumn<bool>("kept");

        // Each row edits its own fresh copy, so no change leaks into the next row.
        auto with = [](auto change) {
            WindowDescription window = ordinary();
            change(window);
            return window;
        };
        QTest::addRow("ordinary window") << ordinary() << true;
        QTest::addRow("own window") << ordinary(Own) << false;
        // 77.75 becomes 77 before the comparison, so it still matches Own.
        QTest::addRow("own number with a fraction") << ordinary(Own + 0.75) << false;
        QTest::addRow("no number") << with([](auto &w) { w.number.reset(); }) << false;

        QTest::addRow("layer above") << with([](auto &w) { w.layer = 3; }) << false;
        QTest::addRow("layer below") << with([](auto &w) { w.layer = -1; }) << false;
        QTest::addRow("layer missing counts as -1") << with([](auto &w) { w.layer.reset(); }) << false;
        QTest::addRow("layer 0.9 truncates to 0") << with([](auto &w) { w.layer = 0.9; }) << true;
        // Rounding down would give -1 and drop this window; cutting toward zero keeps it.
        QTest::addRow("layer -0.9 truncates to 0") << with([](auto &w) { w.layer = -0.9; }) << true;
        QTest::addRow("layer far out of range") << with([](auto &w) { w.layer = 1e12; }) << false;

        // The limit is inclusive: 0.01 itself is kept, 0.0099 is not.
        QTest::addRow("alpha 0.01") << with([](auto &w) { w.alpha = 0.01; }) << true;
        QTest::addRow("alpha 0.0099") << with([](auto &w) { w.alpha = 0.0099; }) << false;
        QTest::addRow("alpha 0") << with([](auto &w) { w.alpha = 0.0; }) << false;
        QTest::addRow("alpha missing") << with([](auto &w) { w.alpha.reset(); }) << false;
        // Each ordered comparison with NaN is false, so a check that only rejected small values
        // would let this window through.
        QTest::addRow("alpha NaN") << with([](auto &w) { w.alpha = std::nan(""); }) << false;

        // Both sides may be exactly 50; one shorter side is enough to drop the window.
        QTest::addRow("50 x 50") << with([](auto &w) {
            w.bounds = WindowBounds{0.0, 0.0, 50.0, 50.0};
        }) << true;
        // 49.5 would round up to 50, so this row shows that the size is compared unrounded.
        QTest::addRow("49.5 x 300") << with([](auto &w) {
            w.bounds = WindowBounds{0.0, 0.0, 49.5, 300.0};
        }) << false;
        QTest::addRow("300 x 49.99") << with([](auto &w) {
            w.bounds = WindowBounds{0.0, 0.0, 300.0, 49.99};
        }) << false;
        QTest::addRow("no bounds") << with([](auto &w) { w.bounds.reset(); }) << false;
        QTest::addRow("bounds without x") << with([](auto &w) { w.bounds->x.reset(); }) << false;
        QTest::addRow("bounds without y") << with([](auto &w) { w.bounds->y.reset(); }) << false;
        QTest::addRow("bounds without width") << with([](auto &w) { w.bounds->width.reset(); }) << false;
        QTest::addRow("bounds without height") << with([](auto &w) { w.bounds->height.reset(); }) << false;
    }
    void filtersOneWindow()
    {
        QFETCH(WindowDescription, window);
        QFETCH(bool, kept);
        const std::vector<WindowDescription> list{window};
        QCOMPARE(bk::visibleWindowRects(list, Own).size(), std::size_t(kept ? 1 : 0));
    }

    void windowNumbersConvertToUnsigned32_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<quint32>("id");
        QTest::addRow("plain") << 4242.0 << 4242u;
        QTest::addRow("fraction dropped") << 4242.99 << 4242u;
        // Negative numbers stop at 0 instead of wrapping round to 4294967291.
        QTest::addRow("negative") << -5.0 << 0u;
        QTest::addRow("small negative fraction") << -0.5 << 0u;
        QTest::addRow("largest") << 4294967295.0 << 4294967295u;
        QTest::addRow("above the range") << 1e15 << 4294967295u;
        QTest::addRow("infinite") << std::numeric_limits<double>::infinity() << 4294967295u;
        // Casting NaN to an integer is undefined in C++, so the conversion has to settle on 0
        // itself.
        QTest::addRow("NaN") << std::nan("") << 0u;
    }
    void windowNumbersConvertToUnsigned32()
    {
        QFETCH(double, number);
        QFETCH(quint32, id);
        QCOMPARE(bk::windowNumberFrom(number), id);
        // The converted number is what the reported id and the own-window test use.
        const std::vector<WindowDescription> list{ordinary(number)};
        const auto kept = bk::visibleWindowRects(list, Own);
        QCOMPARE(kept.size(), std::size_t(1));
        QCOMPARE(kept.front().id, id);
        // With the converted id as the own number, the same window disappears: 4242.99 is dropped
        // when the own number is 4242.
        QVERIFY(bk::visibleWindowRects(list, id).empty());
    }

    void keepsOrderAndBoundsAsRead()
    {
        // Half off the left edge and past the bottom: reported whole, not clipped.
        const std::vector<WindowDescription> list{
            {3.0, 0.0, 1.0, WindowBounds{-320.5, 10.25, 640.0, 480.0}},
            {1.0, 0.0, 0.5, WindowBounds{100.0, 900.0, 300.0, 400.0}},
            {2.0, 20.0, 1.0, WindowBounds{0.0, 0.0, 800.0, 600.0}},
            {9.0, 0.0, 1.0, WindowBounds{5.0, 6.0, 70.0, 80.0}},
        };
        // Window 2 is missing because its layer is 20. The others keep their input order 3, 1, 9
        // and are not sorted by id.
        const std::vector<WindowRect> expected{
            {3, -320.5, 10.25, 640, 480}, {1, 100, 900, 300, 400}, {9, 5, 6, 70, 80}};
        QCOMPARE(bk::visibleWindowRects(list, Own), expected);
        QVERIFY(bk::visibleWindowRects({}, Own).empty());
    }

    void writesMembersInOrder()
    {
        // JSON has no infinity, so the infinite width is written as null.
        const std::vector<WindowRect> windows{{7, -12.5, 30, std::numeric_limits<double>::infinity(), 60}};
        QCOMPARE(QByteArray::fromStdString(bk::toJson(windows).dump()),
                 QByteArray(R"([{"id":7,"x":-12.5,"y":30.0,"width":null,"height":60.0}])"));
        // An empty list must give an empty array; a default-constructed nlohmann::json would print
        // null.
        QCOMPARE(QByteArray::fromStdString(bk::toJson({}).dump()), QByteArray("[]"));
    }
};

// Runs the slots without creating an application object, so nothing here may depend on an event
// loop.
QTEST_APPLESS_MAIN(TestWindowFilter)
#include "tst_window_filter.moc"
