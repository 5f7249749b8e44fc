import QtQuick
import QtQuick.Controls.Basic
import Burrowkin.Shell

// One choice among several (a character, a colour filter, a personality): a 2 px border that is
// the accent when selected and darkens under the pointer otherwise. Give it a contentItem for
// anything richer than its text.
Button {
    id: root

    required property bool selected
    // The character tiles are rounder than the smaller filter and personality tiles.
    property real cornerRadius: Theme.radiusLarge

    readonly property color backgroundColor: selected ? Theme.accentPale : Theme.white
    readonly property color borderColor: selected ? Theme.accent : (hovered ? Theme.grey300 : Theme.grey200)

    hoverEnabled: true
    padding: 12
    font.family: Theme.fontFamily
    font.pixelSize: Theme.textBody
    font.weight: Theme.weightMedium

    contentItem: Text {
        text: root.text
        font: root.font
        color: root.selected ? Theme.accentDark : Theme.grey700
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }

    background: Rectangle {
        radius: root.cornerRadius
        color: root.backgroundColor
        border.width: 2
        border.color: root.borderColor

        Behavior on color {
            ColorAnimation {
                duration: Theme.panelDuration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: Theme.panelCurve
            }
        }
        Behavior on border.color {
            ColorAnimation {
                duration: Theme.panelDuration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: Theme.panelCurve
            }
        }
    }

    HoverHandler {
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
