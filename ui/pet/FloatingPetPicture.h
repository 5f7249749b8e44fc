#pragma once

#include "FloatingPicture.h"
#include "PetSprite.h"
#include "PetViewModel.h"
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace bk {

// Shows the pet's body (the sprite's picture in the body's pose) through a FloatingPicture, where
// the platform offers one: a window of its own that the window system moves, so that a walking pet
// costs a request per frame instead of a drawn overlay. While it is active the view draws the body
// no more, and its box follows the pet only while something in it is drawn or takes the pointer.
//
// The picture is the body without its vertical bounce, which moves the window instead; a picture
// seen before (the same sprite frame, tilt and scale) is shown again by its key.
class FloatingPetPicture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bk::FloatingPicture *floatingPicture READ floatingPicture WRITE setFloatingPicture NOTIFY
                   floatingPictureChanged)
    Q_PROPERTY(bk::PetSprite *sprite READ sprite WRITE setSprite NOTIFY spriteChanged)
    Q_PROPERTY(bk::PetViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    // Whether the pet is to be seen at all (the view is visible).
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool grabbing READ grabbing WRITE setGrabbing NOTIFY grabbingChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(bool pointerOver READ pointerOver NOTIFY pointerOverChanged)

public:
    // Room around the 64-point box for a tilted or stretched body.
    static constexpr int kMargin = 16;

    explicit FloatingPetPicture(QObject *parent = nullptr);
    ~FloatingPetPicture() override;

    FloatingPicture *floatingPicture() const { return m_floating; }
    void setFloatingPicture(FloatingPicture *floating);
    PetSprite *sprite() const { return m_sprite; }
    void setSprite(PetSprite *sprite);
    PetViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(PetViewModel *viewModel);
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    bool grabbing() const { return m_grabbing; }
    void setGrabbing(bool grabbing);

    bool active() const { return m_floating && m_floating->active(); }
    bool pointerOver() const { return active() && m_floating->pointerOver(); }

    // The body as the overlay would draw it, minus the bounce: the surface scaled, then turned,
    // about the bottom centre, in a square of 64 + 2 * kMargin points at `devicePixelRatio`.
    static QImage compose(const QImage &surface, qreal rotation, qreal scaleX, qreal scaleY,
                          qreal devicePixelRatio);

signals:
    void floatingPictureChanged();
    void spriteChanged();
    void viewModelChanged();
    void shownChanged();
    void grabbingChanged();
    void activeChanged();
    void pointerOverChanged();

private:
    void present();

    QPointer<FloatingPicture> m_floating;
    QPointer<PetSprite> m_sprite;
    QPointer<PetViewModel> m_viewModel;
    QMetaObject::Connection m_floatingActive;
    QMetaObject::Connection m_floatingPointer;
    QMetaObject::Connection m_spritePicture;
    QList<QMetaObject::Connection> m_viewModelChanges;
    bool m_shown = true;
    bool m_grabbing = false;
    bool m_presented = false;
};

} // namespace bk
