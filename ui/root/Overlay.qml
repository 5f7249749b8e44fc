import QtQuick
import Burrowkin.Shell
import Burrowkin.Root
import Burrowkin.Pet
import Burrowkin.Tools

// The overlay's surface: transparent, never takes the pointer itself, and stacks one slot per
// module at its fixed level. Each slot is filled by the module that draws there. The surface spans
// the whole desktop in desktop points (the window shows the pet's monitor of it); the pet and the
// fire use the whole of it, the card, the menu and the panels the monitor the overlay covers.
//
// The card, the menu and the panels are not shown at start. Each is made from its own file by a
// loader, so that the overlay's own file names none of them: loading it then reads neither their
// files nor the controls they are built of, and the pet's first picture waits for none of that.
// They are made once `viewsWanted` is true and then kept; the program sets it when the first
// frame has been shown (they are then made in pieces between frames) or when the first menu or
// panel is asked for. A view asked for before it exists shows once it has been made.
Item {
    id: overlay

    required property OverlayRoot root
    // Whether the views not shown at start are to be made now, and whether in pieces between
    // frames (the loading of their files included) rather than at once.
    property bool viewsWanted: true
    property bool viewsInPieces: false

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
        x: overlay.root.screenArea.x
        y: overlay.root.screenArea.y
        width: overlay.root.screenArea.width
        height: overlay.root.screenArea.height
        z: 10000

        ViewLoader { file: "KeyboardCardLayer.qml" }
    }

    // Shares the keyboard card's level but is declared after it, so it is drawn above it.
    // The menus and panels play their own way in and out, so their slots stay shown; each view
    // hides itself once it has gone.
    Item {
        id: quickMenuSlot
        objectName: "quickMenuSlot"
        x: overlay.root.screenArea.x
        y: overlay.root.screenArea.y
        width: overlay.root.screenArea.width
        height: overlay.root.screenArea.height
        z: 10000

        ViewLoader { file: "QuickMenuLayer.qml" }
    }

    Item {
        id: chatPanelSlot
        objectName: "chatPanelSlot"
        x: overlay.root.screenArea.x
        y: overlay.root.screenArea.y
        width: overlay.root.screenArea.width
        height: overlay.root.screenArea.height
        z: 10001

        ViewLoader { file: "ChatPanelLayer.qml" }
    }

    Item {
        id: settingsPanelSlot
        objectName: "settingsPanelSlot"
        x: overlay.root.screenArea.x
        y: overlay.root.screenArea.y
        width: overlay.root.screenArea.width
        height: overlay.root.screenArea.height
        z: 10002

        ViewLoader { file: "SettingsPanelLayer.qml" }
    }

    // The wizard exists only while it is open: it is met once, on the first start.
    Item {
        id: onboardingSlot
        objectName: "onboardingSlot"
        x: overlay.root.screenArea.x
        y: overlay.root.screenArea.y
        width: overlay.root.screenArea.width
        height: overlay.root.screenArea.height
        z: 10003

        ViewLoader {
            file: "OnboardingLayer.qml"
            active: overlay.root.mode === "onboarding"
            asynchronous: false
        }
    }

    // Makes one view from its file, handing it the root.
    component ViewLoader: Loader {
        required property string file
        anchors.fill: parent
        active: overlay.viewsWanted
        asynchronous: overlay.viewsInPieces
        Component.onCompleted: setSource(file, { root: overlay.root })
    }
}
