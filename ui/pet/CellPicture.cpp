/*
 * Turns a sprite frame into a grid of coloured cells, applies a tilt and a scale to that grid, and
 * paints it as solid squares of device pixels. frameCells() resolves characters to colours,
 * poseCells() resamples the grid, and paintBodyCells() draws the result. Painting and the region
 * both go through forEachPaintedRun(), so they agree on which pixels are covered. All sizes come
 * from cellPixels() by way of bodyLayout(), and the pivot maps to the same pixel in every pose.
 * Colour 0 means an unpainted cell throughout.
 */
#include "CellPicture.h"

#include <QVector>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace bk {

namespace {

constexpr QRgb kDarkMark = 0xFF2C2C2C;
constexpr qreal kHighestRatio = 8;
constexpr double kMostScale = 16;
// The pivot, the body's bottom centre, on the cell grid.
constexpr double kPivotColumn = kFrameCells / 2.0;
// The row below the last one: row 16 is the lower edge of row 15, where the feet stand.
constexpr double kPivotRow = kFrameCells;
// The turn's step: half a cell at the body's top corners, about 18 cells from the pivot.
constexpr double kTurnStep = 180 / std::numbers::pi / (2 * 18);

// A scale to the nearest whole number of the frame's 16 cells, at least one.
double cellScale(double scale)
{
    // Also catches zero and negative scales. The floor of one cell below keeps the result at 1/16
    // or more, so poseCells() can divide by it.
    if (!std::isfinite(scale) || !(scale > 0))
        return 1.0;
    return std::max(1.0, std::round(std::min(scale, kMostScale) * kFrameCells)) / kFrameCells;
}

// floor(value + 0.5) for a pixel count: halves round up.
int roundHalfUp(double value)
{
    return static_cast<int>(std::floor(value + 0.5));
}

} // namespace

// The cap at 8 bounds a cell at 32 pixels, and so the picture at 768 pixels a side.
int cellPixels(qreal devicePixelRatio)
{
    const qreal ratio = std::isfinite(devicePixelRatio) && devicePixelRatio > 0
                            ? std::min(devicePixelRatio, kHighestRatio)
                            : 1.0;
    return std::max(1, roundHalfUp(kCellPoints * ratio));
}

// The side is 24 cells. At ratio 1 that gives a 96-pixel square with the pivot at (48, 80).
BodyLayout bodyLayout(qreal devicePixelRatio)
{
    const int k = cellPixels(devicePixelRatio);
    constexpr int cells = kFrameCells + 2 * kBodyMarginCells;
    return {k, cells * k,
            QPoint((kBodyMarginCells + static_cast<int>(kPivotColumn)) * k,
                   (kBodyMarginCells + static_cast<int>(kPivotRow)) * k)};
}

// An invalid area becomes the null rectangle with no cells, so empty grids made this way compare
// equal. m_cells is sized from m_area, so m_area must stay declared first.
CellGrid::CellGrid(QRect area)
    : m_area(area.isValid() ? area : QRect()),
      m_cells(static_cast<std::size_t>(m_area.width()) * static_cast<std::size_t>(m_area.height()), 0)
{}

QRgb CellGrid::at(int column, int row) const
{
    if (!m_area.contains(column, row))
        return 0;
    // Cells are stored relative to the area's corner, because a posed grid may start at negative
    // columns or rows.
    return m_cells[static_cast<std::size_t>(row - m_area.top()) * static_cast<std::size_t>(m_area.width()) +
                   static_cast<std::size_t>(column - m_area.left())];
}

void CellGrid::set(int column, int row, QRgb colour)
{
    if (!m_area.contains(column, row))
        return;
    m_cells[static_cast<std::size_t>(row - m_area.top()) * static_cast<std::size_t>(m_area.width()) +
            static_cast<std::size_t>(column - m_area.left())] = colour;
}

// The area is hashed along with the colours because the stored cells alone don't show their shape:
// a 2 by 8 and an 8 by 2 grid can hold the same values.
std::uint64_t CellGrid::key() const
{
    const std::uint64_t cells =
        m_cells.empty() ? 0 : qHashBits(m_cells.data(), m_cells.size() * sizeof(QRgb), 0xce11);
    return qHashMulti(cells, m_area.left(), m_area.top(), m_area.width(), m_area.height());
}

