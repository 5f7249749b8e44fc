#pragma once

#include "FloatingPicture.h"
#include "PetViewModel.h"
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace bk {

// A part of the pet view that shows itself through a floating picture of its own where the
// platform offers them (see FloatingPicture): while `active`, the view leaves the part undrawn.
// Subclasses say what they show; this keeps the picture, shows or hides it as things change and
// passes on the pointer's state.
class FloatingPart : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bk::FloatingPictures *pictures READ pictures WRITE setPictures NOTIFY picturesChanged)
    // Where the pet's box is, and the pixel ratio the pictures are drawn at.
    Q_PROPERTY(bk::PetViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    // Whether the part is to be seen at all.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    // The closed hand over the part while the pet is dragged, the open one otherwise.
    Q_PROPERTY(bool grabbing READ grabbing WRITE setGrabbing NOTIFY grabbingChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(bool pointerOver READ pointerOver NOTIFY pointerOverChanged)

public:
    explicit FloatingPart(QObject *parent = nullptr);
    ~FloatingPart() override;

    FloatingPictures *pictures() const { return m_pictures; }
    void setPictures(FloatingPictures *pictures);
    PetViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(PetViewModel *viewModel);
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    bool grabbing() const { return m_grabbing; }
    void setGrabbing(bool grabbing);

    bool active() const { return m_picture && m_picture->active(); }
    bool pointerOver() const { return active() && m_picture->pointerOver(); }
    // The picture the part shows itself in; null without a source.
    FloatingPicture *picture() const { return m_picture.get(); }

signals:
    void picturesChanged();
    void viewModelChanged();
    void shownChanged();
    void grabbingChanged();
    void activeChanged();
    void pointerOverChanged();

protected:
    // Shows the part as it is now, or hides it when it cannot be shown.
    void update();
    // Whether the subclass has all it needs to show the part, besides the view model.
    virtual bool ready() const = 0;
    // Shows the part, with a view model: sets the pointer area and shows the picture.
    virtual void present(FloatingPicture &picture) = 0;

private:
    FloatingPictures *m_pictures = nullptr;
    std::unique_ptr<FloatingPicture> m_picture;
    QPointer<PetViewModel> m_viewModel;
    QList<QMetaObject::Connection> m_viewModelChanges;
    bool m_shown = true;
    bool m_grabbing = false;
    bool m_presented = false;
};

} // namespace bk
