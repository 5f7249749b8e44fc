#include "FirePicture.h"

#include "CampfireParticles.h"

#include <algorithm>
#include <cmath>

namespace bk::tools {

namespace {

// Each 8-bit channel of `x` times `a` / 255, rounded; two channels per multiplication.
quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// `rgb` at opacity `alpha` (0 to 1), premultiplied.
quint32 premultiplied(QRgb rgb, double alpha)
{
    return byteMul(0xff000000u | rgb, quint32(std::lround(std::clamp(alpha, 0.0, 1.0) * 255)));
}

// Source over: the source is premultiplied.
void over(quint32 &dst, quint32 src)
{
    // Most of the picture is still clear where a particle lands.
    dst = dst == 0 ? src : src + byteMul(dst, 255 - qAlpha(src));
}

// The pixels whose centres lie within `radius` of `centre`, clipped to the picture: [x0, x1) x [y0, y1).
struct Span {
    int x0, x1, y0, y1;
    bool isEmpty() const { return x0 >= x1 || y0 >= y1; }
};

Span pixelsAround(const QImage &image, QPointF centre, double radius)
{
    return {std::max(0, int(std::floor(centre.x() - radius))),
            std::min(image.width(), int(std::ceil(centre.x() + radius)) + 1),
            std::max(0, int(std::floor(centre.y() - radius))),
            std::min(image.height(), int(std::ceil(centre.y() + radius)) + 1)};
}

} // namespace

void blendDisc(QImage &image, QPointF centre, double radius, QRgb rgb, double opacity)
{
    if (radius <= 0 || opacity <= 0 || image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    // The edge is blurred over one pixel: a centre half a pixel outside it is still touched.
    const Span span = pixelsAround(image, centre, radius + 0.5);
    if (span.isEmpty())
        return;
    const quint32 solid = premultiplied(rgb, opacity);
    const float cx = float(centre.x());
    const float cy = float(centre.y());
    const float outer = float(radius + 0.5);
    const float inner = radius > 0.5 ? float(radius - 0.5) : 0.0f;
    const float opacity255 = float(std::min(opacity, 1.0) * 255);
    const std::uint32_t argb = 0xff000000u | rgb;
    // scanLine() would check the picture is not shared on every row.
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = span.y0; y < span.y1; ++y) {
        auto *line = reinterpret_cast<quint32 *>(bits + y * stride);
        const float dy = float(y) + 0.5f - cy;
        if (dy * dy >= outer * outer)
            continue;
        // Only the columns within the circle's outer edge on this row.
        const float half = std::sqrt(outer * outer - dy * dy);
        const int from = std::max(span.x0, int(std::floor(cx - half - 0.5f)));
        const int to = std::min(span.x1, int(std::ceil(cx + half - 0.5f)) + 1);
        for (int x = from; x < to; ++x) {
            const float dx = float(x) + 0.5f - cx;
            const float squared = dx * dx + dy * dy;
            if (squared >= outer * outer)
                continue;
            if (squared <= inner * inner) {
                over(line[x], solid);
                continue;
            }
            const float coverage = outer - std::sqrt(squared);
            const auto alpha = quint32(std::min(coverage, 1.0f) * opacity255 + 0.5f);
            if (alpha > 0)
                over(line[x], byteMul(argb, alpha));
        }
    }
}

void blendGlow(QImage &image, QPointF centre, double radius, QRgb rgb, double alpha)
{
    if (radius <= 0 || alpha <= 0 || image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const Span span = pixelsAround(image, centre, radius);
    if (span.isEmpty())
        return;
    const float cx = float(centre.x());
    const float cy = float(centre.y());
    const float r = float(radius);
    const float alpha255 = float(std::min(alpha, 1.0) * 255);
    const std::uint32_t argb = 0xff000000u | rgb;
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = span.y0; y < span.y1; ++y) {
        auto *line = reinterpret_cast<quint32 *>(bits + y * stride);
        const float dy = float(y) + 0.5f - cy;
        for (int x = span.x0; x < span.x1; ++x) {
            const float dx = float(x) + 0.5f - cx;
            const float squared = dx * dx + dy * dy;
            if (squared >= r * r)
                continue;
            const auto a = quint32((1.0f - std::sqrt(squared) / r) * alpha255 + 0.5f);
            if (a > 0)
                over(line[x], byteMul(argb, a));
        }
    }
}

void FirePainter::paint(QImage &image, QPointF topLeft, double scale, const CampfireParticles &fire)
{
    image.fill(Qt::transparent);
    auto toPicture = [&](double x, double y) {
        return QPointF((x - topLeft.x()) * scale, (y - topLeft.y()) * scale);
    };
    const CampfireParticles::Palette &palette = fire.palette();
    const std::vector<FireParticle> &particles = fire.particles();
    // Newest first, so the older particles, higher up, lie over the fresh ones at the base.
    for (auto it = particles.rbegin(); it != particles.rend(); ++it)
        blendDisc(image, toPicture(it->x, it->y), it->radius() * scale, palette[std::size_t(it->colorIdx)],
                  it->opacity());
    const auto glow = fire.glow();
    if (!glow || glow->radius <= 0)
        return;
    // The glow's picture is drawn again only when it grows or dims, or its centre falls
    // elsewhere within a pixel; a full-grown fire keeps the same one.
    const QPointF centre = toPicture(fire.originX(), fire.originY());
    const QPoint whole(int(std::floor(centre.x())), int(std::floor(centre.y())));
    const double radius = glow->radius * scale;
    const int reach = int(std::ceil(radius)) + 1;
    const QPointF within = centre - whole + QPointF(reach, reach);
    if (m_glow.isNull() || glow->alpha != m_glowAlpha || radius != m_glowRadius || within != m_glowCentre) {
        if (m_glow.width() != 2 * reach + 1)
            m_glow = QImage(2 * reach + 1, 2 * reach + 1, QImage::Format_ARGB32_Premultiplied);
        m_glow.fill(Qt::transparent);
        blendGlow(m_glow, within, radius, CampfireParticles::kGlowColor, glow->alpha);
        m_glowAlpha = glow->alpha;
        m_glowRadius = radius;
        m_glowCentre = within;
    }
    blendPicture(image, m_glow, whole - QPoint(reach, reach));
}

void blendPicture(QImage &image, const QImage &picture, QPoint at)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied ||
        picture.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const int x0 = std::max(0, at.x());
    const int x1 = std::min(image.width(), at.x() + picture.width());
    const int y0 = std::max(0, at.y());
    const int y1 = std::min(image.height(), at.y() + picture.height());
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = y0; y < y1; ++y) {
        auto *line = reinterpret_cast<quint32 *>(bits + y * stride);
        const auto *source = reinterpret_cast<const quint32 *>(picture.constScanLine(y - at.y())) - at.x();
        for (int x = x0; x < x1; ++x) {
            if (source[x] != 0)
                over(line[x], source[x]);
        }
    }
}

} // namespace bk::tools
