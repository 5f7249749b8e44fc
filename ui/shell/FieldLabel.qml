import QtQuick
import Burrowkin.Shell

// The label above a form field: 14 px medium grey, with `spacingBelow` (8 px, 6 or 4 in compact
// forms) of room under it.
Text {
    property int spacingBelow: 8

    bottomPadding: spacingBelow
    font.family: Theme.fontFamily
    font.pixelSize: Theme.textBody
    font.weight: Theme.weightMedium
    color: Theme.grey600
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
}
