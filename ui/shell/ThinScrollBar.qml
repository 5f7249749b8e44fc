import QtQuick
import QtQuick.Templates as T
import Burrowkin.Shell

// The thin vertical scroll bar of the chat's message list and the quick menu's reply: 6 px, no
// track, a rounded slate thumb, shown whenever the content overflows (no fading). Attach it with
// `ScrollBar.vertical: ThinScrollBar {}`.
T.ScrollBar {
    id: root

    readonly property color thumbColor: Theme.scrollThumb

    implicitWidth: 6
    implicitHeight: 6
    padding: 0
    minimumSize: 0.1
    visible: policy !== T.ScrollBar.AlwaysOff && size < 1

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: root.thumbColor
    }
}
