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

FloatingPetPicture::FloatingPetPicture(QObject *parent) : FloatingPart(parent) {}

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

void FloatingPetPicture::setViewModel(PetViewModel *viewModel)
{
    if (viewModel == m_viewModel)
        return;
    for (const auto &connection : std::as_const(m_viewModelChanges))
        disconnect(connection);
    m_viewModelChanges.clear();
    m_viewModel = viewModel;
    if (viewModel) {
        m_viewModelChanges = {
            connect(viewModel, &PetViewModel::boxPositionChanged, this, &FloatingPetPicture::update),
            connect(viewModel, &PetViewModel::bodyTransformChanged, this, &FloatingPetPicture::update),
            connect(viewModel, &PetViewModel::devicePixelRatioChanged, this, &FloatingPetPicture::update),
        };
    }
    emit viewModelChanged();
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
    const qreal ratio = m_viewModel->devicePixelRatio();
    const qreal rotation = m_viewModel->bodyRotation();
    const qreal scaleX = m_viewModel->bodyScaleX();
    const qreal scaleY = m_viewModel->bodyScaleY();
    std::uint64_t key = m_sprite->pictureKey();
    for (const double value : {rotation, scaleX, scaleY, ratio})
        key = combine(key, value);
    // The bounce is a whole number of device pixels (the view model rounds it), so the window
    // moves by it exactly.
    const QPoint box = m_viewModel->boxPosition();
    const QPoint topLeft(qRound((box.x() - kMargin) * ratio),
                         qRound((box.y() - kMargin) * ratio + m_viewModel->bodyTranslateY() * ratio));
    picture.setPointerArea(QRect(qRound(box.x() * ratio), qRound(box.y() * ratio),
                                     qRound(PetSprite::kSurfaceSize * ratio), qRound(PetSprite::kSurfaceSize * ratio)));
    if (!picture.showKept(key, topLeft))
        picture.show(key, compose(m_sprite->surface(), rotation, scaleX, scaleY, ratio), topLeft);
}

} // namespace bk
