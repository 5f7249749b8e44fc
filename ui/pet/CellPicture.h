#pragma once

#include "CharacterSheets.h"
#include "ColorFilter.h"
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QRgb>
#include <cstdint>
#include <span>
#include <vector>

namespace bk {

// The pet's body as pixel art at any pose and screen scale. A pose (a tilt or a squash of the body
// animations) is applied to the sheet's cells, never to painted pixels: the 16 by 16 cells of a
// frame are resampled, nearest neighbour at cell granularity, into another grid of cells, and each
// of those is painted as one solid, axis-aligned square of k by k device pixels on a whole-pixel
// grid. So every picture of the body, turned or not, is made of cells of one size with no blended
// or partial edge. The overlay's body (PetSprite) and the body's window of its own
// (FloatingPetPicture) both paint the body this way: poseCells(), then paintBodyCells() on a change
// of the posed cells (posedBodyPicture() is the two in one).

// Points per cell of the sheet in the pet's 64-point box.
inline constexpr int kCellPoints = 4;
// Room around the 16 by 16 cells, in cells, for a tilted or stretched body, and the same in points
// of the 64-point box.
inline constexpr int kBodyMarginCells = 4;
inline constexpr int kBodyMargin = kBodyMarginCells * kCellPoints;

// Device pixels per cell at `devicePixelRatio`: kCellPoints times the ratio to the nearest whole
// number, a half rounding up (1.125 -> 4.5 -> 5, 0.875 -> 3.5 -> 4), and at least 1. Ratio 1 gives
// 4, 1.25 gives 5, 1.5 gives 6, 2 gives 8, 3 gives 12, 0.75 gives 3, 4 gives 16. A ratio that is
// not a positive number counts as 1; one above 8 counts as 8.
int cellPixels(qreal devicePixelRatio);

// Where paintBodyCells puts the cells at a ratio: a square of 16 + 2 * kBodyMarginCells cells of
// `cell` pixels, with the pivot (the grid point (8, 16), the box's bottom centre) at `pivot`. Where
// 4 times the ratio is whole, that is the box's 64 points with kBodyMargin points around them, as
// the ratio draws them; elsewhere the cells are a little larger or smaller than 4 points, and the
// body keeps its feet on the box's bottom centre.
struct BodyLayout {
    int cell = 0;
    int side = 0;
    QPoint pivot;
};
BodyLayout bodyLayout(qreal devicePixelRatio);

// A rectangle of cells, each one colour (premultiplied QRgb, 0 where nothing is painted), placed on
// the sheet's cell grid: area() says where, in cells from the top-left corner of the frame's 16 by
// 16 square. A frame's cells cover exactly that square; a posed grid may reach outside it, and is
// trimmed to its painted cells. The body's pivot, its bottom centre, is the grid point (8, 16).
class CellGrid {
public:
    CellGrid() = default;
    explicit CellGrid(QRect area);

    QRect area() const { return m_area; }
    bool isEmpty() const { return m_area.isEmpty(); }
    // The colour of a cell; 0 outside the area.
    QRgb at(int column, int row) const;
    void set(int column, int row, QRgb colour);
    // The same key for equal grids (area and colours).
    std::uint64_t key() const;

    friend bool operator==(const CellGrid &, const CellGrid &) = default;

private:
    QRect m_area;
    std::vector<QRgb> m_cells; // row by row
};

// The cells of `frame`, as drawFrame paints them: "_" is #2C2C2C, a space, "." or a character the
// palette lacks is nothing, the filter recolours every cell; `mirrored` flips the frame left to
// right (about the pivot's column), as the pet facing left is shown.
CellGrid frameCells(const SpriteFrame &frame, std::span<const PaletteEntry> palette,
                    const ColorFilter &filter = {}, bool mirrored = false);

// A pose of the body about its bottom centre: scaled by scaleX and scaleY, then turned clockwise by
// rotationDeg (BodyTransform less its bounce, which only moves the picture).
struct CellPose {
    double rotationDeg = 0;
    double scaleX = 1;
    double scaleY = 1;

    friend bool operator==(const CellPose &, const CellPose &) = default;
};

// `cells` in `pose`: each cell of the output grid shows the source cell under its centre, taken
// back through the pose about the pivot; the result is trimmed to its painted cells. At rest the
// grid comes back as it is. A squash of 1.15 by 0.85 makes the 16 by 16 square 18 by 14 cells; a
// tilt turns the cells' centres.
//
// The pose is first taken to what cells can show. A scale goes to the nearest whole number of the
// frame's 16 cells (1.15 to 18/16, 0.85 to 14/16, 1.02 to 1), and a turn to the nearest step of
// about 1.6 degrees, which moves the body's top corners by half a cell (3 degrees show as 3.2, 5 as
// 4.8, 8 as 8.0). Turned or scaled by any amount, resampled cells change here and there at almost
// every step of the amount, so a swaying or stretching body would crawl a cell at a time and show
// hundreds of pictures a sway, too many to keep; in whole steps it leans and stretches in a few
// clear ones. Scales that are not positive numbers count as 1, as does a turn that is not a number;
// scales are kept below 16.
CellGrid poseCells(const CellGrid &cells, const CellPose &pose);

// Paints posed cells as the body's picture, laid out as bodyLayout() says: transparent but for the
// cells, each a solid square of cellPixels(ratio) pixels on one grid through the pivot, so that
// the feet stay where they are in any pose. At rest, the cells are exactly where drawFrame paints
// them at that cell size, kBodyMarginCells cells in from the corner. A cell that would not lie
// wholly inside the square is left out (no pose the body animations reach comes near its edge).
QImage paintBodyCells(const CellGrid &posed, qreal devicePixelRatio);

// The pixels of paintBodyCells' square that the area of `posed` covers, cut to the square.
QRect bodyCellsRect(const CellGrid &posed, qreal devicePixelRatio);
// The pixels of paintBodyCells' square that it paints.
QRegion bodyCellsRegion(const CellGrid &posed, qreal devicePixelRatio);

// The body's picture: `cells` in `pose`, painted at the ratio; poseCells and paintBodyCells in one.
QImage posedBodyPicture(const CellGrid &cells, const CellPose &pose, qreal devicePixelRatio);

// The key of the picture paintBodyCells makes of `posed` at the ratio: equal keys, equal pictures
// (the picture depends on the ratio only through the cell size).
std::uint64_t bodyPictureKey(const CellGrid &posed, qreal devicePixelRatio);

} // namespace bk
