#pragma once

#include "FloatingPart.h"
#include "PetSprite.h"
#include <QImage>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace bk {

// Shows the pet's body (the sprite's picture in the body's pose) as a floating picture: a window
// of its own that the window system moves, so that a walking pet costs a request per frame instead
// of a drawn overlay. While it is active the view draws the body no more, and its box follows the
// pet only while something in it is drawn or takes the pointer.
//
// The picture is the body without its vertical bounce, which moves the window instead, painted by
// posedBodyPicture() as the overlay paints it; a picture seen before (the same posed cells at the
// same ratio, whatever frame, tilt and scale made them) is shown again by its key.
class FloatingPetPicture : public FloatingPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bk::PetSprite *sprite READ sprite WRITE setSprite NOTIFY spriteChanged)

public:
    // Room around the 64-point box for a tilted or stretched body.
    static constexpr int kMargin = kBodyMargin;

    explicit FloatingPetPicture(QObject *parent = nullptr);

    PetSprite *sprite() const { return m_sprite; }
    void setSprite(PetSprite *sprite);

    // The body as the overlay draws it, minus the bounce: the cells scaled, then turned, about
    // the bottom centre, each painted as a solid square of cellPixels(devicePixelRatio) pixels, in
    // the square bodyLayout(devicePixelRatio) describes (64 + 2 * kMargin points where 4 times the
    // ratio is whole); posedBodyPicture. The window goes where that square's pivot lands on the
    // box's bottom centre.
    static QImage compose(const CellGrid &cells, qreal rotation, qreal scaleX, qreal scaleY,
                          qreal devicePixelRatio);

signals:
    void spriteChanged();

protected:
    bool ready() const override { return m_sprite; }
    void present(FloatingPicture &picture) override;

private:
    QPointer<PetSprite> m_sprite;
    QMetaObject::Connection m_spritePicture;
    QMetaObject::Connection m_bodyPose;
};

} // namespace bk
