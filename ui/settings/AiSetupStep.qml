import QtQuick
import QtQuick.Layouts
import Burrowkin.Shell
import Burrowkin.Settings

// Step 2: the provider with its model and address or key, and the personality. There is no
// prompt box here: a custom personality keeps whatever prompt the form holds.
ColumnLayout {
    id: step

    required property SettingsForm form

    spacing: 0

    StepHeading {
        Layout.fillWidth: true
        title: "AI Setup"
        text: "Configure your AI provider. You can change this later in Settings."
    }
    ProviderFields {
        Layout.fillWidth: true
        Layout.topMargin: 16
        form: step.form
        providerLabel: "Provider"
        openaiKeyLabel: "API Key"
        claudeKeyLabel: "API Key"
        labelSpacing: 4
        spacing: 12
    }
    FieldLabel {
        Layout.fillWidth: true
        Layout.topMargin: 12
        text: "Personality"
        spacingBelow: 4
    }
    PersonalityGrid {
        Layout.fillWidth: true
        form: step.form
    }
}
