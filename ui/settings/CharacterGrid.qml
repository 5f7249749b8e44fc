import QtQuick
import QtQuick.Layouts
import Burrowkin.Shell
import Burrowkin.Settings
import Burrowkin.Pet

// The four characters as tiles with their still pictures, unfiltered; a click picks one into
// the form. The pet itself changes only when the form is saved.
GridLayout {
    id: grid

    required property SettingsForm form

    columns: 4
    columnSpacing: 8
    rowSpacing: 8

    Repeater {
        model: grid.form.characters

        SelectionTile {
            id: tile

            required property var modelData

            objectName: "characterTile_" + modelData.value
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            selected: grid.form.character === modelData.value
            cornerRadius: Theme.radiusLarge
            padding: 10

            contentItem: ColumnLayout {
                spacing: 4

                CharacterPreview {
                    Layout.alignment: Qt.AlignHCenter
                    character: tile.modelData.value
                    size: 32
                }
                Text {
                    Layout.fillWidth: true
                    text: tile.modelData.name
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fine12
                    color: Theme.grey600
                }
            }

            onClicked: grid.form.setField("character", modelData.value)
        }
    }
}
