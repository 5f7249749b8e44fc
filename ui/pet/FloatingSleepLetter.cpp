#include "FloatingSleepLetter.h"

#include <QPainter>
#include <QtGlobal>
#include <cmath>

namespace bk {

namespace {

// The 4x4 ordered-dither (Bayer) matrix: neighbouring ranks lie far apart, so the pixels a fading
// letter keeps stay spread evenly over it at every step instead of gathering in clumps.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

} // namespace

FloatingSleepLetter::FloatingSleepLetter(QObject *parent) : FloatingPart(parent) {}

void FloatingSleepLetter::setLetter(SleepLetter *letter)
{
    if (letter == m_letter)
        return;
    disconnect(m_drift);
    m_letter = letter;
    if (letter)
        m_drift = connect(letter, &SleepLetter::driftChanged, this, &FloatingSleepLetter::update);
    emit letterChanged();
    update();
}

void FloatingSleepLetter::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_lookKey = lookKey();
    emit lookChanged();
    update();
}

void FloatingSleepLetter::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    m_lookKey = lookKey();
    emit lookChanged();
    update();
}

void FloatingSleepLetter::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    m_lookKey = lookKey();
    emit lookChanged();
    update();
}

void FloatingSleepLetter::setRestRect(const QRectF &rect)
{
    if (rect == m_restRect)
        return;
    m_restRect = rect;
    m_lookKey = lookKey();
    emit restRectChanged();
    update();
}

QImage FloatingSleepLetter::compose(const QString &text, const QFont &font, const QColor &color, QSizeF size,
                                    qreal opacity, qreal devicePixelRatio, Fade fade)
{
    QImage picture(qCeil(size.width() * devicePixelRatio), qCeil(size.height() * devicePixelRatio),
                   QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.scale(devicePixelRatio, devicePixelRatio);
    painter.setFont(font);
    if (fade == Fade::Blended) {
        // Drawn as the overlay draws the letter's text item at this opacity.
        painter.setOpacity(opacity);
        painter.setPen(color);
        painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter, text);
        return picture;
    }
    painter.setPen(Qt::black);
    painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.end();
    // A floating picture shows each pixel opaque or not at all (without a compositing manager
    // nothing blends it with what lies below), so a half-transparent pixel would show as the
    // colour darkened toward black. The letter fades by dropping pixels instead: one stays, in
    // the letter's full colour, while its coverage times the opacity passes the matrix's threshold
    // at its place. A pixel kept at some opacity is kept at every higher one, and at an opacity of
    // k/16 a wholly covered pixel is kept at k of every 16 places.
    const QRgb solid = color.rgb();
    const double scale = opacity * 16 / 255;
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qAlpha(line[x]) * scale > kBayer[y & 3][x & 3] + 0.5 ? solid : 0;
    }
    return picture;
}

std::uint64_t FloatingSleepLetter::lookKey() const
{
    return qHashMulti(0, m_text, m_font.key(), m_color.rgba(), m_restRect.width(), m_restRect.height());
}

void FloatingSleepLetter::present(FloatingPicture &picture)
{
    const qreal ratio = viewModel()->devicePixelRatio();
    const SleepLetter::Key drift = m_letter->shownKey();
    const QPointF rest = QPointF(viewModel()->boxPosition()) + m_restRect.topLeft();
    const QPoint topLeft(qRound(rest.x() * ratio) + int(drift.x), qRound(rest.y() * ratio) + int(drift.y));
    const QSize pixels(qCeil(m_restRect.width() * ratio), qCeil(m_restRect.height() * ratio));
    picture.setPointerArea(QRect(topLeft, pixels));
    const Fade fade = picture.blends() ? Fade::Blended : Fade::Dithered;
    const std::uint64_t key = qHashMulti(m_lookKey, drift.opacity, ratio, fade == Fade::Blended);
    if (!picture.showKept(key, topLeft)) {
        const qreal opacity = qreal(drift.opacity) / SleepLetter::kOpacitySteps;
        picture.show(key, compose(m_text, m_font, m_color, m_restRect.size(), opacity, ratio, fade), topLeft);
    }
}

} // namespace bk
