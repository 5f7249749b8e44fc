import QtQuick
import QtQuick.Controls.Basic
import Burrowkin.Shell

// The thin vertical scroll bar of the chat's message list and the quick menu's reply: 6 px, no
// track, a rounded slate thumb. Attach it with `ScrollBar.vertical: ThinScrollBar {}`.
ScrollBar {
    id: root

    readonly property color thumbColor: Theme.scrollThumb

    implicitWidth: 6
    padding: 0
    minimumSize: 0.1

    background: Item {}

    contentItem: Rectangle {
        implicitWidth: 6
        radius: 3
        color: root.thumbColor
        visible: root.size < 1
    }
}