CellGrid frameCells(const SpriteFrame &frame, std::span<const PaletteEntry> palette,
                    const ColorFilter &filter, bool mirrored)
{
    // The palette is filtered once per frame rather than once per cell, as drawFrame does.
    std::array<PaletteEntry, 16> colours{};
    std::size_t colourCount = 0;
    for (const PaletteEntry &entry : palette) {
        // Entries past the sixteenth are dropped, and cells that use them stay unpainted.
        if (colourCount == colours.size())
            break;
        colours[colourCount++] = {entry.cell, qPremultiply(filter.apply(entry.colour))};
    }
    const QRgb darkMark = qPremultiply(filter.apply(kDarkMark));

    CellGrid cells(QRect(0, 0, kFrameCells, kFrameCells));
    for (int r = 0; r < kFrameCells; ++r) {
        const std::string_view row = frame.rows[static_cast<std::size_t>(r)];
        // A short row leaves the rest of its cells unpainted, and a longer one is cut at 16.
        const int columns = std::min<int>(static_cast<int>(row.size()), kFrameCells);
        for (int c = 0; c < columns; ++c) {
            const char cell = row[static_cast<std::size_t>(c)];
            if (cell == ' ' || cell == '.')
                continue;
            QRgb colour = darkMark;
            // "_" never consults the palette. For other characters the first matching entry wins.
            if (cell != '_') {
                std::size_t i = 0;
                while (i < colourCount && colours[i].cell != cell)
                    ++i;
                if (i == colourCount)
                    continue;
                colour = colours[i].colour;
            }
            // Mirroring maps column 2 to 13 and leaves the pivot, on the line between columns 7
            // and 8, where it is.
            cells.set(mirrored ? kFrameCells - 1 - c : c, r, colour);
        }
    }
    return cells;
}

// Works backwards from output to source, so that an enlarged body has no holes. A scale of 1.15 by
// 0.85 becomes 18/16 by 14/16, and the reach runs over columns -1 to 16 and rows 2 to 15.
CellGrid poseCells(const CellGrid &cells, const CellPose &pose)
{
    const double scaleX = cellScale(pose.scaleX);
    const double scaleY = cellScale(pose.scaleY);
    const double degrees = std::isfinite(pose.rotationDeg)
                               ? std::round(std::fmod(pose.rotationDeg, 360.0) / kTurnStep) * kTurnStep
                               : 0.0;
    // Tested after rounding, so a turn too small for one step returns the source cells too. This
    // path does not trim blank edges.
    if (cells.isEmpty() || (degrees == 0 && scaleX == 1 && scaleY == 1))
        return cells;

    const double radians = degrees * std::numbers::pi / 180;
    const double cosine = std::cos(radians);
    const double sine = std::sin(radians);
    // Forward, a point d from the pivot goes to R * S * d; y grows downward, so a positive turn is
    // clockwise on the screen, as QPainter::rotate and QML's Rotation turn.
    const auto forward = [&](double x, double y) {
        const double dx = (x - kPivotColumn) * scaleX;
        const double dy = (y - kPivotRow) * scaleY;
        return std::pair{kPivotColumn + dx * cosine - dy * sine, kPivotRow + dx * sine + dy * cosine};
    };

    // The output cells that can show anything: those within the turned and scaled source area.
    const QRect source = cells.area();
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const auto &[x, y] : {std::pair<double, double>{source.left(), source.top()},
                               {source.left() + source.width(), source.top()},
                               {source.left(), source.top() + source.height()},
                               {source.left() + source.width(), source.top() + source.height()}}) {
        const auto [px, py] = forward(x, y);
        left = std::min(left, px);
        top = std::min(top, py);
        right = std::max(right, px);
        bottom = std::max(bottom, py);
    }
    // A QRect built from two points includes its bottom right corner, hence the -1 after rounding
    // up.
    const QRect reach(
        QPoint(static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top))),
        QPoint(static_cast<int>(std::ceil(right)) - 1, static_cast<int>(std::ceil(bottom)) - 1));

    // Each output cell takes the source cell under its centre, found by going back through the pose.
    CellGrid posed(reach);
    QRect painted;
    for (int row = reach.top(); row <= reach.bottom(); ++row) {
        for (int column = reach.left(); column <= reach.right(); ++column) {
            const double dx = column + 0.5 - kPivotColumn;
            const double dy = row + 0.5 - kPivotRow;
            // Undoes the pose in reverse order: the turn first, then the scale. At 18/16, output
            // column -1 has dx = -8.5, so sx is about 0.44 and source column 0 is read.
            const double sx = kPivotColumn + (dx * cosine + dy * sine) / scaleX;
            const double sy = kPivotRow + (-dx * sine + dy * cosine) / scaleY;
            // floor() rather than a plain cast, which would round -0.4 to 0 and smear the edge
            // column outwards. Positions outside the source read as 0.
            const QRgb colour = cells.at(static_cast<int>(std::floor(sx)), static_cast<int>(std::floor(sy)));
            if (colour == 0)
                continue;
            posed.set(column, row, colour);
            painted |= QRect(column, row, 1, 1);
        }
    }
    if (painted == reach)
        return posed;
    // Trimming makes posed grids with the same painted cells equal, whatever blank border the
    // reach had. If nothing was painted, this is an empty grid and the loops don't run.
    CellGrid trimmed(painted);
    for (int row = painted.top(); row <= painted.bottom(); ++row)
        for (int column = painted.left(); column <= painted.right(); ++column)
            trimmed.set(column, row, posed.at(column, row));
    return trimmed;
}

