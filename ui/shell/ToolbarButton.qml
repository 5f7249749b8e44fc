import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Burrowkin.Shell

// One button of the quick menu's main row: an icon glyph in a 26 px square, its label as the
// tooltip. An active button is outlined in the accent; an inactive one shows a faint fill under
// the pointer.
Item {
    id: root

    required property string icon
    required property string label
    required property bool active

    signal clicked

    readonly property bool hovered: mouseArea.containsMouse
    readonly property color backgroundColor: active ? Theme.accentTint10 : (hovered ? Theme.shade06 : "transparent")
    readonly property color borderColor: active ? Theme.accentTint40 : "transparent"

    implicitWidth: 26
    implicitHeight: 26
    Layout.minimumWidth: 26
    Layout.maximumWidth: 26
    Layout.preferredWidth: 26
    Layout.preferredHeight: 26

    ToolTip.visible: hovered && label.length > 0
    ToolTip.text: label
    ToolTip.delay: 500

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: root.backgroundColor
        border.width: 1
        border.color: root.borderColor

        Behavior on color {
            ColorAnimation {
                duration: Theme.menuDuration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: Theme.overshootCurve
            }
        }
        Behavior on border.color {
            ColorAnimation {
                duration: Theme.menuDuration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: Theme.overshootCurve
            }
        }
    }

    Text {
        anchors.centerIn: parent
        text: root.icon
        textFormat: Text.PlainText
        font.family: Theme.monoFontStack
        font.pixelSize: 13
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
