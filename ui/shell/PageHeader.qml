import QtQuick
import QtQuick.Layouts
import Burrowkin.Shell

// The first row of a quick-menu sub-page: a "←" back button and the page title, over a hairline.
Item {
    id: root

    required property string title

    signal back

    readonly property bool backHovered: backArea.containsMouse
    readonly property color backBackgroundColor: backHovered ? Theme.shade06 : "transparent"

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 5 + 3 + 1
    Layout.fillWidth: true

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 5
        spacing: 6

        Rectangle {
            id: backButton
            implicitWidth: arrow.implicitWidth + 10
            implicitHeight: arrow.implicitHeight + 2
            radius: Theme.radiusSmall
            color: root.backBackgroundColor

            Behavior on color {
                ColorAnimation {
                    duration: Theme.menuDuration
                    easing.type: Easing.BezierSpline
                    easing.bezierCurve: Theme.overshootCurve
                }
            }

            Text {
                id: arrow
                anchors.centerIn: parent
                text: "←"
                textFormat: Text.PlainText
                font.family: Theme.monoFontStack
                font.pixelSize: 12
                color: Theme.menu666
                lineHeight: 1
            }

            MouseArea {
                id: backArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.back()
            }
        }

        Text {
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            font.family: Theme.monoFontStack
            font.pixelSize: 10
            font.weight: Theme.weightSemiBold
            color: Theme.menu333
            elide: Text.ElideRight
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.shade06
    }
}
