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

FloatingPetPicture::FloatingPetPicture(QObject *parent) : QObject(parent) {}

FloatingPetPicture::~FloatingPetPicture()
{
    if (m_presented && m_floating)
        m_floating->hide();
}

void FloatingPetPicture::setFloatingPicture(FloatingPicture *floating)
{
    if (floating == m_floating)
        return;
    if (m_presented && m_floating)
        m_floating->hide();
    m_presented = false;
    disconnect(m_floatingActive);
    disconnect(m_floatingPointer);
    m_floating = floating;
    if (floating) {
        m_floatingActive = connect(floating, &FloatingPicture::activeChanged, this, [this] {
            emit activeChanged();
            emit pointerOverChanged();
            present();
        });
        m_floatingPointer =
            connect(floating, &FloatingPicture::pointerOverChanged, this, &FloatingPetPicture::pointerOverChanged);
        floating->setGrabbing(m_grabbing);
    }
    emit floatingPictureChanged();
    emit activeChanged();
    emit pointerOverChanged();
    present();
}

void FloatingPetPicture::setSprite(PetSprite *sprite)
{
    if (sprite == m_sprite)
        return;
    disconnect(m_spritePicture);
    m_sprite = sprite;
    if (sprite)
        m_spritePicture = connect(sprite, &PetSprite::pictureChanged, this, &FloatingPetPicture::present);
    emit spriteChanged();
    present();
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
            connect(viewModel, &PetViewModel::boxPositionChanged, this, &FloatingPetPicture::present),
            connect(viewModel, &PetViewModel::bodyTransformChanged, this, &FloatingPetPicture::present),
            connect(viewModel, &PetViewModel::devicePixelRatioChanged, this, &FloatingPetPicture::present),
        };
    }
    emit viewModelChanged();
    present();
}

void FloatingPetPicture::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownChanged();
    present();
}

void FloatingPetPicture::setGrabbing(bool grabbing)
{
    if (grabbing == m_grabbing)
        return;
    m_grabbing = grabbing;
    if (m_floating)
        m_floating->setGrabbing(grabbing);
    emit grabbingChanged();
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

void FloatingPetPicture::present()
{
    if (!active() || !m_shown || !m_sprite || !m_viewModel) {
        if (m_presented && m_floating)
            m_floating->hide();
        m_presented = false;
        return;
    }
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
    m_floating->setPointerArea(QRect(qRound(box.x() * ratio), qRound(box.y() * ratio),
                                     qRound(PetSprite::kSurfaceSize * ratio), qRound(PetSprite::kSurfaceSize * ratio)));
    if (!m_floating->showKept(key, topLeft))
        m_floating->show(key, compose(m_sprite->surface(), rotation, scaleX, scaleY, ratio), topLeft);
    m_presented = true;
}

} // namespace bk
