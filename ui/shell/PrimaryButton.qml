import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Burrowkin.Shell

// The main action of a panel row (Save, Next, Start): accent background, darker under the
// pointer. In a RowLayout it takes an equal share of the row.
Button {
    id: root

    readonly property color backgroundColor: hovered && enabled ? Theme.accentDark : Theme.accent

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
        color: Theme.white
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitHeight: 36
        radius: Theme.radiusMedium
        color: root.backgroundColor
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
