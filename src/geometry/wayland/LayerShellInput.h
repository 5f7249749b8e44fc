#pragma once

#include "InputRegion.h"
#include "LayerShellOverlay.h"
#include <QObject>
#include <QRegion>
#include <optional>

class QQuickWindow;

namespace bk {

// What of the layer-shell overlay takes the pointer and the keyboard: the Wayland counterpart of
// the X11 input shape. After every frame the views that take the pointer become the surface's
// input region, so the compositor itself sends each click to the overlay or to the window below,
// from the first event. While a menu or panel is open the whole surface takes the pointer and the
// keyboard comes to the overlay (taken at once, so the user can type straight away, then kept on
// demand, so a click on another window takes it back); while only the pet shows the keyboard is
// never the overlay's.
class LayerShellInput : public QObject, public InputRegion {
    Q_OBJECT

public:
    LayerShellInput(QQuickWindow &window, LayerShellOverlay &overlay, QObject *parent = nullptr);

    void setTakesAllInput(bool all) override;
    void setKeepsKeyboard(bool keeps) override;
    // The plain pass-through switch: nothing of the overlay takes the pointer (true) or all of it.
    void setIgnoreCursor(bool ignore);

private:
    enum class Input { Everything, Views, Nothing };

    void follow();
    void followKeyboard();

    QQuickWindow &m_window;
    LayerShellOverlay &m_overlay;
    // From the first frame only the views take the pointer: a click beside the pet passes from the
    // moment the surface shows. A menu open at start says so before then.
    Input m_input = Input::Views;
    bool m_keepsKeyboard = false;
};

} // namespace bk
