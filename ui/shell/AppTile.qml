import QtQuick
import QtQuick.Layouts
import Burrowkin.Shell

// One tile of the quick menu's Apps page: icon, label and a one-line description, left aligned.
// An active tile is tinted with the accent; an inactive one takes a lighter accent tint under the
// pointer.
Item {
    id: root

    required property string icon
    required property string label
    required property string description
    required property bool active

    signal clicked

    readonly property bool hovered: mouseArea.containsMouse
    readonly property color backgroundColor: active ? Theme.accentTint06 : (hovered ? Theme.accentTint08 : Theme.shade03)
    readonly property color borderColor: active ? Theme.accentTint30 : (hovered ? Theme.accentTint20 : "transparent")

    implicitWidth: column.implicitWidth + 16
    implicitHeight: column.implicitHeight + 16

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusMedium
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

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 0

        Text {
            Layout.bottomMargin: 2
            text: root.icon
            textFormat: Text.PlainText
            font.family: Theme.monoFontStack
            font.pixelSize: 18
        }
        Text {
            Layout.fillWidth: true
            text: root.label
            textFormat: Text.PlainText
            font.family: Theme.monoFontStack
            font.pixelSize: 10
            font.weight: Theme.weightSemiBold
            color: Theme.menu333
            elide: Text.ElideRight
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 1
            text: root.description
            textFormat: Text.PlainText
            font.family: Theme.monoFontStack
            font.pixelSize: 8
            color: Theme.menu888
            elide: Text.ElideRight
        }
        Item {
            Layout.fillHeight: true
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
