import QtQuick
import QtQuick.Layouts
import Burrowkin.Shell
import Burrowkin.Settings
import Burrowkin.Pet

// The layout of the first and the last onboarding step: the form's character large and
// unfiltered, a big title and a short text, centred. The steps animate the picture each their
// own way through `picture`.
ColumnLayout {
    id: greeting

    required property SettingsForm form
    required property string title
    required property string text
    property alias picture: preview
    // Room above the picture.
    property real topSpace: 0

    spacing: 0

    Item {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: greeting.topSpace
        implicitWidth: 80
        implicitHeight: 80

        CharacterPreview {
            id: preview
            objectName: "greetingPreview"
            character: greeting.form.character
            size: 80
        }
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 20
        text: greeting.title
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.textBigTitle
        font.weight: Theme.weightBold
        color: Theme.grey800
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        Layout.preferredWidth: Math.min(implicitWidth, 280)
        text: greeting.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.family: Theme.fontFamily
        font.pixelSize: Theme.textBody
        color: Theme.grey500
    }
}
