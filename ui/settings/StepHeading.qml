import QtQuick
import QtQuick.Layouts
import Burrowkin.Shell
import Burrowkin.Settings

// The title and the line under it that open the middle steps of the onboarding.
ColumnLayout {
    id: heading

    required property string title
    required property string text

    spacing: 4

    Text {
        Layout.fillWidth: true
        text: heading.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.textStepTitle
        font.weight: Theme.weightBold
        color: Theme.grey800
    }
    Text {
        Layout.fillWidth: true
        text: heading.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.textBody
        color: Theme.grey500
    }
}
