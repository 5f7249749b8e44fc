import QtQuick
import Burrowkin.Root
import Burrowkin.Chat

// The chat panel wired to the overlay's root, made only when it is wanted (see Overlay.qml).
Item {
    id: layer

    required property OverlayRoot root
    // Shut while it is being made, so that a panel made for a click already given plays its way in.
    property bool made: false

    Component.onCompleted: made = true

    ChatPanel {
        objectName: "chatPanel"
        anchors.fill: parent
        frameSource: layer.root.frameSource
        open: layer.made && layer.root.mode === "panel"
        messages: layer.root.chat ? layer.root.chat.messages : null
        isLoading: layer.root.chat ? layer.root.chat.isLoading : false
        onSendRequested: text => layer.root.send(text)
        onCloseRequested: layer.root.closePanel()
        onClearRequested: layer.root.chat.clear()
        onSettingsRequested: layer.root.openSettings()
    }
}
