import QtQuick
import Burrowkin.Shell

// A control of the pomodoro page (start, pause, skip, reset): a glyph in the given colour on a
// 30 px rounded square that darkens a little under the pointer.
Item {
    id: root

    required property string glyph
    required property color color

    signal clicked

    readonly property bool hovered: mouseArea.containsMouse
    readonly property color backgroundColor: hovered ? Theme.shade08 : Theme.shade03
    readonly property color borderColor: Theme.shade10

    implicitWidth: 30
    implicitHeight: 30

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusMedium
        color: root.backgroundColor
        border.width: 1
        border.color: root.borderColor

        Behavior on color {
            ColorAnimation {
                duration: Theme.panelDuration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: Theme.panelCurve
            }
        }
    }

    Text {
        anchors.centerIn: parent
        text: root.glyph
        textFormat: Text.PlainText
        font.family: Theme.monoFontStack
        font.pixelSize: 14
        color: root.color
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
