import QtQuick
import QtQuick.Layouts
import Burrowkin.Shell
import Burrowkin.Settings

// The personalities in three columns, each its emoji and label; a click picks one into the form.
GridLayout {
    id: grid

    required property SettingsForm form

    columns: 3
    columnSpacing: 6
    rowSpacing: 6

    Repeater {
        model: grid.form.personalityOptions

        SelectionTile {
            id: tile

            required property var modelData

            objectName: "personalityTile_" + modelData.value
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            selected: grid.form.personality === modelData.value
            cornerRadius: Theme.radiusMedium
            leftPadding: 12
            rightPadding: 12
            topPadding: 8
            bottomPadding: 8

            contentItem: RowLayout {
                spacing: 6

                Item {
                    Layout.fillWidth: true
                }
                Text {
                    text: tile.modelData.emoji
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.textBody
                }
                // A long label in a narrow column shrinks rather than being cut off.
                Text {
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    text: tile.modelData.label
                    textFormat: Text.PlainText
                    verticalAlignment: Text.AlignVCenter
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: Theme.fine10
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.textBody
                    color: Theme.grey700
                }
                Item {
                    Layout.fillWidth: true
                }
            }

            onClicked: grid.form.setField("personality", modelData.value)
        }
    }
}
