import QtQuick
import Burrowkin.Shell

// A 2 px ring just outside a field's border; the field shows it instead of an outline while it
// has focus.
Rectangle {
    required property Item target
    required property real targetRadius

    anchors.fill: target
    anchors.margins: -2
    radius: targetRadius + 2
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
}
