import QtQuick
import Burrowkin.Shell
import Burrowkin.Pet

// The pet as the overlay shows it: a 64 by 64 box that follows the pet, the animated sprite inside
// it, the state's small overlays and the reaction bubble. It draws what it is given and reports
// presses and hovering; the timing lives in PetViewModel and PetSprite. The view is meant to sit
// at the overlay's origin, so its coordinates are overlay coordinates.
Item {
    id: view

    // The pet's place in view coordinates. With `pet` set it follows the pet by itself: the place
    // changes on every step the pet moves, and a binding would be one more evaluation per step.
    // The view takes no velocity: the falling and jumping animations set the body's whole
    // transform, so a squash by speed would never show.
    property alias position: viewModel.position
    property alias pet: viewModel.pet
    required property string direction
    // A pet state name; shadows Item's own `state`, which this view does not use.
    required property string state
    required property string colorFilter
    required property string character
    // {type, emoji}, or null/undefined for none.
    required property var reaction
    required property FrameSource frameSource
    // Where the platform offers them, the body and the sleeping letters are shown in windows of
    // their own, which are far cheaper to move; null draws everything here.
    property FloatingPictures floatingPictures: null

    // A press on the pet (the box, its body, the sleeping letters or the waving hand), in view
    // coordinates, with the button that went down.
    signal pressed(point at, int button)
    // Until the release, the pointer's moves wherever it goes in the view, and the release (also
    // when the press is taken away from the pet, at the last known point).
    signal moved(point at)
    signal released(point at)
    // The pointer entered or left the pet (the box or a part of it that takes the pointer).
    signal entered()
    signal exited()

    readonly property alias box: box

    PetViewModel {
        id: viewModel
        frameSource: view.frameSource
        petState: view.state
        colorFilter: view.colorFilter
        reaction: view.reaction
        devicePixelRatio: view.Screen.devicePixelRatio
        box: box
        boxFollows: view.boxFollows
    }

    FloatingPetPicture {
        id: floating
        pictures: view.floatingPictures
        sprite: sprite
        viewModel: viewModel
        shown: view.visible
        grabbing: view.state === "dragging"
    }

    readonly property bool pointerOverFloating: floating.pointerOver || z1.pointerOverFloating
        || z2.pointerOverFloating || z3.pointerOverFloating

    // While the body shows in its own window, moving the box would only draw an empty overlay on
    // every frame: the box then stays where it is until something in it is drawn here (the hand,
    // the extinguisher, a bubble) or the pointer is over the pet, and takes no pointer while parked.
    readonly property bool boxFollows: !floating.active || view.pointerOverFloating || view.state === "dragging"
        || hand.visible || extinguisher.visible || viewModel.bubbles.length > 0

    // Shared look of the overlays' text: the UI font with its colour-emoji fallback, each line
    // box of fixed height with the glyphs centred in it.
    component OverlayText: Text {
        id: overlayText
        font.family: Theme.fontFamily
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter

        TextShape {
            anchors.fill: parent
            text: overlayText.text
            font: overlayText.font
            alignment: Qt.AlignLeft | Qt.AlignVCenter
        }
    }

    // A part of the pet that takes the pointer: it reports presses and hovering like the box.
    component PetPointerArea: MouseArea {
        id: area
        readonly property bool hovered: hover.hovered
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: mouse => view.pressed(area.mapToItem(view, mouse.x, mouse.y), mouse.button)
        onPositionChanged: mouse => view.moved(area.mapToItem(view, mouse.x, mouse.y))
        onReleased: mouse => view.released(area.mapToItem(view, mouse.x, mouse.y))
        onCanceled: view.released(area.mapToItem(view, area.mouseX, area.mouseY))
        HoverHandler {
            id: hover
            cursorShape: view.state === "dragging" ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        }
    }

    // One sleeping letter: drifts up and right to transparent every 2 s, after its first delay;
    // until then, and on every return to sleep, it shows at rest. The view model steps the drift.
    // Where the letters float in windows of their own, the overlay keeps only their pointer areas,
    // which drift along while the pointer is over the pet (and stay put otherwise, so that the
    // overlay is not drawn at each step of the drift).
    component DriftingLetter: OverlayText {
        id: letter
        required property SleepLetter drift
        readonly property bool hovered: letterArea.hovered
        readonly property bool pointerOverFloating: floatingLetter.pointerOver
        readonly property bool tracksDrift: !floatingLetter.active || view.pointerOverFloating
        font.bold: true
        color: Theme.accentLight
        opacity: floatingLetter.active ? 0 : drift.opacity
        transform: Translate {
            x: letter.tracksDrift ? letter.drift.driftX : 0
            y: letter.tracksDrift ? letter.drift.driftY : 0
        }

        PetPointerArea { id: letterArea; visible: view.boxFollows }

        FloatingSleepLetter {
            id: floatingLetter
            pictures: view.floatingPictures
            letter: letter.drift
            // (`viewModel` alone would be this object's own property.)
            viewModel: floating.viewModel
            text: letter.text
            font: letter.font
            color: letter.color
            restRect: Qt.rect(letters.x + letter.x, letters.y + letter.y, letter.width, letter.height)
            shown: letter.visible
            grabbing: view.state === "dragging"
        }
    }

    // One step of a turning emoji: ease-out from one angle to the next.
    component TurnStep: NumberAnimation {
        property: "rotation"
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
    }

    Item {
        id: box
        objectName: "petBox"
        // The click-through hit test keeps presses over items marked this way in the overlay.
        property bool interactive: true
        // Where the overlay is cut to what it shows, the cut follows the sprite's painted cells.
        property bool shapeByContent: true
        readonly property bool hovered: boxArea.hovered || letters.hovered || handArea.hovered
        width: 64
        height: 64

        onHoveredChanged: hovered ? view.entered() : view.exited()

        PetPointerArea { id: boxArea; visible: view.boxFollows }

        Item {
            id: body
            objectName: "petBody"
            anchors.fill: parent
            // Only moved: the tilt and the squash are painted into the sprite's picture, cell by
            // cell, so that every cell stays a solid square of whole device pixels. The bounce is
            // whole device pixels too (the view model rounds it).
            transform: Translate {
                y: floating.active ? 0 : viewModel.bodyTranslateY
            }

            PetSprite {
                id: sprite
                objectName: "petSprite"
                anchors.fill: parent
                character: view.character
                petState: view.state
                direction: view.direction
                colorFilter: view.colorFilter
                rainbowHue: viewModel.rainbowHue
                frameSource: view.frameSource
                detached: floating.active
                // Scaled, then turned, about the bottom centre.
                poseRotation: viewModel.bodyRotation
                poseScaleX: viewModel.bodyScaleX
                poseScaleY: viewModel.bodyScaleY
                devicePixelRatio: viewModel.devicePixelRatio
            }
        }

        Column {
            id: letters
            objectName: "sleepLetters"
            readonly property bool hovered: visible && (z1.hovered || z2.hovered || z3.hovered)
            visible: view.state === "sleeping"
            x: 64 + 4 - width
            y: -16

            DriftingLetter { id: z1; text: "z"; font.pixelSize: 12; height: 16; drift: viewModel.sleepLetters[0] }
            DriftingLetter { id: z2; text: "Z"; font.pixelSize: 14; height: 20; drift: viewModel.sleepLetters[1] }
            DriftingLetter { id: z3; text: "Z"; font.pixelSize: 16; height: 24; drift: viewModel.sleepLetters[2] }
        }

        OverlayText {
            id: hand
            objectName: "wavingHand"
            visible: view.state === "waving"
            text: "👋"
            font.pixelSize: 24
            height: 32
            x: 64 + 12 - width
            y: -8

            PetPointerArea { id: handArea }

            SequentialAnimation {
                running: hand.visible
                loops: Animation.Infinite
                TurnStep { target: hand; from: 0; to: 20; duration: 300 }
                TurnStep { target: hand; from: 20; to: -20; duration: 300 }
                TurnStep { target: hand; from: -20; to: 20; duration: 300 }
                TurnStep { target: hand; from: 20; to: -20; duration: 300 }
                TurnStep { target: hand; from: -20; to: 0; duration: 300 }
            }
        }

        // Takes no pointer: a press on it goes to whatever lies below.
        OverlayText {
            id: extinguisher
            objectName: "extinguisher"
            visible: view.state === "extinguishing"
            text: "🧯"
            font.pixelSize: 20
            height: 28
            x: 64 + 16 - width
            y: -4

            SequentialAnimation {
                running: extinguisher.visible
                loops: Animation.Infinite
                TurnStep { target: extinguisher; from: 0; to: -10; duration: 125 }
                TurnStep { target: extinguisher; from: -10; to: 10; duration: 125 }
                TurnStep { target: extinguisher; from: 10; to: -10; duration: 125 }
                TurnStep { target: extinguisher; from: -10; to: 0; duration: 125 }
            }
        }

        // Takes no pointer either; scale turns about the emoji's centre.
        Repeater {
            model: viewModel.bubbles
            delegate: OverlayText {
                required property ReactionBubble modelData
                objectName: "reactionBubble"
                text: modelData.emoji
                font.pixelSize: 24
                height: 32
                x: Math.round((64 - width) / 2)
                y: -24 + modelData.offset
                scale: modelData.scale
                opacity: modelData.opacity
            }
        }
    }
}
