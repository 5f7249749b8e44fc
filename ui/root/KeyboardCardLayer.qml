import QtQuick
import Burrowkin.Root
import Burrowkin.Pet

// The keyboard shortcuts card wired to the overlay's root, made only when it is wanted (see
// Overlay.qml).
Item {
    id: layer

    required property OverlayRoot root

    KeyboardShortcutsCard {
        objectName: "keyboardCard"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.bottomMargin: 16
        visible: layer.root.pet !== null && layer.root.pet.keyboardEnabled && layer.root.showShortcuts
        onCloseRequested: layer.root.showShortcuts = false
    }
}
