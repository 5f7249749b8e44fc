#include "FloatingPetPicture.h"

#include <QtGlobal>
#include <cmath>

namespace bk {

FloatingPetPicture::FloatingPetPicture(QObject *parent) : FloatingPart(parent)
{
    // The body's pose changes the picture too.
    connect(this, &FloatingPart::viewModelChanged, this, [this] {
        disconnect(m_bodyPose);
        if (PetViewModel *model = viewModel())
            m_bodyPose =
                connect(model, &PetViewModel::bodyTransformChanged, this, &FloatingPetPicture::update);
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

QImage FloatingPetPicture::compose(const CellGrid &cells, qreal rotation, qreal scaleX, qreal scaleY,
                                   qreal devicePixelRatio)
{
    return posedBodyPicture(cells, {rotation, scaleX, scaleY}, devicePixelRatio);
}

void FloatingPetPicture::present(FloatingPicture &picture)
{
    const qreal ratio = viewModel()->devicePixelRatio();
    const qreal rotation = viewModel()->bodyRotation();
    const qreal scaleX = viewModel()->bodyScaleX();
    const qreal scaleY = viewModel()->bodyScaleY();
    // The posed cells are worked out for every pose (a few hundred cells); the picture is painted
    // only for cells not shown before.
    const CellGrid posed = poseCells(m_sprite->cells(), {rotation, scaleX, scaleY});
    const std::uint64_t key = bodyPictureKey(posed, ratio);
    // The picture's pivot goes on the box's bottom centre, as in the overlay. The bounce is a
    // whole number of device pixels (the view model rounds it), so the window moves by it exactly.
    const QPoint box = viewModel()->boxPosition();
    const QPoint topLeft =
        QPoint(qRound((box.x() + PetSprite::kSurfaceSize / 2.0) * ratio),
               qRound((box.y() + PetSprite::kSurfaceSize) * ratio + viewModel()->bodyTranslateY() * ratio)) -
        bodyLayout(ratio).pivot;
    picture.setPointerArea(QRect(qRound(box.x() * ratio), qRound(box.y() * ratio),
                                 qRound(PetSprite::kSurfaceSize * ratio),
                                 qRound(PetSprite::kSurfaceSize * ratio)));
    if (!picture.showKept(key, topLeft))
        picture.show(key, paintBodyCells(posed, ratio), topLeft);
}

} // namespace bk
