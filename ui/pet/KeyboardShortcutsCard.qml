import QtQuick
import QtQuick.Layouts
import Burrowkin.Shell

// The key help shown while keyboard mode is on: a small dark card listing the keys that steer the
// pet, with a close button. It sizes itself to its text; the overlay places it in its bottom-left
// corner. The design blurs the backdrop behind the card, which the software renderer cannot do
// (the overlay is its own window over other applications); the card stays 75 % opaque instead.
Item {
    id: card

    // The click-through hit test keeps the pointer in the overlay over items marked this way.
    property bool interactive: true
    readonly property bool closeHovered: closeArea.containsMouse

    // Key label and what it does, in the order shown.
    readonly property var rows: [
        { key: "WASD", text: "Move" },
        { key: "Arrows", text: "Move" },
        { key: "Space", text: "Jump" },
        { key: "W / Up", text: "Jump (tap = short)" },
        { key: "Shift", text: "Run (2x speed)" },
        { key: "Alt", text: "Moonwalk" },
        { key: "T", text: "Trip / Stumble" }
    ]

    signal closeRequested()

    // Text sizes with the card's line height of 1.625 times the size.
    readonly property real lineFactor: 1.625
    readonly property color dimWhite: Qt.rgba(1, 1, 1, 0.6)

    implicitWidth: content.implicitWidth + 2 * 12
    implicitHeight: content.implicitHeight + 2 * 8

    Repeater {
        model: Theme.keyboardHelpShadows
        BoxShadow {
            required property var modelData
            anchors.fill: background
            anchors.margins: -extent
            offsetX: modelData.x
            offsetY: modelData.y
            blur: modelData.blur
            spread: modelData.spread
            color: modelData.color
            radius: background.radius
        }
    }

    Rectangle {
        id: background
        anchors.fill: parent
        radius: Theme.radiusMedium
        color: Qt.rgba(0, 0, 0, 0.75)
    }

    // Takes every press on the card, so nothing falls through to the pet or the desktop.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    component CardText: Text {
        property real size: Theme.fine11
        font.family: Theme.fontFamily
        font.pixelSize: size
        lineHeightMode: Text.FixedHeight
        lineHeight: size * card.lineFactor
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        color: Theme.white
    }

    ColumnLayout {
        id: content
        x: 12
        y: 8
        spacing: 0

        RowLayout {
            spacing: 12

            CardText {
                objectName: "title"
                Layout.fillWidth: true
                text: "Keyboard Shortcuts"
                size: Theme.fine12
                font.weight: Theme.weightSemiBold
            }

            CardText {
                objectName: "closeButton"
                text: "✕"
                size: 14
                lineHeight: 14
                color: card.closeHovered ? Theme.white : card.dimWhite

                MouseArea {
                    id: closeArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.closeRequested()
                }
            }
        }

        // Filled column by column: all key labels first, then their texts.
        GridLayout {
            objectName: "shortcutGrid"
            Layout.topMargin: 4
            flow: GridLayout.TopToBottom
            rows: card.rows.length
            columnSpacing: 12
            rowSpacing: 2

            Repeater {
                model: card.rows
                Item {
                    required property var modelData
                    objectName: "keyLabel"
                    Layout.fillWidth: true
                    implicitWidth: keyText.implicitWidth + 2 * 4
                    implicitHeight: keyText.implicitHeight

                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.radiusSmall
                        color: Qt.rgba(1, 1, 1, 0.2)
                    }

                    CardText {
                        id: keyText
                        x: 4
                        text: parent.modelData.key
                        font.family: Theme.keyCapFontFamily
                    }
                }
            }

            Repeater {
                model: card.rows
                CardText {
                    required property var modelData
                    objectName: "shortcutText"
                    Layout.fillWidth: true
                    text: modelData.text
                }
            }
        }

        CardText {
            objectName: "footer"
            Layout.topMargin: 6
            text: "Double-jump supported!"
            size: Theme.fine10
            color: card.dimWhite
        }
    }
}
