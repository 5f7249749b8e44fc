import QtQuick
import QtQuick.Layouts
import Burrowkin.Shell
import Burrowkin.Settings

// Step 1: the character and its colour. Picks change only the form; the pet keeps its look until
// the onboarding is finished.
ColumnLayout {
    id: step

    required property SettingsForm form

    spacing: 0

    StepHeading {
        Layout.fillWidth: true
        title: "Pick Your Character"
        text: "Choose your desk pet and style."
    }
    CharacterGrid {
        Layout.fillWidth: true
        Layout.topMargin: 16
        form: step.form
    }
    FieldLabel {
        Layout.fillWidth: true
        Layout.topMargin: 16
        text: "Color"
    }
    ColorFilterGrid {
        Layout.fillWidth: true
        form: step.form
    }
}
