/*
 * Turns an image into a region by scanning its rows for runs of pixels with non-zero alpha, one
 * rectangle per run.
 */
#include "DrawnShape.h"

#include <QRect>
#include <QVector>

namespace bk {

QRegion DrawnShape::opaqueRegion(const QImage &image, qreal scale)
{
    const QImage argb =
        image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32
            ? image
            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVector<QRect> runs;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width();) {
            if (qAlpha(line[x]) == 0) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < argb.width() && qAlpha(line[x]) != 0)
                ++x;
            // Fractional edges round outward: at scale 0.5, pixels 3 to 5 of row 1 span x 1.5 to 3
            // and y 0.5 to 1, giving a 2 by 1 rectangle at (1, 0).
            runs.append(QRectF(start * scale, y * scale, (x - start) * scale, scale).toAlignedRect());
        }
    }
    QRegion region;
    region.setRects(runs.constData(), int(runs.size()));
    return region;
}

} // namespace bk
