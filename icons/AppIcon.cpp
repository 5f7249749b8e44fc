/*
 * Draws one sprite frame into a small image with one pixel per cell, finds the box of painted
 * cells in it, and from that box and a whole-number scale produces PNG icons and an SVG. Both
 * outputs take scale and origin from the same helpers, so a change to the margin or the centring
 * moves them together. The writer walks the file table, renders each entry afresh and stops at the
 * first failure. Nothing is cached between calls.
 */
#include "AppIcon.h"

#include "CharacterSheets.h"
#include "SpriteRenderer.h"
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <cmath>

namespace bk {

namespace {

// The hicolor paths carry the bundle identifier, which is the icon name the desktop file uses.
#define BK_HICOLOR_PNG(n) "hicolor/" #n "x" #n "/apps/" BK_BUNDLE_ID ".png"

// The array size must match the entries: a shorter list would still compile and leave trailing
// entries with a null path.
constexpr std::array<AppIconFile, 13> kFiles = {{
    {"32x32.png", 32},
    {"128x128.png", 128},
    {"128x128@2x.png", 256},
    {BK_HICOLOR_PNG(16), 16},
    {BK_HICOLOR_PNG(22), 22},
    {BK_HICOLOR_PNG(24), 24},
    {BK_HICOLOR_PNG(32), 32},
    {BK_HICOLOR_PNG(48), 48},
    {BK_HICOLOR_PNG(64), 64},
    {BK_HICOLOR_PNG(128), 128},
    {BK_HICOLOR_PNG(256), 256},
    {BK_HICOLOR_PNG(512), 512},
    {"hicolor/scalable/apps/" BK_BUNDLE_ID ".svg", 0},
}};

#undef BK_HICOLOR_PNG

constexpr int kSvgSide = 512;

const SpriteFrame &iconFrame()
{
    return characterSheet("sheep").animation(Animation::Idle).front();
}

// The frame at one pixel per cell, painted by the sprite renderer, so what counts as a painted
// cell and which colour it gets is decided in one place.
QImage cellImage()
{
    QImage image(kFrameCells, kFrameCells, QImage::Format_ARGB32);
    // A new QImage of a given size holds uninitialised pixels, and the bounds scan would take
    // leftovers for painted cells.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawFrame(painter, iconFrame(), characterSheet("sheep").palette, 1);
    painter.end();
    return image;
}

// Starts from a null rectangle, which the first painted cell replaces; a fully transparent image
// gives back that null rectangle.
QRect paintedBounds(const QImage &cells)
{
    QRect bounds;
    for (int y = 0; y < cells.height(); ++y) {
        for (int x = 0; x < cells.width(); ++x) {
            if (qAlpha(cells.pixel(x, y)) != 0)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// Whole-number division: 16, 22 and 24 px all get a margin of 1, 512 px gets 32, and sides below
// 16 get none.
int margin(int side)
{
    return side / 16;
}

// Where the painted cells start in a side by side icon, `size` pixels large.
QPoint centred(int side, QSize size)
{
    return {(side - size.width()) / 2, (side - size.height()) / 2};
}

QString number(double value)
{
    // QString::number ignores the locale, so the decimal mark is the point that SVG requires.
    return QString::number(value, 'g', 12);
}

} // namespace

QRect appIconCells()
{
    return paintedBounds(cellImage());
}

int appIconScale(int side)
{
    const QRect cells = appIconCells();
    const int room = side - 2 * margin(side);
    // The tighter direction decides. With 16 by 14 cells, 512 px leaves room for 448, giving
    // min(28, 32) = 28; 16 px leaves 14, giving 0. The frame needs at least one painted cell, or
    // these divisions are by zero.
    return std::max(0, std::min(room / cells.width(), room / cells.height()));
}

QImage appIcon(int side)
{
    QImage icon(side, side, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    const QImage cells = cellImage();
    const QRect bounds = paintedBounds(cells);
    const int scale = appIconScale(side);
    QPainter painter(&icon);
    if (scale > 0) {
        const QPoint origin = centred(side, bounds.size() * scale);
        // The renderer draws the whole frame, empty edges included, so the shift takes those edges
        // off again.
        painter.translate(origin - bounds.topLeft() * scale);
        drawFrame(painter, iconFrame(), characterSheet("sheep").palette, scale);
    } else {
        const int room = std::max(1, side - 2 * margin(side));
        // With 16 by 14 cells at 16 px, the fit is min(14/16, 14/14) = 0.875, which makes a 14 by
        // 12 image.
        const double fit = std::min(double(room) / bounds.width(), double(room) / bounds.height());
        const QSize size(std::max(1, int(std::lround(bounds.width() * fit))),
                         std::max(1, int(std::lround(bounds.height() * fit))));
        const QImage sampled = cells.copy(bounds).scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(centred(side, size), sampled);
    }
    painter.end();
    return icon;
}

QByteArray appIconSvg()
{
    const QImage cells = cellImage();
    const QRect bounds = paintedBounds(cells);
    const int scale = appIconScale(kSvgSide);
    const QPoint origin = centred(kSvgSide, bounds.size() * scale);
    // The viewBox is the 512 px square in cells, so the rects keep the sprite's own coordinates.
    const double left = bounds.left() - double(origin.x()) / scale;
    const double top = bounds.top() - double(origin.y()) / scale;
    // For cells starting at column 0 with scale 28 and origin 32, left is -32/28, so column 0
    // lands at pixel 32 again.
    const double extent = double(kSvgSide) / scale;

    QString svg;
    svg += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                          "viewBox=\"%2 %3 %4 %4\" shape-rendering=\"crispEdges\">\n")
               .arg(kSvgSide)
               .arg(number(left), number(top), number(extent));
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        int x = bounds.left();
        while (x <= bounds.right()) {
            const QRgb colour = cells.pixel(x, y);
            int end = x + 1;
            while (end <= bounds.right() && cells.pixel(end, y) == colour)
                ++end;
            // Transparent runs are skipped without a rect.
            if (qAlpha(colour) != 0) {
                svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"1\" fill=\"%4\"")
                           .arg(x)
                           .arg(y)
                           .arg(end - x)
                           .arg(QColor::fromRgb(colour).name(QColor::HexRgb));
                // The hex colour carries no alpha, so a translucent cell needs its opacity written
                // separately.
                if (qAlpha(colour) != 255)
                    svg += QStringLiteral(" fill-opacity=\"%1\"").arg(number(qAlpha(colour) / 255.0));
                svg += QStringLiteral("/>\n");
            }
            x = end;
        }
    }
    svg += QStringLiteral("</svg>\n");
    return svg.toUtf8();
}

std::span<const AppIconFile> appIconFiles()
{
    return kFiles;
}

QString writeAppIcons(const QString &folder)
{
    const QDir root(folder);
    for (const AppIconFile &file : kFiles) {
        const QString path = root.filePath(QString::fromLatin1(file.path));
        if (!QDir().mkpath(QFileInfo(path).path()))
            return QStringLiteral("cannot create the folder of %1").arg(path);
        if (file.side > 0) {
            if (!appIcon(file.side).save(path, "PNG"))
                return QStringLiteral("cannot write %1").arg(path);
            continue;
        }
        // QSaveFile replaces the target only on commit, so a failed write leaves an existing SVG
        // as it was.
        QSaveFile svg(path);
        if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate) || svg.write(appIconSvg()) < 0 ||
            !svg.commit())
            return QStringLiteral("cannot write %1").arg(path);
    }
    return {};
}

} // namespace bk
