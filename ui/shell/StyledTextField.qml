import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Burrowkin.Shell

// The single-line text field of the panels. Set the paddings for the chat panel's compact form.
TextField {
    id: root

    readonly property color borderColor: Theme.borderColor

    Layout.fillWidth: true
    leftPadding: 12
    rightPadding: 12
    topPadding: 8
    bottomPadding: 8
    font.family: Theme.fontFamily
    font.pixelSize: Theme.textBody
    color: Theme.grey800
    placeholderTextColor: Theme.placeholderColor
    selectByMouse: true
    selectionColor: Theme.focusRing
    selectedTextColor: Theme.grey800

    background: Rectangle {
        implicitWidth: 200
        radius: Theme.radiusMedium
        color: Theme.white
        border.width: 1
        border.color: root.borderColor

        FocusRing {
            target: parent
            targetRadius: parent.radius
            visible: root.activeFocus
        }
    }
}
