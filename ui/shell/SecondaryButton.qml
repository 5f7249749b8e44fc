import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Burrowkin.Shell

// The secondary action of a panel row (Cancel, Back): outlined, grey text, a pale fill under the
// pointer. In a RowLayout it takes an equal share of the row.
Button {
    id: root

    readonly property color backgroundColor: hovered && enabled ? Theme.grey50 : "transparent"
    readonly property color borderColor: Theme.borderColor

    Layout.fillWidth: true
    Layout.preferredWidth: 1
    hoverEnabled: true
    topPadding: 8
    bottomPadding: 8
    leftPadding: 16
    rightPadding: 16
    font.family: Theme.fontFamily
    font.pixelSize: Theme.textBody
    font.weight: Theme.weightMedium

    contentItem: Text {
        text: root.text
        font: root.font
        color: Theme.grey600
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitHeight: 36
        radius: Theme.radiusMedium
        color: root.backgroundColor
        border.width: 1
        border.color: root.borderColor
        opacity: root.enabled ? 1 : 0.5

        Behavior on color {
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
