import QtQuick
import Burrowkin.Shell
import Burrowkin.Root
import Burrowkin.Pet
import Burrowkin.Chat
import Burrowkin.Settings
import Burrowkin.Tools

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

        CampfireEffect {
            objectName: "campfire"
            anchors.fill: parent
            // Drawn only, never taking the pointer; where the overlay is cut to what it shows,
            // the cut follows the fire's painted pixels.
            property bool shapeVisible: true
            property bool shapeByContent: true
            active: overlay.root.fireActive
            origin: overlay.root.fireOrigin
            extinguishing: overlay.root.fireExtinguishing
            frameSource: overlay.root.frameSource
            onExtinguished: overlay.root.fireExtinguished()
        }
    }

    // While the quick menu is open, a press anywhere beside it closes it and goes no further. It
    // lies below the pet, so a press on the pet stays the pet's own (which closes the menu too).
    MouseArea {
        id: menuDismissal
        objectName: "menuDismissal"
        anchors.fill: parent
        z: 9998
        visible: overlay.root.mode === "toolbar"
        acceptedButtons: Qt.AllButtons
        onPressed: overlay.root.dismissMenu()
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
            // A floating picture lies above the whole overlay, so while a panel or the wizard
            // could cover the pet it is drawn in the overlay, under them, as its level says.
            floatingPictures: overlay.root.mode === "none" || overlay.root.mode === "toolbar"
                              ? overlay.root.floatingPictures : null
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
    // The menus and panels play their own way in and out, so their slots stay shown; each view
    // hides itself once it has gone.
    Item {
        id: quickMenuSlot
        objectName: "quickMenuSlot"
        anchors.fill: parent
        z: 10000

        QuickMenu {
            id: quickMenu
            objectName: "quickMenu"
            anchors.fill: parent
            frameSource: overlay.root.frameSource
            open: overlay.root.mode === "toolbar"
            // Followed only while the menu shows: a hidden menu need not wake at every step of a
            // walking pet.
            anchorX: quickMenu.visible && overlay.root.pet ? overlay.root.pet.position.x + 32 : 0
            anchorY: quickMenu.visible && overlay.root.pet ? overlay.root.pet.position.y : 0
            lastResponse: overlay.root.chat ? overlay.root.chat.lastResponseParagraph : ""
            isLoading: overlay.root.chat ? overlay.root.chat.isLoading : false
            keyboardEnabled: overlay.root.pet ? overlay.root.pet.keyboardEnabled : false
            fireActive: overlay.root.fireActive
            calendar: overlay.root.calendar
            pomodoro: overlay.root.pomodoro
            onSettingsRequested: overlay.root.openSettings()
            onKeyboardRequested: overlay.root.toggleKeyboard()
            onExpandChatRequested: overlay.root.expandChat()
            onFireRequested: overlay.root.lightFire()
            onSendRequested: text => overlay.root.send(text)
            onPromptSelected: text => overlay.root.selectPrompt(text)
        }
    }

    Item {
        id: chatPanelSlot
        objectName: "chatPanelSlot"
        anchors.fill: parent
        z: 10001

        ChatPanel {
            objectName: "chatPanel"
            anchors.fill: parent
            frameSource: overlay.root.frameSource
            open: overlay.root.mode === "panel"
            messages: overlay.root.chat ? overlay.root.chat.messages : null
            isLoading: overlay.root.chat ? overlay.root.chat.isLoading : false
            onSendRequested: text => overlay.root.send(text)
            onCloseRequested: overlay.root.closePanel()
            onClearRequested: overlay.root.chat.clear()
            onSettingsRequested: overlay.root.openSettings()
        }
    }

    Item {
        id: settingsPanelSlot
        objectName: "settingsPanelSlot"
        anchors.fill: parent
        z: 10002

        SettingsPanel {
            objectName: "settingsPanel"
            anchors.fill: parent
            frameSource: overlay.root.frameSource
            open: overlay.root.mode === "settings"
            settings: overlay.root.settings
            installedModels: overlay.root.installedModels
            version: overlay.root.version
            onSaveRequested: record => overlay.root.saveSettings(record)
            onColorFilterPreviewed: key => overlay.root.previewColorFilter(key)
            onCloseRequested: overlay.root.closeSettings()
            onModelListWanted: url => overlay.root.listInstalledModels(url)
        }
    }

    // The wizard exists only while it is open: it is met once, on the first start.
    Item {
        id: onboardingSlot
        objectName: "onboardingSlot"
        anchors.fill: parent
        z: 10003

        Loader {
            anchors.fill: parent
            active: overlay.root.mode === "onboarding"
            sourceComponent: OnboardingWizard {
                objectName: "onboardingWizard"
                frameSource: overlay.root.frameSource
                open: true
                settings: overlay.root.settings
                installedModels: overlay.root.installedModels
                onCompleted: record => overlay.root.completeOnboarding(record)
                onModelListWanted: url => overlay.root.listInstalledModels(url)
            }
        }
    }
}