namespace {

// Calls `run(pixels, colour)` for each run of equal cells along a row that lies wholly in the
// square, with the pixels it covers, top to bottom and left to right.
template <typename Run> void forEachPaintedRun(const CellGrid &posed, const BodyLayout &layout, Run run)
{
    const int k = layout.cell;
    const QPoint origin =
        layout.pivot - QPoint(static_cast<int>(kPivotColumn), static_cast<int>(kPivotRow)) * k;
    const QRect area = posed.area();
    // With a margin of 4 cells, this admits columns and rows -4 to 19. paintBodyCells() writes
    // straight into scan lines and depends on it to stay within the image.
    const auto inside = [&](int at) { return at >= 0 && at + k <= layout.side; };
    for (int row = area.top(); row <= area.bottom(); ++row) {
        const int top = origin.y() + row * k;
        if (!inside(top))
            continue;
        for (int column = area.left(); column <= area.right();) {
            const QRgb colour = posed.at(column, row);
            if (colour == 0 || !inside(origin.x() + column * k)) {
                ++column;
                continue;
            }
            const int first = column;
            // The first cell has already passed these tests, so the run is at least one cell long
            // and the outer loop always advances.
            while (column <= area.right() && posed.at(column, row) == colour &&
                   inside(origin.x() + column * k))
                ++column;
            run(QRect(origin.x() + first * k, top, (column - first) * k, k), colour);
        }
    }
}

} // namespace

QImage paintBodyCells(const CellGrid &posed, qreal devicePixelRatio)
{
    const BodyLayout layout = bodyLayout(devicePixelRatio);
    QImage picture(layout.side, layout.side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and only painted cells are written below.
    picture.fill(Qt::transparent);
    forEachPaintedRun(posed, layout, [&](const QRect &run, QRgb colour) {
        for (int y = run.top(); y <= run.bottom(); ++y) {
            // The cells are already premultiplied, as the image format requires, so they are
            // stored as they are, with no blending.
            QRgb *line = reinterpret_cast<QRgb *>(picture.scanLine(y)) + run.left();
            std::fill(line, line + run.width(), colour);
        }
    });
    return picture;
}

QRegion bodyCellsRegion(const CellGrid &posed, qreal devicePixelRatio)
{
    // Runs of one colour may touch; each row's are joined first so that the rectangles are the
    // banded, non-touching ones a region is made of.
    QVector<QRect> rects;
    forEachPaintedRun(posed, bodyLayout(devicePixelRatio), [&](const QRect &run, QRgb) {
        // right() is the last pixel covered, so two runs touch when the next one starts at right()
        // + 1.
        if (!rects.isEmpty() && rects.last().top() == run.top() && rects.last().right() + 1 == run.left())
            rects.last().setRight(run.right());
        else
            rects.append(run);
    });
    QRegion region;
    region.setRects(rects.constData(), int(rects.size()));
    return region;
}

// Covers the whole area, unpainted cells included: a frame at rest gives the full 16 by 16 square,
// 64 pixels wide from (16, 16) at ratio 1.
QRect bodyCellsRect(const CellGrid &posed, qreal devicePixelRatio)
{
    const BodyLayout layout = bodyLayout(devicePixelRatio);
    const QPoint origin =
        layout.pivot - QPoint(static_cast<int>(kPivotColumn), static_cast<int>(kPivotRow)) * layout.cell;
    const QRect area = posed.area();
    return QRect(origin + area.topLeft() * layout.cell, area.size() * layout.cell) &
           QRect(0, 0, layout.side, layout.side);
}

QImage posedBodyPicture(const CellGrid &cells, const CellPose &pose, qreal devicePixelRatio)
{
    return paintBodyCells(poseCells(cells, pose), devicePixelRatio);
}

// Uses the cell size rather than the ratio, so ratios 1 and 1.1, both 4 pixels a cell, share a
// key.
std::uint64_t bodyPictureKey(const CellGrid &posed, qreal devicePixelRatio)
{
    return qHashMulti(posed.key(), cellPixels(devicePixelRatio));
}

} // namespace bk
