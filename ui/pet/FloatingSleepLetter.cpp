#include "FloatingSleepLetter.h"

#include <QPainter>
#include <QtGlobal>
#include <cmath>

namespace bk {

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
                                    qreal opacity, qreal devicePixelRatio)
{
    QImage picture(qCeil(size.width() * devicePixelRatio), qCeil(size.height() * devicePixelRatio),
                   QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.scale(devicePixelRatio, devicePixelRatio);
    painter.setOpacity(opacity);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter, text);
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
    const std::uint64_t key = qHashMulti(m_lookKey, drift.opacity, ratio);
    if (!picture.showKept(key, topLeft)) {
        const qreal opacity = qreal(drift.opacity) / SleepLetter::kOpacitySteps;
        picture.show(key, compose(m_text, m_font, m_color, m_restRect.size(), opacity, ratio), topLeft);
    }
}

} // namespace bk
