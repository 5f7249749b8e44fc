import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Burrowkin.Shell

// The select of the panels: looks like StyledTextField (full width, hairline border, 8 px corners,
// focus ring) with a chevron, and opens a plain list of its choices.
ComboBox {
    id: root

    readonly property color borderColor: Theme.borderColor

    Layout.fillWidth: true
    hoverEnabled: true
    leftPadding: 12
    rightPadding: 32
    topPadding: 8
    bottomPadding: 8
    font.family: Theme.fontFamily
    font.pixelSize: Theme.textBody

    contentItem: Text {
        text: root.displayText
        font: root.font
        color: Theme.grey800
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: Text {
        x: root.width - width - 12
        y: (root.height - height) / 2
        text: "▾"
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.textBody
        color: Theme.grey500
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 38
        radius: Theme.radiusMedium
        color: Theme.white
        border.width: 1
        border.color: root.borderColor

        FocusRing {
            target: parent
            targetRadius: parent.radius
            visible: root.activeFocus || root.popup.visible
        }
    }

    delegate: ItemDelegate {
        id: choice

        required property int index
        required property var modelData

        width: root.width
        highlighted: root.highlightedIndex === index
        leftPadding: 12
        contentItem: Text {
            text: root.textRole ? choice.modelData[root.textRole] : choice.modelData
            font: root.font
            color: root.currentIndex === choice.index ? Theme.accentDark : Theme.grey800
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: choice.highlighted ? Theme.accentPale : Theme.white
        }
    }

    popup: Popup {
        y: root.height + 4
        width: root.width
        implicitHeight: Math.min(contentItem.implicitHeight + 8, 240)
        padding: 4

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: root.popup.visible ? root.delegateModel : null
            currentIndex: root.highlightedIndex
            ScrollBar.vertical: ThinScrollBar {}
        }

        // The list may hang below the card it opens from, so where nothing composites the
        // overlay it is cut into the overlay's shape on its own, along its rounded corners.
        background: Rectangle {
            property bool interactive: true
            property bool shapeByContent: true

            radius: Theme.radiusMedium
            color: Theme.white
            border.width: 1
            border.color: Theme.borderColor

            RoundedShape {
                anchors.fill: parent
                radius: parent.radius
            }
        }
    }

    HoverHandler {
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
