#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRgb>

namespace bk::tools {

class CampfireParticles;

// The campfire's pixels, blended straight into a premultiplied ARGB32 picture. Drawn through
// QPainter, every antialiased circle and the glow's gradient were split into span fills that Qt
// hands to its thread pool once they are long enough, so each frame woke the pool's threads a few
// hundred times, and that, not the drawing, was most of what a burning fire cost. A disc and a
// gradient are simple enough to blend here in one pass over their boxes, on the calling thread.
//
// Coordinates are the picture's own pixels, a pixel's centre at (x + 0.5, y + 0.5); what falls
// outside the picture is left out.

// A filled circle in `rgb` at `opacity` (0 to 1), antialiased by how far each pixel's centre lies
// from its edge: a pixel whose centre is on the edge is half covered.
void blendDisc(QImage &image, QPointF centre, double radius, QRgb rgb, double opacity);

// A radial gradient of `rgb` from `alpha` at `centre` falling linearly to transparent at `radius`,
// over the square of side 2 * radius around it.
void blendGlow(QImage &image, QPointF centre, double radius, QRgb rgb, double alpha);

// Source-over of the premultiplied `picture` with its top-left corner at `at`.
void blendPicture(QImage &image, const QImage &picture, QPoint at);

// Paints the fire as it stands after its last step: the particles newest first (the oldest on
// top), then the glow over them. It keeps the glow's picture between frames: a full-grown fire's
// glow does not change, and working out its gradient was as costly as all the particles.
class FirePainter {
public:
    // `topLeft` is the picture's top-left corner in the fire's coordinates and `scale` the
    // picture's pixels per unit. The picture is cleared first.
    void paint(QImage &image, QPointF topLeft, double scale, const CampfireParticles &fire);

private:
    QImage m_glow;
    double m_glowAlpha = 0;
    double m_glowRadius = 0;
    QPointF m_glowCentre;
};

} // namespace bk::tools
