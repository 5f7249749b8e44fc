#include "FloatingPetPicture.h"

#include <QPainter>
#include <QtGlobal>
#include <cmath>

namespace bk {

namespace {

std::uint64_t combine(std::uint64_t seed, double value)
{
    return qHashMulti(seed, value);
}

} // namespace

FloatingPetPicture::FloatingPetPicture(QObject *parent) : FloatingPart(parent)
{
    // The body's pose changes the picture too.
    connect(this, &FloatingPart::viewModelChanged, this, [this] {
        disconnect(m_bodyPose);
        if (PetViewModel *model = viewModel())
            m_bodyPose = connect(model, &PetViewModel::bodyTransformChanged, this, &FloatingPetPicture::update);
    });
}

void FloatingPetPicture::setSprite(PetSprite *sprite)
{
    if (sprite == m_sprite)
        return;
    disconnect(m_spritePicture);
    m_sprite = sprite;
    if (sprite)
        m_spritePicture = connect(sprite, &PetSprite::pictureChanged, this, &FloatingPetPicture::update);
    emit spriteChanged();
    update();
}

QImage FloatingPetPicture::compose(const QImage &surface, qreal rotation, qreal scaleX, qreal scaleY,
                                   qreal devicePixelRatio)
{
    const int side = qRound((PetSprite::kSurfaceSize + 2 * kMargin) * devicePixelRatio);
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // Nearest-neighbour sampling keeps the cells sharp and every pixel either drawn or not.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.scale(devicePixelRatio, devicePixelRatio);
    painter.translate(kMargin, kMargin);
    const QPointF pivot(PetSprite::kSurfaceSize / 2.0, PetSprite::kSurfaceSize);
    painter.translate(pivot);
    painter.rotate(rotation);
    painter.scale(scaleX, scaleY);
    painter.translate(-pivot);
    painter.drawImage(QRectF(0, 0, PetSprite::kSurfaceSize, PetSprite::kSurfaceSize), surface);
    return picture;
}

void FloatingPetPicture::present(FloatingPicture &picture)
{
    const qreal ratio = viewModel()->devicePixelRatio();
    const qreal rotation = viewModel()->bodyRotation();
    const qreal scaleX = viewModel()->bodyScaleX();
    const qreal scaleY = viewModel()->bodyScaleY();
    std::uint64_t key = m_sprite->pictureKey();
    for (const double value : {rotation, scaleX, scaleY, ratio})
        key = combine(key, value);
    // The bounce is a whole number of device pixels (the view model rounds it), so the window
    // moves by it exactly.
    const QPoint box = viewModel()->boxPosition();
    const QPoint topLeft(qRound((box.x() - kMargin) * ratio),
                         qRound((box.y() - kMargin) * ratio + viewModel()->bodyTranslateY() * ratio));
    picture.setPointerArea(QRect(qRound(box.x() * ratio), qRound(box.y() * ratio),
                                 qRound(PetSprite::kSurfaceSize * ratio), qRound(PetSprite::kSurfaceSize * ratio)));
    if (!picture.showKept(key, topLeft))
        picture.show(key, compose(m_sprite->surface(), rotation, scaleX, scaleY, ratio), topLeft);
}

} // namespace bk
