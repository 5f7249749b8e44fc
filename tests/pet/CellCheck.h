#pragma once

// Checks, from a picture's pixels alone, that the pet's body is painted in whole cells: every pixel
// untouched or opaque in a palette colour, and every change of colour along a row or a column on
// one grid of k-pixel lines. It knows nothing of how the picture was made, so it holds the overlay's
// window grabs and the floating picture to the same rule.

#include "CharacterSheets.h"
#include "ColorFilter.h"

#include <QImage>
#include <QPoint>
#include <QSet>
#include <QString>
#include <algorithm>
#include <optional>
#include <vector>

namespace bk::test {

inline constexpr QRgb kOutline = 0xFF2C2C2C;

struct CellCheck {
    QString fault;        // empty when the picture is made of whole cells
    QPoint phase{-1, -1}; // where the grid's lines fall, modulo k
    int paintedPixels = 0;
};

// Looks at the pixels only. Every pixel is either untouched (alpha 0) or opaque in one of
// `allowed`; every place where the colour changes along a row or a column (painted to other
// paint, or to nothing) lies on one grid of k-pixel lines, and so does the picture's edge where a
// painted pixel touches it. Then every maximal run of one colour is a whole number of cells long
// and starts on a grid line: the painted area is solid k by k squares on that grid.
inline CellCheck checkCells(const QImage &image, int k, const QSet<QRgb> &allowed)
{
    CellCheck check;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int w = argb.width();
    const int h = argb.height();
    // The pixels with every untouched one as 0, and the box around the painted ones.
    std::vector<QRgb> pixels(std::size_t(w) * std::size_t(h), 0);
    int left = w, top = h, right = -1, bottom = -1;
    QRgb lastAllowed = 0;
    std::optional<int> phaseX;
    std::optional<int> phaseY;
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = line[x];
            const int alpha = qAlpha(p);
            if (alpha == 0)
                continue;
            if (alpha != 255) {
                check.fault = QStringLiteral("pixel (%1, %2) is blended: alpha %3").arg(x).arg(y).arg(alpha);
                return check;
            }
            if (p != lastAllowed && !allowed.contains(p)) {
                check.fault = QStringLiteral("pixel (%1, %2) is #%3, not a palette colour")
                                  .arg(x)
                                  .arg(y)
                                  .arg(p & 0xFFFFFF, 6, 16, QLatin1Char('0'));
                return check;
            }
            lastAllowed = p;
            pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] = p;
            ++check.paintedPixels;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
            // The first painted pixel in reading order starts a run along its row and its column.
            if (!phaseX) {
                phaseX = x % k;
                phaseY = y % k;
            }
        }
    }
    if (!phaseX)
        return check; // nothing painted: nothing to be uneven
    check.phase = QPoint(*phaseX, *phaseY);
    const auto at = [&](int x, int y) {
        return x < 0 || y < 0 || x >= w || y >= h ? QRgb(0)
                                                  : pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    };
    const auto onGrid = [k](int line, int phase) { return ((line - phase) % k + k) % k == 0; };

    // Outside the painted box nothing changes; the picture's own edge counts as a change to nothing.
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right + 1; ++x) {
            if (at(x - 1, y) != at(x, y) && !onGrid(x, *phaseX)) {
                check.fault =
                    QStringLiteral("row %1: the colour changes at x = %2, off the grid (phase %3, k %4)")
                        .arg(y)
                        .arg(x)
                        .arg(*phaseX)
                        .arg(k);
                return check;
            }
        }
    }
    for (int x = left; x <= right; ++x) {
        for (int y = top; y <= bottom + 1; ++y) {
            if (at(x, y - 1) != at(x, y) && !onGrid(y, *phaseY)) {
                check.fault =
                    QStringLiteral("column %1: the colour changes at y = %2, off the grid (phase %3, k %4)")
                        .arg(x)
                        .arg(y)
                        .arg(*phaseY)
                        .arg(k);
                return check;
            }
        }
    }
    return check;
}

// The lowest pixel row that is painted at all; -1 for none.
inline int lowestPaintedRow(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = argb.height() - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 0)
                return y;
    }
    return -1;
}

inline QSet<QRgb> allowedColours(const CharacterSheet &sheet, const ColorFilter &filter)
{
    QSet<QRgb> allowed{kOutline, filter.apply(kOutline)};
    for (const PaletteEntry &entry : sheet.palette)
        allowed.insert(filter.apply(entry.colour));
    return allowed;
}

inline int paintedCellsOf(const SpriteFrame &frame, const CharacterSheet &sheet)
{
    int count = 0;
    for (std::string_view row : frame.rows) {
        for (std::size_t c = 0; c < std::min<std::size_t>(row.size(), kFrameCells); ++c) {
            const char cell = row[c];
            if (cell == '_' || std::any_of(sheet.palette.begin(), sheet.palette.end(),
                                           [cell](const PaletteEntry &e) { return e.cell == cell; }))
                ++count;
        }
    }
    return count;
}

} // namespace bk::test
