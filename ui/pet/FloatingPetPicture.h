#pragma once

#include "FloatingPart.h"
#include "PetSprite.h"
#include "PetViewModel.h"
#include <QImage>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace bk {

// Shows the pet's body (the sprite's picture in the body's pose) as a floating picture: a window
// of its own that the window system moves, so that a walking pet costs a request per frame instead
// of a drawn overlay. While it is active the view draws the body no more, and its box follows the
// pet only while something in it is drawn or takes the pointer.
//
// The picture is the body without its vertical bounce, which moves the window instead; a picture
// seen before (the same sprite frame, tilt and scale) is shown again by its key.
class FloatingPetPicture : public FloatingPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bk::PetSprite *sprite READ sprite WRITE setSprite NOTIFY spriteChanged)
    Q_PROPERTY(bk::PetViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)

public:
    // Room around the 64-point box for a tilted or stretched body.
    static constexpr int kMargin = 16;

    explicit FloatingPetPicture(QObject *parent = nullptr);

    PetSprite *sprite() const { return m_sprite; }
    void setSprite(PetSprite *sprite);
    PetViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(PetViewModel *viewModel);

    // The body as the overlay would draw it, minus the bounce: the surface scaled, then turned,
    // about the bottom centre, in a square of 64 + 2 * kMargin points at `devicePixelRatio`.
    static QImage compose(const QImage &surface, qreal rotation, qreal scaleX, qreal scaleY,
                          qreal devicePixelRatio);

signals:
    void spriteChanged();
    void viewModelChanged();

protected:
    bool ready() const override { return m_sprite && m_viewModel; }
    void present(FloatingPicture &picture) override;

private:
    QPointer<PetSprite> m_sprite;
    QPointer<PetViewModel> m_viewModel;
    QMetaObject::Connection m_spritePicture;
    QList<QMetaObject::Connection> m_viewModelChanges;
};

} // namespace bk
