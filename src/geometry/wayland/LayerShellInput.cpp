#include "LayerShellInput.h"

#include "HitTest.h"
#include <QQuickItem>
#include <QQuickWindow>

namespace bk {

LayerShellInput::LayerShellInput(QQuickWindow &window, LayerShellOverlay &overlay, QObject *parent)
    : QObject(parent), m_window(window), m_overlay(overlay)
{
    // Views move and open as a frame is prepared; the region the frame shows goes with it.
    connect(&window, &QQuickWindow::afterAnimating, this, &LayerShellInput::follow);
}

void LayerShellInput::setTakesAllInput(bool all)
{
    m_input = all ? Input::Everything : Input::Views;
    followKeyboard();
    follow();
}

void LayerShellInput::setKeepsKeyboard(bool keeps)
{
    m_keepsKeyboard = keeps;
    followKeyboard();
}

void LayerShellInput::followKeyboard()
{
    const bool wanted = m_input == Input::Everything || m_keepsKeyboard;
    m_overlay.setKeyboard(wanted ? LayerShellOverlay::Keyboard::OnDemand : LayerShellOverlay::Keyboard::None);
}

void LayerShellInput::setIgnoreCursor(bool ignore)
{
    m_input = ignore ? Input::Nothing : Input::Everything;
    follow();
}

void LayerShellInput::follow()
{
    switch (m_input) {
    case Input::Everything:
        m_overlay.setInputRegion(std::nullopt);
        break;
    case Input::Views:
        // Surface coordinates are the window's own, whatever the output's scale.
        m_overlay.setInputRegion(interactiveRegion(m_window.contentItem()) &
                                 QRect(QPoint(0, 0), m_window.size()));
        break;
    case Input::Nothing:
        m_overlay.setInputRegion(QRegion());
        break;
    }
}

} // namespace bk
