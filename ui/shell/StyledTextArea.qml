import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Burrowkin.Shell

// The multi-line variant of StyledTextField: same border, padding and focus ring, never resized
// by the user, always plain text.
TextArea {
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
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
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
