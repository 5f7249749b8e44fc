#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <span>

namespace bk {

// The application icon: the sheep's first idle frame as pixel art on a transparent square. The
// painted cells are centred in the square at the largest whole number of pixels per cell that
// leaves a margin of a sixteenth of the side (one cell's worth at 16 px per 16 cells) on each
// side; each cell is then a solid square and the icon holds only the sprite's own colours. A side
// too small for one pixel per cell samples the cells nearest-neighbour instead. Everything is
// painted by the sprite renderer itself, so the icon follows any change of the sheep's art.

// The frame's painted cells, in cell coordinates of its 16 by 16 grid.
QRect appIconCells();

// Pixels per cell at `side`; 0 when the painted cells do not fit at one pixel each and are sampled.
int appIconScale(int side);

// The icon as a side by side image (QImage::Format_ARGB32, straight alpha).
QImage appIcon(int side);

// The same squares as an SVG: one <rect> per run of equal cells in a row, drawn with crisp edges
// in a viewBox measured in cells and framed as the 512 px icon is, so rasterising it at 512 px
// gives that icon pixel for pixel.
QByteArray appIconSvg();

// One file the generator writes, relative to the icons folder; `side` is 0 for the SVG.
struct AppIconFile {
    const char *path;
    int side;
};
std::span<const AppIconFile> appIconFiles();

// Writes every file of appIconFiles() under `folder`, creating the subfolders. Returns an empty
// string on success, else what failed.
QString writeAppIcons(const QString &folder);

} // namespace bk
