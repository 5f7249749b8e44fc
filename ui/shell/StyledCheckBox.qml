import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Burrowkin.Shell

// A yes-or-no choice of a panel's form: a small rounded box, filled with the accent and a white
// tick when checked, and its label beside it. It never turns itself: `checked` follows the
// owner's value, and a click (or Space while it has the focus) only reports `clicked`, so the box
// always shows the form's copy, however that changed.
CheckBox {
    id: root

    Layout.fillWidth: true
    checkable: false
    hoverEnabled: true
    padding: 0
    spacing: 10
    font.family: Theme.fontFamily
    font.pixelSize: Theme.textBody
    font.weight: Theme.weightMedium

    indicator: Rectangle {
        x: root.leftPadding
        y: root.topPadding + (root.availableHeight - height) / 2
        implicitWidth: 18
        implicitHeight: 18
        radius: Theme.radiusSmall
        color: root.checked ? Theme.accent : Theme.white
        border.width: 1
        border.color: root.checked ? Theme.accent : (root.hovered ? Theme.grey400 : Theme.grey300)

        Text {
            anchors.centerIn: parent
            visible: root.checked
            text: "✓"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.textSmall
            font.weight: Theme.weightBold
            color: Theme.white
        }
        FocusRing {
            target: parent
            targetRadius: parent.radius
            visible: root.visualFocus
        }

        Behavior on color {
            ColorAnimation {
                duration: Theme.panelDuration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: Theme.panelCurve
            }
        }
    }

    contentItem: Text {
        leftPadding: root.indicator.width + root.spacing
        text: root.text
        font: root.font
        color: Theme.grey700
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }

    HoverHandler {
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
