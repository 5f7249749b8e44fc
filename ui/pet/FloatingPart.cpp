/*
 * Keeps one floating picture in step with the part's properties. Changes to the source, the view
 * model, visibility or the picture's active state lead to update(), which calls the subclass's
 * present() or hides what was shown.
 */
#include "FloatingPart.h"

namespace bk {

FloatingPart::FloatingPart(QObject *parent) : QObject(parent) {}

// The picture goes with the part, before the service that made it.
FloatingPart::~FloatingPart() = default;

void FloatingPart::setPictures(FloatingPictures *pictures)
{
    if (pictures == m_pictures)
        return;
    // The old picture goes while its source is still the current one. m_presented must fall with
    // it, or update() would call hide() through a null pointer.
    m_picture.reset();
    m_presented = false;
    m_pictures = pictures;
    if (pictures) {
        m_picture = pictures->create();
        // setGrabbing() passes on only changes, so a new picture has to be given the present
        // value.
        m_picture->setGrabbing(m_grabbing);
        // pointerOver() depends on active(), so both signals are due.
        connect(m_picture.get(), &FloatingPicture::activeChanged, this, [this] {
            emit activeChanged();
            emit pointerOverChanged();
            update();
        });
        connect(m_picture.get(), &FloatingPicture::pointerOverChanged, this, &FloatingPart::pointerOverChanged);
    }
    emit picturesChanged();
    emit activeChanged();
    emit pointerOverChanged();
    update();
}

void FloatingPart::setViewModel(PetViewModel *viewModel)
{
    if (viewModel == m_viewModel)
        return;
    for (const auto &connection : std::as_const(m_viewModelChanges))
        disconnect(connection);
    m_viewModelChanges.clear();
    m_viewModel = viewModel;
    if (viewModel) {
        m_viewModelChanges = {
            connect(viewModel, &PetViewModel::boxPositionChanged, this, &FloatingPart::update),
            connect(viewModel, &PetViewModel::devicePixelRatioChanged, this, &FloatingPart::update),
        };
    }
    emit viewModelChanged();
    update();
}

void FloatingPart::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownChanged();
    update();
}

void FloatingPart::setGrabbing(bool grabbing)
{
    if (grabbing == m_grabbing)
        return;
    m_grabbing = grabbing;
    if (m_picture)
        m_picture->setGrabbing(grabbing);
    emit grabbingChanged();
}

void FloatingPart::update()
{
    // active() also establishes that m_picture exists, so present() gets a real picture and a view
    // model.
    if (!active() || !m_shown || !m_viewModel || !ready()) {
        if (m_presented)
            m_picture->hide();
        m_presented = false;
        return;
    }
    present(*m_picture);
    m_presented = true;
}

} // namespace bk
