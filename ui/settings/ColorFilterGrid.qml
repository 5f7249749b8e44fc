import QtQuick
import QtQuick.Layouts
import Burrowkin.Shell
import Burrowkin.Settings
import Burrowkin.Pet

// The colour filters as tiles, each showing the form's character through the filter's still
// preview. A click picks the filter into the form and reports it, for a view that shows it on
// the pet at once.
GridLayout {
    id: grid

    required property SettingsForm form

    signal picked(string key)

    columns: 4
    columnSpacing: 6
    rowSpacing: 6

    Repeater {
        model: grid.form.colorFilterOptions

        SelectionTile {
            id: tile

            required property var modelData

            objectName: "colorFilterTile_" + modelData.value
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            selected: grid.form.colorFilter === modelData.value
            cornerRadius: Theme.radiusMedium
            padding: 8

            contentItem: ColumnLayout {
                spacing: 2

                CharacterPreview {
                    objectName: "colorFilterPreview"
                    Layout.alignment: Qt.AlignHCenter
                    character: grid.form.character
                    size: 24
                    filter: tile.modelData.filter
                }
                Text {
                    Layout.fillWidth: true
                    text: tile.modelData.label
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fine10
                    color: Theme.grey500
                }
            }

            onClicked: {
                grid.form.setField("colorFilter", modelData.value)
                grid.picked(modelData.value)
            }
        }
    }
}
