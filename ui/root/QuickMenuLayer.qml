import QtQuick
import Burrowkin.Root
import Burrowkin.Chat

// The quick menu wired to the overlay's root. The overlay makes it from its file only when it is
// wanted, so that the pet's first picture does not wait for it (see Overlay.qml).
Item {
    id: layer

    required property OverlayRoot root
    // Shut while it is being made: a menu made for a press already given starts closed and plays
    // its way in, as one made beforehand does.
    property bool made: false

    Component.onCompleted: made = true

    QuickMenu {
        id: quickMenu
        objectName: "quickMenu"
        anchors.fill: parent
        frameSource: layer.root.frameSource
        open: layer.made && layer.root.mode === "toolbar"
        // Followed only while the menu shows: a hidden menu need not wake at every step of a
        // walking pet.
        // The menu lies on the overlay's monitor; the pet's place is in desktop points.
        anchorX: quickMenu.visible && layer.root.pet ? layer.root.pet.position.x + 32 - layer.root.screenArea.x : 0
        anchorY: quickMenu.visible && layer.root.pet ? layer.root.pet.position.y - layer.root.screenArea.y : 0
        lastResponse: layer.root.chat ? layer.root.chat.lastResponseParagraph : ""
        isLoading: layer.root.chat ? layer.root.chat.isLoading : false
        keyboardEnabled: layer.root.pet ? layer.root.pet.keyboardEnabled : false
        fireActive: layer.root.fireActive
        calendar: layer.root.calendar
        pomodoro: layer.root.pomodoro
        onSettingsRequested: layer.root.openSettings()
        onKeyboardRequested: layer.root.toggleKeyboard()
        onExpandChatRequested: layer.root.expandChat()
        onFireRequested: layer.root.lightFire()
        onSendRequested: text => layer.root.send(text)
        onPromptSelected: text => layer.root.selectPrompt(text)
    }
}
