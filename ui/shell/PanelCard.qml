import QtQuick
import Burrowkin.Shell

// The card every panel sits on: 90 % white, 16 px corners, a hairline border and the panel
// shadow. Children go inside the card, inset by `padding`. The overlay is its own window over
// other applications, so the background blur of the design cannot be drawn here; the card stays
// 90 % opaque, which keeps text readable over any background.
Item {
    id: root

    default property alias contentData: contentArea.data
    property real padding: 0
    readonly property color cardColor: Theme.cardColor
    readonly property color borderColor: Theme.cardBorder

    BoxShadow {
        anchors.fill: card
        anchors.margins: -extent
        offsetX: Theme.panelShadow.x
        offsetY: Theme.panelShadow.y
        blur: Theme.panelShadow.blur
        spread: Theme.panelShadow.spread
        color: Theme.panelShadow.color
        radius: card.radius
    }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: Theme.radiusXLarge
        color: root.cardColor
        border.width: 1
        border.color: root.borderColor
    }

    Item {
        id: contentArea
        anchors.fill: parent
        anchors.margins: root.padding
    }
}
