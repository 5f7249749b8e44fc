import QtQuick
import Burrowkin.Shell
import Burrowkin.Root
import Burrowkin.Pet

// The overlay's surface: transparent, never takes the pointer itself, and stacks one slot per
// module at its fixed level. Each slot is filled by the module that draws there.
Item {
    id: overlay

    required property OverlayRoot root

    Item {
        id: campfireSlot
        objectName: "campfireSlot"
        anchors.fill: parent
        z: 9998
        visible: overlay.root.fireActive
    }

    Item {
        id: petSlot
        objectName: "petSlot"
        anchors.fill: parent
        z: 9999

        PetView {
            objectName: "petView"
            anchors.fill: parent
            // Hidden until the pet has a place in its world: before that it stands at its start
            // value, where no world has put it.
            visible: overlay.root.pet !== null && overlay.root.pet.placed
            pet: overlay.root.pet
            direction: overlay.root.pet ? overlay.root.pet.direction : "right"
            state: overlay.root.pet ? overlay.root.pet.state : "idle"
            colorFilter: overlay.root.pet ? overlay.root.pet.colorFilter : "none"
            character: overlay.root.character
            reaction: overlay.root.reaction
            frameSource: overlay.root.frameSource
            floatingPictures: overlay.root.floatingPictures
            onPressed: (at, button) => overlay.root.petPressed(at)
            onMoved: at => overlay.root.pet.pointerMoved(at)
            onReleased: at => overlay.root.pet.pointerReleased(at)
            onEntered: overlay.root.petHovered()
        }
    }

    Item {
        id: keyboardCardSlot
        objectName: "keyboardCardSlot"
        anchors.fill: parent
        z: 10000

        KeyboardShortcutsCard {
            objectName: "keyboardCard"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.leftMargin: 16
            anchors.bottomMargin: 16
            visible: overlay.root.pet !== null && overlay.root.pet.keyboardEnabled && overlay.root.showShortcuts
            onCloseRequested: overlay.root.showShortcuts = false
        }
    }

    // Shares the keyboard card's level but is declared after it, so it is drawn above it.
    Item {
        id: quickMenuSlot
        objectName: "quickMenuSlot"
        anchors.fill: parent
        z: 10000
        visible: overlay.root.mode === "toolbar"
    }

    Item {
        id: chatPanelSlot
        objectName: "chatPanelSlot"
        anchors.fill: parent
        z: 10001
        visible: overlay.root.mode === "panel"
    }

    Item {
        id: settingsPanelSlot
        objectName: "settingsPanelSlot"
        anchors.fill: parent
        z: 10002
        visible: overlay.root.mode === "settings"
    }

    Item {
        id: onboardingSlot
        objectName: "onboardingSlot"
        anchors.fill: parent
        z: 10003
        visible: overlay.root.mode === "onboarding"
    }
}
